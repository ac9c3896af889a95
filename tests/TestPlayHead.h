#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A transport whose every field the test sets, as a host's play head reports them; hasPosition
// false makes it report nothing. Read and moved on one thread only.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        if (hasTimeInSamples)
            info.setTimeInSamples (timeInSamples);
        return info;
    }

    // Moves the position on by a block at the current tempo.
    void advance (int numSamples, double sampleRate) { ppq += numSamples / sampleRate * bpm / 60.0; }

    bool hasPosition = true;
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    bool playing = true;
    double ppq = 0.0;
    bool hasTimeInSamples = false;
    juce::int64 timeInSamples = 0;
};
