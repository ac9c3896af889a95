#include "engine/SampleGrid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The exact first sample at or after tick t, counted from the anchor sample, for a tempo of
// bpmNumerator / bpmDenominator: ceil((t * 60 * rate * bpmDenominator - anchor * T * bpmNumerator) / (T * bpmNumerator)).
juce::int64 exactSample (juce::int64 tick, juce::int64 rate, juce::int64 bpmNumerator, juce::int64 bpmDenominator, int timebase, juce::int64 anchorSample)
{
    const auto numerator = static_cast<FineTime> (tick) * 60 * rate * bpmDenominator
                           - static_cast<FineTime> (anchorSample) * timebase * bpmNumerator;
    return static_cast<juce::int64> (Fine::ceilDiv (numerator, static_cast<FineTime> (timebase) * bpmNumerator));
}

struct GridCase
{
    const char* name;
    juce::int64 rate;
    juce::int64 bpmNumerator, bpmDenominator;
    int timebase;
    juce::int64 anchorSample; // where the host stood: its position is this sample in beats, as a double
};
} // namespace

// A host's position is the double nearest to the sample it counted; from there every tick lands on
// its exact sample, also where that is a whole number that doubles miss.
TEST (SampleGrid, EveryTickOnItsExactSampleFromAHostsRoundedPosition)
{
    const GridCase cases[] = {
        { "120 bpm, 48 kHz, from 0", 48000, 120, 1, 96, 0 },
        { "120 bpm, 48 kHz, after three blocks of 512", 48000, 120, 1, 96, 1536 },
        { "140 bpm, 44.1 kHz: every seventh tick is a whole sample", 44100, 140, 1, 96, 12345 },
        { "137 bpm, 48 kHz, timebase 960", 48000, 137, 1, 960, 777 },
        { "93.75 bpm, 96 kHz", 96000, 375, 4, 96, 100000 },
        { "128 bpm, 44.1 kHz, an hour in", 44100, 128, 1, 96, 158760000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bpm = static_cast<double> (c.bpmNumerator) / static_cast<double> (c.bpmDenominator);
        const auto samplesPerBeat = static_cast<double> (c.rate) * 60.0 / bpm;
        const auto anchorBeats = static_cast<double> (c.anchorSample) / samplesPerBeat;

        SampleGrid grid;
        ASSERT_TRUE (grid.set (static_cast<double> (c.rate), bpm, c.timebase, anchorBeats));

        const auto firstTick = static_cast<juce::int64> (std::floor (anchorBeats * c.timebase));
        int missedByDoubles = 0;

        for (auto tick = firstTick; tick < firstTick + 2000; ++tick)
        {
            const auto expected = exactSample (tick, c.rate, c.bpmNumerator, c.bpmDenominator, c.timebase, c.anchorSample);
            ASSERT_EQ (grid.firstSampleAtOrAfter (Fine::ofTicks (tick)), expected) << "tick " << tick;

            const auto naive = std::ceil ((static_cast<double> (tick) / c.timebase - anchorBeats) * samplesPerBeat);
            missedByDoubles += naive != static_cast<double> (expected) ? 1 : 0;
        }

        if (c.anchorSample == 1536)
        {
            EXPECT_GT (missedByDoubles, 0) << "the fixture no longer shows what doubles get wrong";
        }
    }
}

// The time at a sample is the latest time that sounds at or before it.
TEST (SampleGrid, TimeAtASampleIsTheInverse)
{
    for (const auto bpm : { 120.0, 133.7, 87.0 })
    {
        SCOPED_TRACE (bpm);
        SampleGrid grid;
        ASSERT_TRUE (grid.set (44100.0, bpm, 96, 3.375));

        for (juce::int64 sample = -3000; sample < 30000; sample += 97)
        {
            const auto time = grid.timeAt (sample);
            EXPECT_LE (grid.firstSampleAtOrAfter (time), sample);
            EXPECT_GT (grid.firstSampleAtOrAfter (time + 1), sample);
        }
    }
}

// The sample after the last one asked for, or one the last stride on, is stepped to, not divided
// for: walks of single samples and of blocks, jumps and returns on random grids must give what a
// grid that never stepped gives.
TEST (SampleGrid, ASteppedTimeIsTheDividedTime)
{
    juce::Random random (1234);
    const double rates[] = { 44100.0, 48000.0, 96000.0, 22050.5 };
    const double tempi[] = { 120.0, 133.7, 87.0, 300.0, 120.1, 20.0 };
    const int timebases[] = { 1, 4, 7, 96, 960 };

    for (int trial = 0; trial < 200; ++trial)
    {
        const auto rate = rates[random.nextInt (4)];
        const auto bpm = tempi[random.nextInt (6)];
        const auto timebase = timebases[random.nextInt (5)];
        const auto anchorBeats = random.nextInt (3) == 0 ? 0.0 : (random.nextDouble() - 0.3) * std::pow (10.0, random.nextInt (10));

        SampleGrid grid;
        ASSERT_TRUE (grid.set (rate, bpm, timebase, anchorBeats));

        auto sample = (juce::int64) (random.nextInt64() % 1000000);
        const auto block = 2 + random.nextInt (8191);
        for (int call = 0; call < 300; ++call)
        {
            switch (random.nextInt (5))
            {
            case 0:
                sample += random.nextInt (5000) - 1000;
                break;
            case 1:
                sample = random.nextInt64() >> (1 + random.nextInt (40));
                break;
            case 2:
                sample += random.nextInt (3) == 0 ? block + 1 : block;
                break;
            default:
                sample += 1;
                break;
            }

            SampleGrid fresh;
            ASSERT_TRUE (fresh.set (rate, bpm, timebase, anchorBeats));
            ASSERT_TRUE (grid.timeAt (sample) == fresh.timeAt (sample))
                << rate << " Hz, " << bpm << " bpm, timebase " << timebase << ", from beat " << anchorBeats << ", sample " << sample;
        }
    }
}

// The grid remembers the last times it gave; a grid set anew at another tempo or place must not
// give them again.
TEST (SampleGrid, ASetGridForgetsTheTimesItGaveBefore)
{
    SampleGrid grid;
    ASSERT_TRUE (grid.set (48000.0, 120.0, 96, 0.0));
    for (const juce::int64 sample : { 511, 512, 1023 })
        grid.timeAt (sample);

    for (const auto& [bpm, anchorBeats] : { std::pair { 133.0, 0.0 }, std::pair { 120.0, 2.5 }, std::pair { 120.0, 0.0 } })
    {
        SampleGrid fresh;
        ASSERT_TRUE (grid.set (48000.0, bpm, 96, anchorBeats));
        ASSERT_TRUE (fresh.set (48000.0, bpm, 96, anchorBeats));
        for (const juce::int64 sample : { 512, 511, 1023, 512 })
            EXPECT_EQ (grid.timeAt (sample), fresh.timeAt (sample)) << bpm << " bpm from beat " << anchorBeats << ", sample " << sample;
    }
}

TEST (SampleGrid, RejectsWhatCannotBePlaced)
{
    struct Case
    {
        const char* name;
        double rate, bpm;
        int timebase;
        double anchor;
    };

    const Case cases[] = {
        { "rate 0", 0.0, 120.0, 96, 0.0 },
        { "tempo 0", 48000.0, 0.0, 96, 0.0 },
        { "negative tempo", 48000.0, -120.0, 96, 0.0 },
        { "tempo not a number", 48000.0, std::nan (""), 96, 0.0 },
        { "infinite rate", HUGE_VAL, 120.0, 96, 0.0 },
        { "timebase 0", 48000.0, 120.0, 0, 0.0 },
        { "position not a number", 48000.0, 120.0, 96, std::nan ("") },
        { "position beyond any transport", 48000.0, 120.0, 96, 1.0e300 },
    };

    for (const auto& c : cases)
    {
        SampleGrid grid;
        EXPECT_FALSE (grid.set (c.rate, c.bpm, c.timebase, c.anchor)) << c.name;
        EXPECT_FALSE (grid.isValid()) << c.name;
    }
}

// Tempi and positions whose exact form does not fit fall back to close arithmetic, which still
// keeps times in order and never overflows.
TEST (SampleGrid, FarPositionsAndOddTempiStayInOrder)
{
    struct Case
    {
        double bpm;
        double anchor;
        int timebase;
    };

    for (const auto& c : { Case { 120.1, 0.0, 96 }, Case { 120.0, 1.0e15, 96 }, Case { 0.001, 3.0e13, 100000 }, Case { 1.0e9, -2.0e13, 7 } })
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " bpm from beat " << c.anchor);
        SampleGrid grid;
        ASSERT_TRUE (grid.set (48000.0, c.bpm, c.timebase, c.anchor));

        const auto firstTick = static_cast<juce::int64> (c.anchor * c.timebase);
        auto previous = grid.firstSampleAtOrAfter (Fine::ofTicks (firstTick));
        EXPECT_LE (std::abs (previous), 1) << "the anchor's own tick lies on its sample";

        for (auto tick = firstTick + 1; tick < firstTick + 500; ++tick)
        {
            const auto sample = grid.firstSampleAtOrAfter (Fine::ofTicks (tick));
            EXPECT_GE (sample, previous);
            previous = sample;
        }

        const auto samplesPerTick = 48000.0 * 60.0 / (c.timebase * c.bpm);
        EXPECT_NEAR (static_cast<double> (previous), std::min (499 * samplesPerTick, (double) SampleGrid::sampleLimit), 1.0 + 499 * samplesPerTick * 1e-12);
    }
}
