#include "Scale.h"

#include <initializer_list>

namespace
{
// The semitones above the root of each mode, in the order of the names.
const std::array<std::initializer_list<int>, Scale::numModes> modeDegrees { {
    { 0, 2, 4, 5, 7, 9, 11 }, // major
    { 0, 2, 3, 5, 7, 8, 10 }, // minor
    { 0, 2, 3, 5, 7, 9, 10 }, // dorian
    { 0, 1, 3, 5, 7, 8, 10 }, // phrygian
    { 0, 2, 4, 6, 7, 9, 11 }, // lydian
    { 0, 2, 4, 5, 7, 9, 10 }, // mixolydian
    { 0, 1, 3, 5, 6, 8, 10 }, // locrian
    { 0, 2, 3, 5, 7, 8, 11 }, // harmonic minor
    { 0, 2, 3, 5, 7, 9, 11 }, // melodic minor
    { 0, 2, 4, 7, 9 }, // major pentatonic
    { 0, 3, 5, 7, 10 }, // minor pentatonic
    { 0, 3, 5, 6, 7, 10 }, // blues
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, // chromatic
} };

// The semitones from each mode's root up to the major key whose signature it is written with, in
// the order of the names: a minor-like mode takes the relative major of a minor on its root, and a
// mode with no signature of its own (chromatic) the major key on its root.
const std::array<int, Scale::numModes> parentKeyOffsets { 0, 3, 10, 8, 7, 5, 1, 3, 3, 0, 3, 3, 0 };

// The major keys written with flats (F, Bb, Eb, Ab, Db) by pitch class; the six-sharp key is F#.
constexpr std::array<bool, 12> flatKeys { false, true, false, true, false, true, false, false, true, false, true, false };
} // namespace

const juce::StringArray& Scale::modeNames()
{
    static const juce::StringArray names { "major", "minor", "dorian", "phrygian", "lydian", "mixolydian", "locrian",
        "harmonic minor", "melodic minor", "major pentatonic", "minor pentatonic", "blues", "chromatic" };
    return names;
}

const juce::StringArray& Scale::rootNames()
{
    static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names;
}

const juce::StringArray& Scale::flatNames()
{
    // Plain letters and a "b": the editor's font has no flat sign.
    static const juce::StringArray names { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    return names;
}

bool Scale::spellsWithFlats (int root, int mode) noexcept
{
    const auto r = ((root % 12) + 12) % 12;
    return flatKeys[(size_t)((r + parentKeyOffsets[(size_t)juce::jlimit (0, numModes - 1, mode)]) % 12)];
}

juce::String Scale::noteName (int note, bool flats)
{
    const auto pitchClass = ((note % 12) + 12) % 12;
    const auto octave = (note - pitchClass) / 12 - 1;
    return (flats ? flatNames() : rootNames())[pitchClass] + juce::String (octave);
}

Scale::Scale (int root, int mode) noexcept
{
    const auto r = ((root % 12) + 12) % 12;
    for (const auto degree : modeDegrees[(size_t)juce::jlimit (0, numModes - 1, mode)])
        degrees[(size_t)((r + degree) % 12)] = true;
}

bool Scale::contains (int note) const noexcept
{
    return degrees[(size_t)(((note % 12) + 12) % 12)];
}

int Scale::stepFrom (int note, juce::int64 steps) const noexcept
{
    if (steps == 0)
        return note >= 0 && note <= 127 ? note : -1;

    // Every octave holds at least five of a mode's notes, so no search goes past the range.
    // Checked before negating, which the lowest int64 would overflow.
    if (steps > 128 || steps < -128)
        return -1;

    const int direction = steps > 0 ? 1 : -1;
    auto remaining = steps > 0 ? steps : -steps;

    for (auto candidate = note + direction; candidate >= 0 && candidate <= 127; candidate += direction)
        if (contains (candidate) && --remaining == 0)
            return candidate;

    return -1;
}
