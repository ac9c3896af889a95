#include "TempoMapPlayHead.h"

#include <gtest/gtest.h>

namespace
{
// 120 bpm in 4/4 for one bar, then 60 bpm in 3/4, at 480 ticks per quarter note.
juce::MidiFile tempoAndMeterChange()
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 1920.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 1920.0);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    return file;
}

TEST (TempoMapPlayHead, ReportsWhatAHostReportsAlongTheTempoMap)
{
    const auto file = tempoAndMeterChange();
    const auto map = TempoMap::fromMidiFile (file);
    TempoMapPlayHead playHead (map, 48000.0);

    struct Case
    {
        juce::int64 sample;
        double ppq, bpm;
        int numerator;
        double barStart;
        juce::int64 bar;
    };

    // The bar of 4/4 lasts 2 s; after it each 3/4 bar lasts 3 s.
    const Case cases[] = {
        { 0, 0.0, 120.0, 4, 0.0, 0 },
        { 24000, 1.0, 120.0, 4, 0.0, 0 },
        { 95999, 3.99996, 120.0, 4, 0.0, 0 },
        { 96000, 4.0, 60.0, 3, 4.0, 1 },
        { 120000, 4.5, 60.0, 3, 4.0, 1 },
        { 240000, 7.0, 60.0, 3, 7.0, 2 },
        { 480000, 12.0, 60.0, 3, 10.0, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sample);
        playHead.moveTo (c.sample, true);
        const auto position = playHead.getPosition();
        ASSERT_TRUE (position.hasValue());

        EXPECT_TRUE (position->getIsPlaying());
        EXPECT_NEAR (*position->getPpqPosition(), c.ppq, 1.0e-5);
        EXPECT_DOUBLE_EQ (*position->getBpm(), c.bpm);
        EXPECT_EQ (position->getTimeSignature()->numerator, c.numerator);
        EXPECT_EQ (position->getTimeSignature()->denominator, 4);
        EXPECT_NEAR (*position->getPpqPositionOfLastBarStart(), c.barStart, 1.0e-9);
        EXPECT_EQ (*position->getBarCount(), c.bar);
        EXPECT_EQ (*position->getTimeInSamples(), c.sample);
    }

    playHead.moveTo (96000, false);
    EXPECT_FALSE (playHead.getPosition()->getIsPlaying());
}

TEST (TempoMapPlayHead, TicksAndSamplesConvertBothWaysAcrossTheChange)
{
    const auto file = tempoAndMeterChange();
    const auto map = TempoMap::fromMidiFile (file);
    TempoMapPlayHead playHead (map, 44100.0);

    for (const double tick : { 0.0, 1.0, 479.0, 1919.0, 1920.0, 1921.0, 4800.0, 123457.0 })
    {
        const auto sample = playHead.tickToSample (tick);
        EXPECT_EQ (std::llround (playHead.sampleToTick (sample)), static_cast<long long> (tick)) << tick;
    }

    // One second at 120 bpm is 960 ticks; after the change a tick lasts twice as long.
    EXPECT_EQ (playHead.tickToSample (960.0), 44100);
    EXPECT_EQ (playHead.tickToSample (1920.0 + 480.0), 44100 * 3);
}

TEST (TempoMap, FileWithoutTempoPlaysAt120InFourFour)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (96);
    file.addTrack (juce::MidiMessageSequence());
    const auto map = TempoMap::fromMidiFile (file);

    EXPECT_DOUBLE_EQ (map.bpmAtTick (1000.0), 120.0);
    EXPECT_DOUBLE_EQ (map.tickToSeconds (96.0), 0.5);
    EXPECT_EQ (map.timeSignatureAtTick (1000.0).numerator, 4);

    const auto constant = TempoMap::withConstantTempo (file, 90.0);
    EXPECT_DOUBLE_EQ (constant.bpmAtTick (5000.0), 90.0);
    EXPECT_NEAR (constant.tickToSeconds (96.0 * 3), 2.0, 1.0e-12);
}
} // namespace
