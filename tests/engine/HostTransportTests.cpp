#include "engine/HostTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

// Reports whatever position the test gives it, or nothing.
class ReportingPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    juce::Optional<PositionInfo> position;
};

// What JUCE's LV2 client makes of Ardour's time:Position: the sample time, tempo, metre, bar and
// speed, but no ppq position.
PositionInfo samplePosition (juce::int64 frame, double bpm, bool playing, int numerator = 4, int denominator = 4)
{
    PositionInfo info;
    info.setTimeInSamples (frame);
    info.setTimeInSeconds (static_cast<double> (frame) / 48000.0);
    info.setBpm (bpm);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
    info.setBarCount (0);
    info.setIsPlaying (playing);
    return info;
}

PositionInfo ppqPosition (double ppq, double bpm, bool playing, std::optional<juce::int64> frame = std::nullopt)
{
    PositionInfo info;
    info.setPpqPosition (ppq);
    info.setBpm (bpm);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    info.setIsPlaying (playing);
    if (frame.has_value())
        info.setTimeInSamples (*frame);
    return info;
}

// Block lengths as hosts hand them out: full, odd, tiny and empty blocks mixed.
const std::vector<int> mixedBlockSizes { 512, 1, 333, 4096, 0, 64, 1000, 511, 2048, 7 };

void expectDefaults (const HostTransport::Position& p)
{
    EXPECT_EQ (p.bpm, 120.0);
    EXPECT_FALSE (p.hasBpm);
    EXPECT_EQ (p.timeSigNumerator, 4);
    EXPECT_EQ (p.timeSigDenominator, 4);
    EXPECT_FALSE (p.isPlaying);
    EXPECT_EQ (p.ppqPosition, 0.0);
}
} // namespace

//==============================================================================
// A host that reports the ppq position is followed as it reports it, in either build, whatever
// sample time comes with it: loops, jumps back and tempo changes included.
TEST (HostTransport, ReportedPpqIsTakenAsItIs)
{
    struct Step
    {
        PositionInfo position;
        double expectedPpq;
    };

    const std::vector<Step> steps {
        { ppqPosition (0.0, 120.0, true, 0), 0.0 },
        { ppqPosition (0.25, 120.0, true, 512), 0.25 }, // not what 512 samples at 120 bpm make
        { ppqPosition (3.75, 97.5, true, 1024), 3.75 },
        { ppqPosition (-1.5, 97.5, true), -1.5 },
        { ppqPosition (1.0e9, 97.5, true, 99), 1.0e9 },
        { ppqPosition (2.0, 140.0, false, 99), 2.0 },
    };

    for (const bool lv2 : { false, true })
    {
        SCOPED_TRACE (lv2 ? "LV2" : "other formats");
        HostTransport transport (lv2);
        ReportingPlayHead playHead;

        for (size_t i = 0; i < steps.size(); ++i)
        {
            SCOPED_TRACE (i);
            playHead.position = steps[i].position;
            const auto p = transport.read (&playHead, 512, 48000.0);
            EXPECT_EQ (p.ppqPosition, steps[i].expectedPpq);
            EXPECT_EQ (p.bpm, *steps[i].position.getBpm());
            EXPECT_EQ (p.timeSigNumerator, 7);
            EXPECT_EQ (p.timeSigDenominator, 8);
            EXPECT_EQ (p.isPlaying, steps[i].position.getIsPlaying());
        }
    }
}

//==============================================================================
// Samples per beat that are whole numbers: the derived position is the sample time divided by
// them, to the last bit, however the blocks are cut.
TEST (HostTransport, SampleTimeAtASteadyTempoGivesTheExactBeat)
{
    struct Case
    {
        double bpm;
        double sampleRate;
        double samplesPerBeat;
    };

    const Case cases[] = { { 120.0, 48000.0, 24000.0 }, { 90.0, 48000.0, 32000.0 }, { 150.0, 44100.0, 17640.0 }, { 60.0, 96000.0, 96000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        SCOPED_TRACE (c.sampleRate);
        HostTransport transport (true);
        ReportingPlayHead playHead;
        juce::int64 frame = 0;

        // Far enough for any error summed up block by block to show.
        for (int i = 0; i < 2000; ++i)
        {
            const auto numSamples = mixedBlockSizes[(size_t) i % mixedBlockSizes.size()];
            playHead.position = samplePosition (frame, c.bpm, true, 3, 4);
            const auto p = transport.read (&playHead, numSamples, c.sampleRate);

            ASSERT_EQ (p.ppqPosition, static_cast<double> (frame) / c.samplesPerBeat) << "block " << i << ", sample " << frame;
            EXPECT_TRUE (p.isPlaying);
            EXPECT_EQ (p.bpm, c.bpm);
            EXPECT_EQ (p.timeSigNumerator, 3);
            EXPECT_EQ (p.timeSigDenominator, 4);
            frame += numSamples;
        }
    }
}

// After a tempo change the beat moves on from where the old tempo left it; a transport that stops
// and starts again where it stood keeps its place too.
TEST (HostTransport, TempoChangesAreCarriedNotRecomputed)
{
    struct Stretch
    {
        double bpm;
        bool playing;
        int numBlocks;
    };

    const std::vector<Stretch> stretches { { 120.0, true, 40 }, { 60.0, true, 25 }, { 60.0, false, 3 }, { 60.0, true, 10 }, { 133.0, true, 31 }, { 120.0, true, 12 } };

    HostTransport transport;
    ReportingPlayHead playHead;
    juce::int64 frame = 0;
    double expectedPpq = 0.0;
    int block = 0;

    for (const auto& stretch : stretches)
    {
        SCOPED_TRACE (stretch.bpm);
        for (int i = 0; i < stretch.numBlocks; ++i, ++block)
        {
            const auto numSamples = mixedBlockSizes[(size_t) block % mixedBlockSizes.size()];
            playHead.position = samplePosition (frame, stretch.bpm, stretch.playing);
            const auto p = transport.read (&playHead, numSamples, 48000.0);

            // Far below half a sample (1 / 48000 beat at 120 bpm is 4e-5 beats).
            EXPECT_NEAR (p.ppqPosition, expectedPpq, 1.0e-9) << "block " << block;
            EXPECT_EQ (p.isPlaying, stretch.playing);

            if (stretch.playing)
            {
                frame += numSamples;
                expectedPpq += numSamples * stretch.bpm / 60.0 / 48000.0;
            }
        }
    }

    // Recomputing from the sample time at the last tempo would be far off by now.
    EXPECT_GT (std::abs (expectedPpq - static_cast<double> (frame) / 24000.0), 0.25);
}

// A sample time other than where the last block left the transport is a jump: the position
// starts over from the sample time at the tempo of now, as after a relocation in the host.
TEST (HostTransport, AJumpOfTheSampleTimeReanchors)
{
    struct Case
    {
        const char* name;
        juce::int64 jumpTo;
        double bpmAfter;
    };

    const Case cases[] = {
        { "forward", 960000, 120.0 },
        { "back to the start", 0, 120.0 },
        { "back, and a new tempo", 6000, 90.0 },
        { "one sample short", 24 * 512 - 1, 120.0 },
        { "one sample too far", 24 * 512 + 1, 120.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostTransport transport;
        ReportingPlayHead playHead;

        // 120 bpm, then 12 blocks at 60 bpm, so that the carried position is no sample time
        // over one tempo.
        juce::int64 frame = 0;
        for (int i = 0; i < 24; ++i, frame += 512)
        {
            playHead.position = samplePosition (frame, i < 12 ? 120.0 : 60.0, true);
            transport.read (&playHead, 512, 48000.0);
        }

        playHead.position = samplePosition (c.jumpTo, c.bpmAfter, true);
        const auto afterJump = transport.read (&playHead, 512, 48000.0);
        const auto samplesPerBeat = 48000.0 * 60.0 / c.bpmAfter;
        EXPECT_EQ (afterJump.ppqPosition, static_cast<double> (c.jumpTo) / samplesPerBeat);

        // and runs on from there
        playHead.position = samplePosition (c.jumpTo + 512, c.bpmAfter, true);
        EXPECT_EQ (transport.read (&playHead, 512, 48000.0).ppqPosition, static_cast<double> (c.jumpTo + 512) / samplesPerBeat);
    }
}

//==============================================================================
// What the play head leaves out keeps today's defaults: 120 bpm, 4/4, stopped, beat 0.
TEST (HostTransport, WhatIsNotReportedKeepsTheDefaults)
{
    HostTransport transport;
    expectDefaults (transport.read (nullptr, 512, 48000.0));

    ReportingPlayHead playHead;
    expectDefaults (transport.read (&playHead, 512, 48000.0));

    playHead.position = PositionInfo {};
    expectDefaults (transport.read (&playHead, 512, 48000.0));

    // Playing, but neither a beat nor a sample time: beat 0, as before.
    PositionInfo playingOnly;
    playingOnly.setIsPlaying (true);
    playHead.position = playingOnly;
    auto p = transport.read (&playHead, 512, 48000.0);
    EXPECT_TRUE (p.isPlaying);
    EXPECT_EQ (p.ppqPosition, 0.0);
    EXPECT_EQ (p.bpm, 120.0);

    // A sample time without a tempo says nothing about beats.
    PositionInfo noTempo;
    noTempo.setIsPlaying (true);
    noTempo.setTimeInSamples (48000);
    playHead.position = noTempo;
    p = transport.read (&playHead, 512, 48000.0);
    EXPECT_TRUE (p.isPlaying);
    EXPECT_EQ (p.ppqPosition, 0.0);

    // Nor does a tempo or a sample rate that is not a rate.
    for (const auto bpm : { 0.0, -120.0, std::nan ("") })
    {
        playHead.position = samplePosition (48000, bpm, true);
        EXPECT_EQ (transport.read (&playHead, 512, 48000.0).ppqPosition, 0.0) << bpm;
    }
    playHead.position = samplePosition (48000, 120.0, true);
    EXPECT_EQ (transport.read (&playHead, 512, 0.0).ppqPosition, 0.0);
}

// Outside the LV2 build a play head that reports nothing means stopped, even right after it
// reported a playing transport. In the LV2 build the last report holds: a rolling transport runs
// on at its tempo and metre, a stopped one stays where it stopped, and a start from there carries
// on from the beat it had reached.
TEST (HostTransport, BlocksWithoutAPosition)
{
    // 120 bpm up to sample 2560, 90 bpm from there.
    const auto expectedPpq = [] (juce::int64 frame) { return 2560.0 / 24000.0 + static_cast<double> (frame - 2560) / 32000.0; };

    for (const bool lv2 : { false, true })
    {
        SCOPED_TRACE (lv2 ? "LV2" : "other formats");
        HostTransport transport (lv2);
        ReportingPlayHead playHead;
        juce::int64 frame = 0;

        for (int i = 0; i < 10; ++i, frame += 512)
        {
            playHead.position = samplePosition (frame, i < 5 ? 120.0 : 90.0, true, 6, 8);
            transport.read (&playHead, 512, 48000.0);
        }

        playHead.position.reset();
        for (int i = 0; i < 50; ++i)
        {
            const auto numSamples = mixedBlockSizes[(size_t) i % mixedBlockSizes.size()];
            const auto p = transport.read (&playHead, numSamples, 48000.0);

            if (! lv2)
            {
                expectDefaults (p);
                continue;
            }

            EXPECT_TRUE (p.isPlaying) << i;
            EXPECT_DOUBLE_EQ (p.ppqPosition, expectedPpq (frame)) << i;
            EXPECT_EQ (p.bpm, 90.0);
            EXPECT_EQ (p.timeSigNumerator, 6);
            EXPECT_EQ (p.timeSigDenominator, 8);
            frame += numSamples;
        }

        // The host reports again, where the transport has got to: nothing jumps in the LV2 build.
        if (lv2)
        {
            playHead.position = samplePosition (frame, 90.0, true, 6, 8);
            EXPECT_DOUBLE_EQ (transport.read (&playHead, 512, 48000.0).ppqPosition, expectedPpq (frame));
            frame += 512;
        }

        // A stop is reported once.
        playHead.position = samplePosition (frame, 90.0, false, 6, 8);
        EXPECT_FALSE (transport.read (&playHead, 512, 48000.0).isPlaying);
        const auto stoppedAt = lv2 ? expectedPpq (frame) : static_cast<double> (frame) / 32000.0;

        playHead.position.reset();
        for (int i = 0; i < 5; ++i)
        {
            const auto p = transport.read (&playHead, 512, 48000.0);
            if (! lv2)
            {
                expectDefaults (p);
                continue;
            }

            EXPECT_FALSE (p.isPlaying) << i;
            EXPECT_DOUBLE_EQ (p.ppqPosition, stoppedAt) << i;
            EXPECT_EQ (p.bpm, 90.0);
            EXPECT_EQ (p.timeSigNumerator, 6);
        }

        // Rolling again from where it stopped.
        playHead.position = samplePosition (frame, 90.0, true, 6, 8);
        EXPECT_DOUBLE_EQ (transport.read (&playHead, 512, 48000.0).ppqPosition, lv2 ? stoppedAt : static_cast<double> (frame) / 32000.0);
    }
}

// A host may report a ppq position only when it changes, too; the LV2 build runs on from it at
// the reported tempo, and holds a reported stop.
TEST (HostTransport, Lv2ContinuesFromAReportedPpq)
{
    HostTransport transport (true);
    ReportingPlayHead playHead;

    playHead.position = ppqPosition (8.0, 120.0, true);
    EXPECT_EQ (transport.read (&playHead, 600, 48000.0).ppqPosition, 8.0);

    playHead.position.reset();
    EXPECT_EQ (transport.read (&playHead, 512, 48000.0).ppqPosition, 8.0 + 600.0 / 24000.0);
    EXPECT_EQ (transport.read (&playHead, 512, 48000.0).ppqPosition, 8.0 + 1112.0 / 24000.0);

    playHead.position = ppqPosition (2.0, 120.0, false);
    EXPECT_FALSE (transport.read (&playHead, 512, 48000.0).isPlaying);
    playHead.position.reset();
    for (int i = 0; i < 3; ++i)
    {
        const auto p = transport.read (&playHead, 512, 48000.0);
        EXPECT_FALSE (p.isPlaying);
        EXPECT_EQ (p.ppqPosition, 2.0);
    }

    // A play head that goes away altogether is no transport at all.
    expectDefaults (transport.read (nullptr, 512, 48000.0));
}
