/*
 * Turns the tempo map into sample-based segments once, then answers position queries from them.
 * The constructor fills the tempo segments first, then the time signature changes, which are
 * converted through those segments. After that moveTo rebuilds the whole reported position from a
 * sample alone, carrying nothing over from the previous call, so jumps in either direction work.
 */
#include "TempoMapPlayHead.h"

#include <algorithm>
#include <cmath>

// The map is kept by reference and moveTo reads it on each call, so it must outlive this object.
TempoMapPlayHead::TempoMapPlayHead (const TempoMap& map, double rate)
    : tempoMap (map)
    , sampleRate (rate)
{
    auto changes = tempoMap.getTempoChangeTicks();
    // The map lists only changes after tick 0. This entry gives the opening tempo a segment and
    // keeps the list from being empty, which both segment lookups rely on.
    changes.insert (changes.begin(), 0.0);

    for (const auto tick : changes)
    {
        // Each start is rounded from the map's absolute time, so rounding errors don't add up from
        // one segment to the next.
        const auto sample = static_cast<juce::int64> (std::llround (tempoMap.tickToSeconds (tick) * sampleRate));
        const Segment segment { sample, tick, tempoMap.secondsPerTickAtTick (tick) * sampleRate, tempoMap.bpmAtTick (tick) };

        // Changes closer together than a sample: the last one counts from that sample on.
        if (! segments.empty() && segments.back().sample >= sample)
            segments.back() = segment;
        else
            segments.push_back (segment);
    }

    for (const auto tick : tempoMap.getTimeSignatureChangeTicks())
        signatureChanges.push_back ({ tickToSample (tick), tick });

    moveTo (0, false);
}

std::vector<juce::int64> TempoMapPlayHead::getTimeSignatureChangeSamples() const
{
    std::vector<juce::int64> samples;
    for (const auto& change : signatureChanges)
        samples.push_back (change.sample);

    return samples;
}

const TempoMapPlayHead::Segment& TempoMapPlayHead::segmentAtSample (juce::int64 samplePosition) const noexcept
{
    // Finds the first segment starting after the position and steps back one, so a change's own
    // sample already belongs to the new tempo. Positions before the first segment use that
    // segment.
    auto it = std::upper_bound (segments.begin(), segments.end(), samplePosition,
        [] (juce::int64 s, const Segment& segment)
        { return s < segment.sample; });
    return it == segments.begin() ? *it : *std::prev (it);
}

const TempoMapPlayHead::Segment& TempoMapPlayHead::segmentAtTick (double tick) const noexcept
{
    auto it = std::upper_bound (segments.begin(), segments.end(), tick,
        [] (double t, const Segment& segment)
        { return t < segment.tick; });
    return it == segments.begin() ? *it : *std::prev (it);
}

void TempoMapPlayHead::moveTo (juce::int64 samplePosition, bool isPlaying)
{
    const auto tick = sampleToTick (samplePosition);

    // The sample of a change may lie a fraction of a sample before its tick: the metre and the
    // bar from there on are the new ones all the same.
    auto metreTick = tick;
    // At 44100 Hz, 120 bpm and 960 ticks per quarter, a change at tick 3858 falls at 88613.44 and
    // is stored as sample 88613, which converts back to about tick 3857.98. Taking the later tick
    // selects the new metre.
    const auto change = std::upper_bound (signatureChanges.begin(), signatureChanges.end(), samplePosition,
        [] (juce::int64 s, const SignatureChange& c)
        { return s < c.sample; });
    if (change != signatureChanges.begin())
        metreTick = std::max (metreTick, std::prev (change)->tick);

    const auto signature = tempoMap.timeSignatureAtTick (metreTick);

    position = {};
    position.setTimeInSamples (samplePosition);
    position.setTimeInSeconds (static_cast<double> (samplePosition) / sampleRate);
    position.setBpm (segmentAtSample (samplePosition).bpm);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { signature.numerator, signature.denominator });
    // Uses the unadjusted tick, so it can lie a fraction of a sample before the bar start reported
    // next.
    position.setPpqPosition (tempoMap.tickToPpq (tick));
    position.setPpqPositionOfLastBarStart (tempoMap.lastBarStartPpq (metreTick));
    position.setBarCount (tempoMap.barCount (metreTick));
    position.setIsPlaying (isPlaying);
    position.setIsRecording (false);
    position.setIsLooping (false);
}

double TempoMapPlayHead::sampleToTick (juce::int64 samplePosition) const noexcept
{
    const auto& segment = segmentAtSample (samplePosition);
    // With 25 samples per tick, 50 samples into a segment is 2 ticks past its start.
    return segment.tick + static_cast<double> (samplePosition - segment.sample) / segment.samplesPerTick;
}

juce::int64 TempoMapPlayHead::tickToSample (double tick) const noexcept
{
    const auto& segment = segmentAtTick (tick);
    return segment.sample + static_cast<juce::int64> (std::llround ((tick - segment.tick) * segment.samplesPerTick));
}
