/*
 * Converts between ticks, seconds, tempo and bars for a MIDI file. The constructor turns tempo and
 * time signature events into two lists of segments, each holding the position where it starts, so
 * a query is a binary search plus a little arithmetic. Both lists begin with a segment at the
 * start of the file and are in tick order, which the searches depend on.
 */
#include "TempoMap.h"

#include <algorithm>
#include <cmath>

namespace
{
// 6/8 gives 6 * 4 / 8 = 3 quarter notes; the 4.0 keeps 7/8 at 3.5.
double barLengthInQuarterNotes (const TempoMap::TimeSignature& signature) noexcept
{
    return signature.numerator * 4.0 / signature.denominator;
}

std::vector<std::pair<double, double>> tempoEvents (const juce::MidiFile& file)
{
    juce::MidiMessageSequence events;
    file.findAllTempoEvents (events);

    std::vector<std::pair<double, double>> tempos;
    for (const auto* holder : events)
    {
        const auto secondsPerQuarter = holder->message.getTempoSecondsPerQuarterNote();
        // Later code divides by the tempo, so a zero must not get through.
        if (secondsPerQuarter > 0.0)
            tempos.emplace_back (holder->message.getTimeStamp(), secondsPerQuarter);
    }

    return tempos;
}
} // namespace

TempoMap TempoMap::fromMidiFile (const juce::MidiFile& file)
{
    return TempoMap (file.getTimeFormat(), tempoEvents (file), file);
}

// One tempo event at tick 0 replaces the file's, while its time signatures still apply. bpm must
// be above 0; 120 gives 0.5 seconds per quarter.
TempoMap TempoMap::withConstantTempo (const juce::MidiFile& file, double bpm)
{
    return TempoMap (file.getTimeFormat(), { { 0.0, 60.0 / bpm } }, file);
}

// A time format of zero or below becomes 1, which keeps the divisions valid.
TempoMap::TempoMap (int tpq, const std::vector<std::pair<double, double>>& tempos, const juce::MidiFile& file)
    : ticksPerQuarterNote (juce::jmax (1, tpq))
{
    auto sorted = tempos;
    // The stable sort keeps events at one tick in their order, so that the last can win.
    std::stable_sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b)
        { return a.first < b.first; });

    // Covers the time before the first tempo event; an event at tick 0 overwrites it.
    tempoSegments.push_back ({ 0.0, 0.0, 60.0 / (defaultBpm * ticksPerQuarterNote) });

    for (const auto& [tick, secondsPerQuarter] : sorted)
    {
        auto& last = tempoSegments.back();
        const auto secondsPerTick = secondsPerQuarter / ticksPerQuarterNote;

        // Several tempo events at one tick: the last one counts.
        if (tick <= last.tick)
        {
            last.secondsPerTick = secondsPerTick;
            continue;
        }

        // At 480 ticks and 0.5 seconds per quarter, a change at tick 960 starts at second 1.0.
        tempoSegments.push_back ({ tick, last.seconds + (tick - last.tick) * last.secondsPerTick, secondsPerTick });
    }

    juce::MidiMessageSequence signatureEvents;
    file.findAllTimeSigEvents (signatureEvents);

    signatureSegments.push_back ({});

    for (const auto* holder : signatureEvents)
    {
        TimeSignature signature;
        holder->message.getTimeSignatureInfo (signature.numerator, signature.denominator);
        if (signature.numerator <= 0 || signature.denominator <= 0)
            continue;

        const auto tick = holder->message.getTimeStamp();
        auto& last = signatureSegments.back();

        if (tick <= last.tick)
        {
            last.signature = signature;
            continue;
        }

        // A change in the middle of a bar cuts that bar short; it still counts as a bar.
        const auto ppq = tickToPpq (tick);
        // In 4/4, a change 6 quarters in gives 1.5, rounded up to 2 bars. The small subtraction
        // stops rounding noise on a bar line from adding another.
        const auto bars = std::ceil ((ppq - last.ppq) / barLengthInQuarterNotes (last.signature) - 1.0e-9);
        signatureSegments.push_back ({ tick, ppq, last.barsBefore + bars, signature });
    }
}

const TempoMap::TempoSegment& TempoMap::tempoSegmentAtTick (double tick) const noexcept
{
    // Finds the first segment after the tick and steps back one, so a change applies from its own
    // tick on.
    auto it = std::upper_bound (tempoSegments.begin(), tempoSegments.end(), tick,
        [] (double t, const TempoSegment& s)
        { return t < s.tick; });
    return it == tempoSegments.begin() ? *it : *std::prev (it);
}

const TempoMap::SignatureSegment& TempoMap::signatureSegmentAtTick (double tick) const noexcept
{
    auto it = std::upper_bound (signatureSegments.begin(), signatureSegments.end(), tick,
        [] (double t, const SignatureSegment& s)
        { return t < s.tick; });
    return it == signatureSegments.begin() ? *it : *std::prev (it);
}

double TempoMap::tickToSeconds (double tick) const noexcept
{
    const auto& segment = tempoSegmentAtTick (tick);
    return segment.seconds + (tick - segment.tick) * segment.secondsPerTick;
}

// Inverse of tickToSeconds. Searching by seconds works because each segment starts later than the
// one before.
double TempoMap::secondsToTick (double seconds) const noexcept
{
    auto it = std::upper_bound (tempoSegments.begin(), tempoSegments.end(), seconds,
        [] (double s, const TempoSegment& segment)
        { return s < segment.seconds; });
    const auto& segment = it == tempoSegments.begin() ? *it : *std::prev (it);
    return segment.tick + (seconds - segment.seconds) / segment.secondsPerTick;
}

double TempoMap::bpmAtTick (double tick) const noexcept
{
    return 60.0 / (tempoSegmentAtTick (tick).secondsPerTick * ticksPerQuarterNote);
}

TempoMap::TimeSignature TempoMap::timeSignatureAtTick (double tick) const noexcept
{
    return signatureSegmentAtTick (tick).signature;
}

double TempoMap::lastBarStartPpq (double tick) const noexcept
{
    const auto& segment = signatureSegmentAtTick (tick);
    const auto barLength = barLengthInQuarterNotes (segment.signature);
    // The small addition keeps a tick on a bar line from falling into the bar before. In 3/4 from
    // quarter 8, position 12.5 gives 1 bar, so the bar starts at 11.
    const auto bars = std::floor ((tickToPpq (tick) - segment.ppq) / barLength + 1.0e-9);
    return segment.ppq + juce::jmax (0.0, bars) * barLength;
}

juce::int64 TempoMap::barCount (double tick) const noexcept
{
    const auto& segment = signatureSegmentAtTick (tick);
    const auto barLength = barLengthInQuarterNotes (segment.signature);
    // Must round as lastBarStartPpq does, or number and start would disagree.
    const auto bars = std::floor ((tickToPpq (tick) - segment.ppq) / barLength + 1.0e-9);
    return static_cast<juce::int64> (segment.barsBefore + juce::jmax (0.0, bars));
}

std::vector<double> TempoMap::getTempoChangeTicks() const
{
    std::vector<double> ticks;
    // The segment at tick 0 is the initial tempo, not a change.
    for (const auto& segment : tempoSegments)
        if (segment.tick > 0.0)
            ticks.push_back (segment.tick);

    return ticks;
}

std::vector<double> TempoMap::getTimeSignatureChangeTicks() const
{
    std::vector<double> ticks;
    for (const auto& segment : signatureSegments)
        if (segment.tick > 0.0)
            ticks.push_back (segment.tick);

    return ticks;
}
