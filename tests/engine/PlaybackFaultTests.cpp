// Playback at the seams: a stop that hands the figure to the own clock, a swing change in the
// block of a jump, passes shorter than a song tick, the own clock's tempo while the host played,
// bars of a slot without a timebase, and the host's "Pattern" parameter after a program change.
// Every case runs in blocks of 1, 512 and 8192 samples; its events change only at samples that
// all three split at.
#include "PassStarts.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KestrovaTest;

namespace
{
// 120 bpm at 48 kHz: a beat is 24,000 samples, a tick of timebase 96 is 250.
constexpr juce::int64 beat = 24000;
constexpr int blockSizes[] { 1, 512, 8192 };

MidiEvent programChange (int channel, int program, int offset = 0)
{
    return { offset, { (juce::uint8) (0xc0 + channel - 1), (juce::uint8)program } };
}

void setRate (Kestrova& processor, const char* name)
{
    auto& rate = processor.getRateParameter();
    rate = rate.choices.indexOf (name);
}

} // namespace

//==============================================================================
// Pattern mode, a four-beat loop with one sixteenth at beat 2; key 60 goes down at beat 1 while
// the host plays, which strikes it at beat 2. The transport stops at sample 57344, where the own
// clock, counting from the key, stands at its beat 1.39 in its first pass: a pass of its own,
// whose step at beat 2 has not had its turn, so 60 sounds at the key's sample plus two beats.
TEST (PlaybackFault, AStopHandsTheFigureToTheOwnClocksFirstPass)
{
    constexpr juce::int64 key = beat, stop = 57344;
    for (const auto blockSize : blockSizes)
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        ProcessorHarness h;
        h.setGlobalMode (NonPlayingMode::PATTERN);
        h.setPattern ({ { 192, 216, 0 } }, 384);

        const auto transport = [&] (juce::int64 start)
        {
            h.playAt ((double)juce::jmin (start, stop) / beat);
            if (start >= stop)
                h.stop();
        };
        const auto events = playSong (h, 100000, blockSize, { { key, noteOn (1, 60, 100) } }, transport);

        const auto times = timesOf (events, 60);
        EXPECT_EQ (times.ons, (std::vector<juce::int64> { 2 * beat, key + 2 * beat }));
        EXPECT_EQ (times.offs, (std::vector<juce::int64> { 2 * beat + 6000, key + 2 * beat + 6000 }));
    }
}

//==============================================================================
// A one-beat loop with one note on row 0 at ticks 36-40; swing 75 % on sixteenths puts it at tick
// 42. At sample 8192 the host jumps to beat 2.40625 (tick 39 of a pass) and swing goes to 50 % in
// the same block: the note lies before the jump's target under either value, so nothing sounds
// until the next pass plays it straight at beat 3.375, 23250 samples after the jump.
TEST (PlaybackFault, ASwingChangeInAJumpsBlockStrikesNothingBeforeTheTarget)
{
    constexpr juce::int64 jump = 8192;
    for (const auto blockSize : blockSizes)
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        ProcessorHarness h;
        h.setPattern ({ { 36, 40, 0 } }, 96);
        h.processor.setSwing (75);
        h.processor.setSwingGrid (Kestrova::SwingGrid::sixteenths);

        const auto transport = [&] (juce::int64 start)
        {
            if (start == jump)
                h.processor.setSwing (50);
            h.playAt (start < jump ? (double)start / beat : 2.40625 + (double)(start - jump) / beat);
        };
        const auto events = playSong (h, jump + 2 * beat, blockSize, { { 0, noteOn (1, 64, 100) } }, transport);

        const auto times = timesOf (events, 64);
        EXPECT_EQ (times.ons, (std::vector<juce::int64> { jump + 23250, jump + 23250 + beat }));
        EXPECT_EQ (times.offs, (std::vector<juce::int64> { jump + 23250 + 1000 }));
    }
}

//==============================================================================
// Above 1x a pass may be shorter than a song tick, and two passes may begin within one: each is a
// pass of its own, and its note sounds. A note fills a loop of a few ticks; its starts lie every
// loop * (24000 / timebase) / rate samples, each on the first sample at or after its time.
TEST (PlaybackFault, PassesShorterThanASongTickAllSound)
{
    struct Case
    {
        int timebase;
        juce::int64 loop; // ticks
        const char* rate;
        juce::int64 numerator, denominator;
        juce::int64 end;
    };

    const Case cases[] = {
        // A tick is a sixteenth: a pass is a thirty-second, 3000 samples.
        { 4, 1, "2x", 2, 1, 2 * beat },
        // A one-beat loop plays four times a beat.
        { 1, 1, "4x", 4, 1, 2 * beat },
        { 96, 1, "3/2x", 3, 2, beat },
        { 96, 1, "2x", 2, 1, beat },
        { 96, 2, "3x", 3, 1, beat },
        { 96, 3, "4x", 4, 1, beat },
        { 96, 1, "4x", 4, 1, beat },
    };

    for (const auto& c : cases)
    {
        for (const auto blockSize : blockSizes)
        {
            SCOPED_TRACE (testing::Message() << "timebase " << c.timebase << ", loop " << c.loop << ", " << c.rate << ", blocks of " << blockSize);
            ProcessorHarness h;
            h.setPattern ({ { 0, c.loop, 0 } }, c.loop, c.timebase);
            setRate (h.processor, c.rate);

            const auto times = timesOf (roll (h, c.end, blockSize), 60);

            const auto ons = passStartSamples (c.timebase, c.loop, c.numerator, c.denominator, c.end, beat);
            EXPECT_EQ (times.ons, ons);
            EXPECT_EQ (times.offs, std::vector<juce::int64> (ons.begin() + 1, ons.end()));
        }
    }
}

//==============================================================================
// Pattern mode, a quarter-beat loop with a note at tick 0. The host reports 100 bpm while it
// stands before sample 8192 with no key held, plays at 120 bpm from beat 0 there, and stops at
// sample 16384, reporting 90 bpm; key 60 went down 7500 samples before. The own clock counts from
// the key at the tempo the host reports: 0.3125 beats at 120 when it stops, in its second pass,
// whose note has had its turn; its third pass starts 0.1875 beats on at 90 (6000 samples), and
// every quarter beat (8000 samples) after.
TEST (PlaybackFault, TheOwnClockCountsAtTheTempoOfEveryBlockSinceTheKey)
{
    constexpr juce::int64 start = 8192, stop = 16384, key = stop - 7500;
    for (const auto blockSize : blockSizes)
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        ProcessorHarness h;
        h.setGlobalMode (NonPlayingMode::PATTERN);
        h.setPattern ({ { 0, 6, 0 } }, 24);

        const auto transport = [&] (juce::int64 at)
        {
            h.playHead.bpm = at < start ? 100.0 : (at < stop ? 120.0 : 90.0);
            h.playAt ((double)(juce::jlimit (start, stop, at) - start) / beat);
            if (at < start || at >= stop)
                h.stop();
        };
        const auto events = playSong (h, 32000, blockSize, { { key, noteOn (1, 60, 100) } }, transport);

        // The host strikes it at its beat 0.25.
        EXPECT_EQ (timesOf (events, 60).ons, (std::vector<juce::int64> { start + beat / 4, stop + 6000, stop + 14000 }));
    }
}

//==============================================================================
// Slot A, restored with timebase 0, has no ticks and plays nothing; slot B strikes 60 on every
// beat. The host plays from beat 0 on "Next bar", and a program change asks for B at beat 0.21:
// bars belong to the transport, so B takes over at beat 4.
TEST (PlaybackFault, ASlotWithoutATimebaseWaitsForTheNextBar)
{
    for (const auto blockSize : blockSizes)
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        ProcessorHarness h;
        h.processor.setPattern (0, makePattern ({ { 0, 24, 0 } }, 96, 0));
        h.processor.setPattern (1, makePattern ({ { 0, 24, 0 } }, 96));
        h.processor.setProgramChangeSelects (true);
        h.processor.setSwitchAt (Kestrova::SwitchAt::nextBar);

        const auto events = playSong (h, 5 * beat + 1000, blockSize, { { 0, noteOn (1, 60, 100) }, { 5120, programChange (1, 1) } },
            [&] (juce::int64 at)
            { h.playAt ((double)at / beat); });

        EXPECT_EQ (timesOf (events, 60).ons, (std::vector<juce::int64> { 4 * beat, 5 * beat }));
        EXPECT_EQ (h.processor.getPlayingSlot(), 1);
    }
}

//==============================================================================
// A program change selects C; before the message thread passes that on to the host, something
// newer sets the slot: a restore of a state that names A, or the host moving "Pattern" to B. The
// newer choice stands: the parameter does not move to C later, and the newer slot plays.
TEST (PlaybackFault, ANewerChoiceOfSlotOutlivesAProgramChangesPendingEcho)
{
    struct Case
    {
        const char* name;
        bool restore;
        int slot; // what the newer choice sets
    };
    const Case cases[] = { { "a restore sets A", true, 0 }, { "the host sets B", false, 1 } };

    for (const auto& c : cases)
    {
        for (const auto blockSize : blockSizes)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", blocks of " << blockSize);
            ProcessorHarness h;
            for (int slot = 0; slot < 3; ++slot)
                h.processor.setPattern (slot, makePattern ({ { 0, 24, slot } }, 96));
            h.processor.setProgramChangeSelects (true);
            h.processor.setSwitchAt (Kestrova::SwitchAt::now);

            juce::MemoryBlock saved;
            h.processor.getStateInformation (saved);

            auto& parameter = h.processor.getPatternSlotParameter();
            const auto song = [&] (juce::int64 at)
            { h.playAt ((double)at / beat); };
            playSong (h, 8192, blockSize, { { 0, noteOn (1, 60, 100) }, { 0, noteOn (1, 64, 100) }, { 0, noteOn (1, 67, 100) }, { 1000, programChange (1, 2) } },
                song);
            ASSERT_EQ (h.processor.getPlayingSlot(), 2);

            if (c.restore)
                h.processor.setStateInformation (saved.getData(), (int)saved.getSize());
            else
                parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float)c.slot));

            h.processor.passProgramSelectionToHost();
            EXPECT_EQ (parameter.getIndex(), c.slot);

            // Slot n strikes row n of the held 60, 64, 67.
            const auto later = playSong (h, 2 * beat, blockSize, {}, [&] (juce::int64 at)
                { song (8192 + at); });
            h.processor.passProgramSelectionToHost();
            EXPECT_EQ (parameter.getIndex(), c.slot);
            EXPECT_EQ (h.processor.getPlayingSlot(), c.slot);
            EXPECT_EQ (h.processor.getQueuedSlot(), -1);
            EXPECT_EQ (timesOf (later, 60 + 4 * c.slot).ons, (std::vector<juce::int64> { beat - 8192, 2 * beat - 8192 }));
        }
    }
}

// A program change selects C, which plays at once; the state saved before the message thread has
// told the host names C, and a new instance restored from it plays C.
TEST (PlaybackFault, ASavedStateNamesTheSlotThatPlays)
{
    for (const auto blockSize : blockSizes)
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        ProcessorHarness h;
        for (int slot = 0; slot < 3; ++slot)
            h.processor.setPattern (slot, makePattern ({ { 0, 24, slot } }, 96));
        h.processor.setProgramChangeSelects (true);
        h.processor.setSwitchAt (Kestrova::SwitchAt::now);

        playSong (h, 8192, blockSize, { { 0, noteOn (1, 60, 100) }, { 1000, programChange (1, 2) } },
            [&] (juce::int64 at)
            { h.playAt ((double)at / beat); });
        ASSERT_EQ (h.processor.getPlayingSlot(), 2);

        EXPECT_EQ (h.processor.toValueTree()[Kestrova::patternSlotId].toString().toStdString(), "C");

        juce::MemoryBlock saved;
        h.processor.getStateInformation (saved);
        ProcessorHarness restored;
        restored.processor.setStateInformation (saved.getData(), (int)saved.getSize());
        restored.playAt (0.0);
        restored.runBlock (blockSize);
        EXPECT_EQ (restored.processor.getPlayingSlot(), 2);
        EXPECT_EQ (restored.processor.getPatternSlotParameter().getIndex(), 2);
    }
}
