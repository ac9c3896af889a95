#include "TempoMapPlayHead.h"

#include <gtest/gtest.h>

namespace
{
// 120 bpm in 4/4 for one bar, then 60 bpm in 3/4, at 480 ticks per quarter note.
juce::MidiFile tempoAndMeterChange()
{
    // Tempo events carry microseconds per quarter note, so 500000 gives 60000000 / 500000 = 120
    // bpm. The change sits at tick 1920 because one 4/4 bar is 4 * 480 ticks, which makes tempo
    // and meter change exactly on a bar line.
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

    // Positions count quarter notes from the start, and bars count from 0. For sample 480000, 10 s
    // have passed: 2 s give the first 4 quarters, the other 8 s at 60 bpm give 8 more, so ppq is
    // 12. Bars start at 4, 7 and 10, so this is bar 3, begun at 10.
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
        // A fatal check, because the lines below dereference the optional.
        ASSERT_TRUE (position.hasValue());

        EXPECT_TRUE (position->getIsPlaying());
        // The tolerance covers the rounded table entry: 95999 / 24000 is 3.999958..., written as
        // 3.99996.
        EXPECT_NEAR (*position->getPpqPosition(), c.ppq, 1.0e-5);
        EXPECT_DOUBLE_EQ (*position->getBpm(), c.bpm);
        EXPECT_EQ (position->getTimeSignature()->numerator, c.numerator);
        EXPECT_EQ (position->getTimeSignature()->denominator, 4);
        EXPECT_NEAR (*position->getPpqPositionOfLastBarStart(), c.barStart, 1.0e-9);
        EXPECT_EQ (*position->getBarCount(), c.bar);
        EXPECT_EQ (*position->getTimeInSamples(), c.sample);
    }

    // The playing flag comes from the second argument of moveTo, not from the position.
    playHead.moveTo (96000, false);
    EXPECT_FALSE (playHead.getPosition()->getIsPlaying());
}

TEST (TempoMapPlayHead, TicksAndSamplesConvertBothWaysAcrossTheChange)
{
    const auto file = tempoAndMeterChange();
    const auto map = TempoMap::fromMidiFile (file);
    TempoMapPlayHead playHead (map, 44100.0);

    // 1919, 1920 and 1921 bracket the change, so both tempo stretches and the seam are converted.
    for (const double tick : { 0.0, 1.0, 479.0, 1919.0, 1920.0, 1921.0, 4800.0, 123457.0 })
    {
        const auto sample = playHead.tickToSample (tick);
        // Samples are whole, so the way back is slightly off. At 44.1 kHz a tick lasts about 46
        // samples before the change and 92 after, so half a sample is about 0.01 tick and rounding
        // recovers the tick.
        EXPECT_EQ (std::llround (playHead.sampleToTick (sample)), static_cast<long long> (tick)) << tick;
    }

    // One second at 120 bpm is 960 ticks; after the change a tick lasts twice as long.
    EXPECT_EQ (playHead.tickToSample (960.0), 44100);
    // 1920 ticks take 2 s and the next 480 take 1 s, hence three seconds of samples.
    EXPECT_EQ (playHead.tickToSample (1920.0 + 480.0), 44100 * 3);
}

TEST (TempoMapPlayHead, TempoChangesAtAWholeSampleAndThePositionMovesEvenlyFromThere)
{
    // Changes that fall between samples, before and after the middle of one: at 48 kHz the
    // change to 97 bpm lies 0.84 samples past 170181, the one to 133 bpm 0.49 past 209769.
    const std::pair<double, int> changes[] = { { 0.0, 120 }, { 2880.0, 110 }, { 3360.0, 97 }, { 4000.0, 133 } };
    juce::MidiMessageSequence track;
    // Rounding to whole microseconds shifts the tempo a little: 97 bpm becomes 618557, or about
    // 96.99995 bpm. The bpm checks below therefore allow 0.01.
    for (const auto& [tick, bpm] : changes)
        track.addEvent (juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60.0e6 / bpm)), tick);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const auto map = TempoMap::fromMidiFile (file);
    TempoMapPlayHead playHead (map, 48000.0);

    // Starts at 1 because each pass also needs the tempo before the change.
    for (size_t i = 1; i < std::size (changes); ++i)
    {
        const auto [tick, bpm] = changes[i];
        SCOPED_TRACE (bpm);
        const auto changeSample = playHead.tickToSample (tick);

        playHead.moveTo (changeSample - 1, true);
        EXPECT_NEAR (*playHead.getPosition()->getBpm(), changes[i - 1].second, 0.01);

        // The block that starts at the change plays at the new tempo, from the change's beat.
        playHead.moveTo (changeSample, true);
        const auto atChange = *playHead.getPosition();
        EXPECT_NEAR (*atChange.getBpm(), bpm, 0.01);
        // Exact equality is intended: the sample chosen for the change stands for the change's own
        // tick, even where the true time falls between two samples.
        EXPECT_EQ (*atChange.getPpqPosition(), tick / 480.0);
        EXPECT_EQ (playHead.sampleToTick (changeSample), tick);

        // Every later sample of the stretch lies where the new tempo takes it from there.
        for (const juce::int64 later : { 1, 7, 512, 4095, 8191 })
        {
            playHead.moveTo (changeSample + later, true);
            // Beats gained are samples * bpm / (60 * rate); 512 samples at 110 bpm give about
            // 0.01956. The reported tempo is used, since the nominal one differs by the
            // microsecond rounding and would miss the 1.0e-12 tolerance.
            const auto expected = *atChange.getPpqPosition() + static_cast<double> (later) * *atChange.getBpm() / (60.0 * 48000.0);
            EXPECT_NEAR (*playHead.getPosition()->getPpqPosition(), expected, 1.0e-12) << later;
            EXPECT_EQ (*playHead.getPosition()->getBpm(), *atChange.getBpm()) << later;
        }
    }
}

TEST (TempoMapPlayHead, TheMetreChangesOnTheSampleNearestItsTick)
{
    // At 44.1 kHz and 120 bpm a tick of 480 per quarter note lasts 45.9375 samples: a change to 3/4
    // at tick 1930 lies 0.375 samples past 88659, so the block that starts at 88659 plays in 3/4
    // though its first sample's beat is a little before the change.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 1930.0);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const auto map = TempoMap::fromMidiFile (file);
    TempoMapPlayHead playHead (map, 44100.0);

    ASSERT_EQ (playHead.getTimeSignatureChangeSamples(), std::vector<juce::int64> { 88659 });
    ASSERT_LT (playHead.sampleToTick (88659), 1930.0);

    playHead.moveTo (88658, true);
    EXPECT_EQ (playHead.getPosition()->getTimeSignature()->numerator, 4);
    EXPECT_EQ (*playHead.getPosition()->getPpqPositionOfLastBarStart(), 4.0);
    EXPECT_EQ (*playHead.getPosition()->getBarCount(), 1);

    // The bar from beat 4 that the change cut short counts; the new one starts on the change's beat.
    for (const juce::int64 sample : { 88659, 88660, 88659 + 3 * 22050 - 1 })
    {
        SCOPED_TRACE (sample);
        playHead.moveTo (sample, true);
        EXPECT_EQ (playHead.getPosition()->getTimeSignature()->numerator, 3);
        EXPECT_DOUBLE_EQ (*playHead.getPosition()->getPpqPositionOfLastBarStart(), 1930.0 / 480.0);
        EXPECT_EQ (*playHead.getPosition()->getBarCount(), 2);
    }
}

TEST (TempoMap, FileWithoutTempoPlaysAt120InFourFour)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (96);
    // A track without events leaves the defaults to apply: at 120 bpm, 96 ticks are one quarter
    // note, or 0.5 s.
    file.addTrack (juce::MidiMessageSequence());
    const auto map = TempoMap::fromMidiFile (file);

    EXPECT_DOUBLE_EQ (map.bpmAtTick (1000.0), 120.0);
    EXPECT_DOUBLE_EQ (map.tickToSeconds (96.0), 0.5);
    EXPECT_EQ (map.timeSignatureAtTick (1000.0).numerator, 4);

    const auto constant = TempoMap::withConstantTempo (file, 90.0);
    EXPECT_DOUBLE_EQ (constant.bpmAtTick (5000.0), 90.0);
    // Three quarter notes at 90 bpm last 3 * 60 / 90 = 2 s. The tolerance is too tight for a tempo
    // rounded to whole microseconds, which would give 2.000001 s.
    EXPECT_NEAR (constant.tickToSeconds (96.0 * 3), 2.0, 1.0e-12);
}
} // namespace
