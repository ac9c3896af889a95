/*
 * Converts between samples and ticks and fills in the position that the play head reports. The
 * constructor turns the tempo map's changes into segments that start on whole samples, and both
 * conversions measure from those starts. Time signatures and bars are still read from the tempo
 * map on every move, so the map must outlive this object.
 */
#include "TempoMapPlayHead.h"

#include <algorithm>
#include <cmath>

TempoMapPlayHead::TempoMapPlayHead (const TempoMap& map, double rate)
    : tempoMap (map)
    , sampleRate (rate)
{
    auto changes = tempoMap.getTempoChangeTicks();
    // The map leaves out tick 0, and adding it means there is always a first segment, at sample 0.
    changes.insert (changes.begin(), 0.0);

    for (const auto tick : changes)
    {
        const auto sample = static_cast<juce::int64> (std::llround (tempoMap.tickToSeconds (tick) * sampleRate));
        // At 48000 Hz, 120 bpm and 480 ticks per quarter note, a tick lasts 48000 * 0.5 / 480 = 50
        // samples.
        const Segment segment { sample, tick, tempoMap.secondsPerTickAtTick (tick) * sampleRate, tempoMap.bpmAtTick (tick) };

        // Changes closer together than a sample: the last one counts from that sample on.
        if (! segments.empty() && segments.back().sample >= sample)
            segments.back() = segment;
        else
            segments.push_back (segment);
    }

    // Gives getPosition a stopped position at the start before the first block.
    moveTo (0, false);
}

const TempoMapPlayHead::Segment& TempoMapPlayHead::segmentAtSample (juce::int64 samplePosition) const noexcept
{
    auto it = std::upper_bound (segments.begin(), segments.end(), samplePosition,
        [] (juce::int64 s, const Segment& segment)
        { return s < segment.sample; });
    return it == segments.begin() ? *it : *std::prev (it);
}

const TempoMapPlayHead::Segment& TempoMapPlayHead::segmentAtTick (double tick) const noexcept
{
    // Ticks rise along with samples in the list, so the same search works on either.
    auto it = std::upper_bound (segments.begin(), segments.end(), tick,
        [] (double t, const Segment& segment)
        { return t < segment.tick; });
    return it == segments.begin() ? *it : *std::prev (it);
}

void TempoMapPlayHead::moveTo (juce::int64 samplePosition, bool isPlaying)
{
    const auto tick = sampleToTick (samplePosition);
    const auto signature = tempoMap.timeSignatureAtTick (tick);

    // Starting from an empty position leaves nothing behind from the previous block.
    position = {};
    position.setTimeInSamples (samplePosition);
    position.setTimeInSeconds (static_cast<double> (samplePosition) / sampleRate);
    position.setBpm (segmentAtSample (samplePosition).bpm);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { signature.numerator, signature.denominator });
    position.setPpqPosition (tempoMap.tickToPpq (tick));
    position.setPpqPositionOfLastBarStart (tempoMap.lastBarStartPpq (tick));
    position.setBarCount (tempoMap.barCount (tick));
    position.setIsPlaying (isPlaying);
    position.setIsRecording (false);
    position.setIsLooping (false);
}

double TempoMapPlayHead::sampleToTick (juce::int64 samplePosition) const noexcept
{
    const auto& segment = segmentAtSample (samplePosition);
    // The result keeps its fraction: at 50 samples per tick, 75 samples into a segment is 1.5
    // ticks.
    return segment.tick + static_cast<double> (samplePosition - segment.sample) / segment.samplesPerTick;
}

juce::int64 TempoMapPlayHead::tickToSample (double tick) const noexcept
{
    const auto& segment = segmentAtTick (tick);
    // Rounds to the nearest sample, so a tick converted to a sample and back can differ by up to
    // half a sample.
    return segment.sample + static_cast<juce::int64> (std::llround ((tick - segment.tick) * segment.samplesPerTick));
}
