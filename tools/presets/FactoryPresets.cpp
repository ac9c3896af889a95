#include "FactoryPresets.h"

namespace
{
constexpr int timebase = 96;
constexpr int sixteenth = timebase / 4;
constexpr int eighth = timebase / 2;
constexpr int tripletEighth = timebase / 3;
constexpr int bar = 4 * timebase;

constexpr double accent = 0.9;
constexpr double normal = 0.75;
constexpr double soft = 0.6;
constexpr double ghost = 0.45;

struct Step
{
    int row;
    int start;
    int length;
    double velocity;
    double chance = 1.0;
    int ratchet = 1;
};

// A fixed seed per preset, so that every copy of it plays the same variation.
Pattern makePattern (int loopLength, const std::vector<Step>& steps, juce::uint32 seed = 0)
{
    Pattern pattern (timebase);
    pattern.loopStart = 0;
    pattern.loopEnd = loopLength;
    pattern.seed = seed;

    for (const auto& step : steps)
    {
        PatternNote note;
        note.data.noteNumber = step.row;
        note.data.velocity = step.velocity;
        note.data.chance = step.chance;
        note.data.ratchet = step.ratchet;
        note.start = step.start;
        note.end = step.start + step.length;
        pattern.notes.push_back (note);
    }

    return pattern;
}

// One note per step of the grid, the first of each beat accented; notes are a little shorter
// than their step so that repeated notes are heard as such.
Pattern makeRun (const std::vector<int>& rows, int step, int gate)
{
    std::vector<Step> steps;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto start = static_cast<int> (i) * step;
        steps.push_back ({ rows[i], start, gate, start % timebase == 0 ? accent : normal });
    }

    return makePattern (static_cast<int> (rows.size()) * step, steps);
}

Pattern syncopatedSixteenths()
{
    // Accents on 3 + 3 + 2 sixteenths, twice per bar, climbing through the chord.
    const int positions[] = { 0, 3, 6, 8, 11, 14 };
    const int rows[] = { 0, 1, 2, 1, 2, 3 };

    std::vector<Step> steps;
    for (int i = 0; i < 6; ++i)
        steps.push_back ({ rows[i], positions[i] * sixteenth, 2 * sixteenth - 4, i == 0 || i == 3 ? accent : normal });

    return makePattern (bar, steps);
}

Pattern brokenChord()
{
    // The lowest note held for a half bar under eighths of the upper notes.
    std::vector<Step> steps;
    for (int half = 0; half < 2; ++half)
    {
        const auto offset = half * 2 * timebase;
        steps.push_back ({ 0, offset, 2 * timebase - 4, accent });

        const int rows[] = { 1, 2, 3, 2 };
        for (int i = 0; i < 4; ++i)
            steps.push_back ({ rows[i], offset + eighth * i, eighth - 4, i == 0 ? normal : soft });
    }

    return makePattern (bar, steps);
}

Pattern chordStabs()
{
    // The whole chord on the tresillo: 3 + 3 + 2 eighths.
    std::vector<Step> steps;
    for (const auto start : { 0, 3 * eighth, 6 * eighth })
        for (int row = 0; row < 4; ++row)
            steps.push_back ({ row, start, eighth - 12, start == 0 ? accent : normal });

    return makePattern (bar, steps);
}

Pattern gate()
{
    // The chord chopped into sixteenths at half length.
    std::vector<Step> steps;
    for (int i = 0; i < 4; ++i)
        for (int row = 0; row < 4; ++row)
            steps.push_back ({ row, i * sixteenth, sixteenth / 2, i == 0 ? accent : soft });

    return makePattern (timebase, steps);
}

Pattern octavePump()
{
    // Lowest note on the beat, the next row on the off-beat: with one held key, its octave.
    return makePattern (timebase, { { 0, 0, eighth - 6, accent }, { 1, eighth, eighth - 6, normal } });
}

Pattern ratchetSixteenths()
{
    // Two beats of sixteenths rocking between the lowest note and the third row, like a hi-hat:
    // each beat's last step rolls in two or three, and the off-beat ghosts come and go. Rolled
    // steps fill their whole step so that the roll stays even.
    const int rows[] = { 0, 2, 1, 2, 0, 2, 1, 2 };

    std::vector<Step> steps;
    for (int i = 0; i < 8; ++i)
    {
        const auto start = i * sixteenth;
        if (i % 4 == 3)
            steps.push_back ({ rows[i], start, sixteenth, normal, 1.0, i == 3 ? 2 : 3 });
        else if (i % 2 == 1)
            steps.push_back ({ rows[i], start, sixteenth - 3, ghost, 0.6 });
        else
            steps.push_back ({ rows[i], start, sixteenth - 3, i == 0 ? accent : normal });
    }

    return makePattern (2 * timebase, steps, 0x2f1a6c3bu);
}

Pattern sparkle()
{
    // Eighths climbing through the chord; between them, the chord an octave up sparkles now
    // and then, sometimes as a quick double.
    const int lowRows[] = { 0, 1, 2, 3, 1, 2, 3, 2 };
    const int highRows[] = { 4, 6, 5, 7, 6, 4, 7, 5 };

    std::vector<Step> steps;
    for (int i = 0; i < 8; ++i)
    {
        const auto start = i * eighth;
        steps.push_back ({ lowRows[i], start, eighth - 6, i % 2 == 0 ? accent : normal });
        steps.push_back ({ highRows[i], start + sixteenth, sixteenth, soft, i % 4 == 3 ? 0.25 : 0.4, i % 4 == 1 ? 2 : 1 });
    }

    return makePattern (bar, steps, 0x5e11a7c9u);
}

Pattern ratchetBuild()
{
    // Eighths up two octaves of rows that roll faster as the bar goes on, growing louder; the
    // closing roll of eight comes only every other bar or so.
    const int ratchets[] = { 1, 1, 2, 2, 3, 3, 4, 8 };
    const double velocities[] = { ghost, 0.5, 0.55, soft, 0.65, normal, 0.85, accent };

    std::vector<Step> steps;
    for (int i = 0; i < 8; ++i)
    {
        const auto length = ratchets[i] == 1 ? eighth - 6 : eighth;
        steps.push_back ({ i, i * eighth, length, velocities[i], i == 7 ? 0.5 : 1.0, ratchets[i] });
    }

    return makePattern (bar, steps, 0x0b71d5e3u);
}
} // namespace

std::vector<FactoryPresets::Preset> FactoryPresets::all()
{
    const auto gateOf = [] (int step)
    { return step - step / 8; };

    std::vector<Preset> presets;
    presets.push_back ({ "up.kvpreset", "sixteenths up rows 0 to 3: a triad and the octave of its lowest note, or four keys in turn",
        makeRun ({ 0, 1, 2, 3 }, sixteenth, gateOf (sixteenth)) });
    presets.push_back ({ "down.kvpreset", "sixteenths down rows 3 to 0: from the octave of a triad's lowest note, or from the fourth key",
        makeRun ({ 3, 2, 1, 0 }, sixteenth, gateOf (sixteenth)) });
    presets.push_back ({ "up-down.kvpreset", "sixteenths up rows 0 to 4 and back down rows 3 to 1, two beats",
        makeRun ({ 0, 1, 2, 3, 4, 3, 2, 1 }, sixteenth, gateOf (sixteenth)) });
    presets.push_back ({ "converge.kvpreset", "sixteenths from the outer rows inwards: lowest, highest, second lowest, ...",
        makeRun ({ 0, 7, 1, 6, 2, 5, 3, 4 }, sixteenth, gateOf (sixteenth)) });
    presets.push_back ({ "broken-chord.kvpreset", "the lowest note held for half a bar under eighths of the upper notes",
        brokenChord() });
    presets.push_back ({ "alberti.kvpreset", "rows 0, 2, 1, 2 in sixteenths: low, high, middle, high of a triad, the classical accompaniment",
        makeRun ({ 0, 2, 1, 2 }, sixteenth, gateOf (sixteenth)) });
    presets.push_back ({ "octave-pump.kvpreset", "eighths rocking between the lowest note and the next row; one held key gives its octave",
        octavePump() });
    presets.push_back ({ "syncopated-sixteenths.kvpreset", "accents on 3 + 3 + 2 sixteenths, twice per bar, climbing through the chord",
        syncopatedSixteenths() });
    presets.push_back ({ "triplets.kvpreset", "eighth-note triplets up and down the chord, two beats",
        makeRun ({ 0, 1, 2, 3, 2, 1 }, tripletEighth, gateOf (tripletEighth)) });
    presets.push_back ({ "chord-stabs.kvpreset", "short stabs of the whole chord on a 3 + 3 + 2 eighth rhythm, one bar",
        chordStabs() });
    presets.push_back ({ "gate.kvpreset", "the whole chord chopped into half-length sixteenths",
        gate() });
    presets.push_back ({ "ratchet-sixteenths.kvpreset", "hi-hat-like sixteenths with rolls at the end of each beat and ghost notes that come and go",
        ratchetSixteenths() });
    presets.push_back ({ "sparkle.kvpreset", "eighths up the chord with the octave above sparkling in between by chance, one bar",
        sparkle() });
    presets.push_back ({ "ratchet-build.kvpreset", "eighths up two octaves of rows, rolling faster and louder through the bar",
        ratchetBuild() });
    return presets;
}
