#pragma once

#include "FineTime.h"

#include <array>
#include <optional>
#include <utility>

// Where times fall in samples over a stretch of steady tempo, counted from an anchor: the sample
// at which the transport stood at a given beat position. Positions and tempi reach a plug-in as
// doubles, which cannot hold a sample's time in beats exactly, so the grid converts once, at the
// anchor, into whole numbers; from there on samples are counted, and every event lands on the
// same sample whichever block it falls in.
class SampleGrid
{
public:
    // False, leaving the grid unusable, for a rate, tempo or timebase that is not positive and
    // finite, or a position beyond any transport's reach.
    bool set (double sampleRate, double bpm, int timebase, double anchorBeats) noexcept;

    bool isValid() const noexcept { return valid; }

    // The first sample at or after the time, counted from the anchor; held within +-2^62.
    juce::int64 firstSampleAtOrAfter (FineTime time) const noexcept;

    // The time at a sample counted from the anchor, rounded down.
    FineTime timeAt (juce::int64 sample) const noexcept
    {
        // A block asks for the times at its last sample and the one after; the next block asks
        // for that last one again. Known answers come without a call.
        for (const auto& known : recentTimes)
            if (known.sample == sample && known.valid)
                return known.time;
        return lookUpTimeAt (sample);
    }

    static constexpr juce::int64 sampleLimit = juce::int64 (1) << 62;

private:
    struct KnownTime
    {
        juce::int64 sample = 0;
        FineTime time = 0;
        FineTime remainder = -1; // of the exact division, or -1 where it was not made
        bool valid = false;
    };
    KnownTime computeTimeAt (juce::int64 sample) const noexcept;
    FineTime lookUpTimeAt (juce::int64 sample) const noexcept;

    bool valid = false;

    // The last two times asked for, at their samples.
    mutable std::array<KnownTime, 2> recentTimes;
    mutable size_t nextRecent = 0;

    // Exact form: a sample is (time * numerator - anchor) / denominator.
    bool exact = false;
    FineTime numerator = 0;
    FineTime denominator = 1;
    FineTime anchor = 0;
    bool small = false; // numerator, denominator and anchor below 2^62
    // One sample on in the exact form: the time grows by the whole part, the remainder by the rest.
    FineTime stepTime = 0;
    FineTime stepRemainder = 0;
    // The same for the last stride between asks: a block's length, mostly.
    mutable juce::int64 strideSamples = 0;
    mutable FineTime strideTime = 0;
    mutable FineTime strideRemainder = 0;

    // For tempi and positions whose exact form would not fit: close, not exact.
    long double samplesPerFine = 0;
    long double anchorTime = 0;
};
