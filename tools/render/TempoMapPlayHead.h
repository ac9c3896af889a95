#pragma once

#include "TempoMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The transport as a host reports it while it plays a MIDI file: tempo, time signature, play
// state and position at the start of the current block, all read from the file's tempo map.
//
// Like a host, it changes tempo at a whole sample, the one nearest to the change, and from there
// the position moves on by the same amount every sample until the next change. So the position
// it reports for any sample is the same whichever block it starts, and the block that starts at
// a change already plays at the new tempo. A time signature changes at its nearest sample too, so
// that the block that starts there reports the new metre and where its first bar starts.
class TempoMapPlayHead : public juce::AudioPlayHead
{
public:
    TempoMapPlayHead (const TempoMap& tempoMap, double sampleRate);

    // Called before each block with the block's first sample.
    void moveTo (juce::int64 samplePosition, bool isPlaying);

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    double sampleToTick (juce::int64 samplePosition) const noexcept;
    juce::int64 tickToSample (double tick) const noexcept;

    // The samples at which the time signature changes, ascending.
    std::vector<juce::int64> getTimeSignatureChangeSamples() const;

private:
    // A stretch of one tempo, from the sample its first tick falls on.
    struct Segment
    {
        juce::int64 sample = 0;
        double tick = 0.0;
        double samplesPerTick = 0.0;
        double bpm = TempoMap::defaultBpm;
    };

    const Segment& segmentAtSample (juce::int64 samplePosition) const noexcept;
    const Segment& segmentAtTick (double tick) const noexcept;

    const TempoMap& tempoMap;
    double sampleRate;
    std::vector<Segment> segments;

    struct SignatureChange
    {
        juce::int64 sample = 0;
        double tick = 0.0;
    };
    std::vector<SignatureChange> signatureChanges;
    PositionInfo position;
};
