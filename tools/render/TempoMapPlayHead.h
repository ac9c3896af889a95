#pragma once

#include "TempoMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The transport as a host reports it while it plays a MIDI file: tempo, time signature, play
// state and position at the start of the current block, all read from the file's tempo map.
class TempoMapPlayHead : public juce::AudioPlayHead
{
public:
    TempoMapPlayHead (const TempoMap& tempoMap, double sampleRate);

    // Called before each block with the block's first sample.
    void moveTo (juce::int64 samplePosition, bool isPlaying);

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    double sampleToTick (juce::int64 samplePosition) const noexcept;
    juce::int64 tickToSample (double tick) const noexcept;

private:
    const TempoMap& tempoMap;
    double sampleRate;
    PositionInfo position;
};
