#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace KestrovaTest
{
// The first sample of every pass of a loop of loopTicks before end, from the song's start at rate
// numerator / denominator: pass k starts at k * loop * samplesPerBeat * denominator / (timebase *
// numerator) samples, rounded up.
inline std::vector<juce::int64> passStartSamples (int timebase, juce::int64 loopTicks, juce::int64 numerator, juce::int64 denominator,
    juce::int64 end, juce::int64 samplesPerBeat)
{
    std::vector<juce::int64> starts;
    for (juce::int64 k = 0;; ++k)
    {
        const auto scaled = k * loopTicks * samplesPerBeat * denominator;
        const auto divisor = timebase * numerator;
        const auto sample = (scaled + divisor - 1) / divisor;
        if (sample >= end)
            return starts;
        starts.push_back (sample);
    }
}
} // namespace KestrovaTest
