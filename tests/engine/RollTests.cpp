// Ratcheted notes that play whole: wherever playback begins inside a roll (a start, a jump, the
// first key, a slot switch, the own clock, a new rate) its parts from there on sound, each on its
// exact sample and with its own length; a swing or gate change while a roll sounds keeps the ends
// of the parts struck and gives the parts still to come the new values, none struck twice or left
// out.
// Every case runs in blocks of 1, 512 and 8192 samples; its events change only at samples that
// all three split at. At 120 bpm and 48 kHz a beat is 24000 samples, a tick of timebase 96 is 250.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

using namespace KestrovaTest;

namespace
{
constexpr juce::int64 beat = 24000;
constexpr int blockSizes[] { 1, 512, 8192 };

Pattern rollPattern (std::vector<std::pair<Note, int>> notes, juce::int64 loopEnd = 96, int timebase = 96)
{
    std::vector<Note> plain;
    for (const auto& n : notes)
        plain.push_back (n.first);

    auto pattern = makePattern (plain, loopEnd, timebase);
    for (size_t i = 0; i < notes.size(); ++i)
        pattern.notes[i].data.ratchet = notes[i].second;
    return pattern;
}

void setRate (Kestrova& processor, const char* name)
{
    auto& rate = processor.getRateParameter();
    rate = rate.choices.indexOf (name);
}

MidiEvent programChange (int channel, int program, int offset = 0)
{
    return { offset, { (juce::uint8) (0xc0 + channel - 1), (juce::uint8)program } };
}
} // namespace

//==============================================================================
// A one-beat loop, one note on row 0 at ticks 0-48 rolled into four (parts at 0, 12, 24 and 36),
// key 60. However playback begins inside it, the parts from there on sound, each ended by the
// next, the last at tick 48; at 75 % swing on sixteenths the parts lie at 0, 18, 36 and 42.
TEST (Rolls, PlaybackThatBeginsInsideARollPlaysItsRemainingParts)
{
    struct Case
    {
        const char* name;
        int swing;
        std::function<void (ProcessorHarness&, juce::int64 blockStart)> transport;
        std::vector<SampleEvent> input;
        std::vector<juce::int64> ons, offs;
        const char* rateFrom8192 = nullptr;
        juce::int64 end = 20000;
        juce::int64 rowLoop = 0; // ticks; 0 loops row 0 with the pattern
    };

    const auto key = [] (juce::int64 at)
    { return SampleEvent { at, noteOn (1, 60, 100) }; };
    const auto fromBeat = [] (double startBeat)
    {
        return [startBeat] (ProcessorHarness& h, juce::int64 at)
        { h.playAt (startBeat + (double)at / beat); };
    };
    // The host plays from beat 0 and jumps at sample 8192 to tick 6 of the next pass.
    const auto jump = [] (ProcessorHarness& h, juce::int64 at)
    { h.playAt (at < 8192 ? (double)at / beat : 1.0625 + (double)(at - 8192) / beat); };
    // The host plays from beat 0 and stops at sample 8192; the own clock counts on from the key.
    const auto handOver = [] (ProcessorHarness& h, juce::int64 at)
    {
        h.playAt ((double)juce::jmin (at, (juce::int64)8192) / beat);
        if (at >= 8192)
            h.stop();
    };

    const Case cases[] = {
        // The host starts at beat 0.0625, tick 6.
        { "a start", 50, fromBeat (0.0625), { key (0) }, { 1500, 4500, 7500 }, { 4500, 7500, 10500 } },
        { "a swung start", 75, fromBeat (0.0625), { key (0) }, { 3000, 7500, 9000 }, { 7500, 9000, 10500 } },
        // The host plays from beat 0; the key goes down at tick 3.25.
        { "the first key", 50, fromBeat (0.0), { key (812) }, { 3000, 6000, 9000 }, { 6000, 9000, 12000 } },
        { "the first key, swung", 75, fromBeat (0.0), { key (812) }, { 4500, 9000, 10500 }, { 9000, 10500, 12000 } },
        // Before the jump the parts at 0, 12 and 24 sound; after it those at 12, 24 and 36 of the
        // next pass, the first of them ending the part that sounded at the jump.
        { "a jump", 50, jump, { key (0) }, { 0, 3000, 6000, 9692, 12692, 15692 }, { 3000, 6000, 9692, 12692, 15692, 18692 } },
        // The key at 812 misses part 0; at the stop the own clock stands at its tick 29.5, inside
        // part 2 of a pass of its own, and strikes part 3 at its tick 36.
        { "the own clock", 50, handOver, { key (812) }, { 3000, 6000, 9812 }, { 6000, 9812, 12812 } },
        // At sample 8192 (song tick 32.77) the rate halves: the pattern stands at its tick 16.38,
        // and its ticks 24 and 36 lie at song ticks 48 and 72. The part sounding keeps its end.
        { "a new rate", 50, fromBeat (0.0), { key (0) }, { 0, 3000, 6000, 12000, 18000 }, { 3000, 6000, 9000, 18000, 24000 }, "1/2x", 26000 },
        // Row 0 loops every 72 ticks: the host starts at tick 78, tick 6 of the row's second pass.
        { "a start on a row with a loop of its own", 50, fromBeat (0.8125), { key (0) }, { 1500, 4500, 7500 }, { 4500, 7500, 10500 }, nullptr, 15000, 72 },
    };

    for (const auto& c : cases)
    {
        for (const auto blockSize : blockSizes)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", blocks of " << blockSize);
            ProcessorHarness h;
            h.setGlobalMode (NonPlayingMode::PATTERN);
            auto pattern = rollPattern ({ { { 0, 48, 0 }, 4 } });
            if (c.rowLoop > 0)
                pattern.setRowLoop (0, c.rowLoop);
            h.processor.setPattern (pattern);
            h.processor.setSwing (c.swing);
            h.processor.setSwingGrid (Kestrova::SwingGrid::sixteenths);

            const auto events = playSong (h, c.end, blockSize, c.input, [&] (juce::int64 at)
                {
                    if (at == 8192 && c.rateFrom8192 != nullptr)
                        setRate (h.processor, c.rateFrom8192);
                    c.transport (h, at); });
            const auto times = timesOf (events, 60);
            EXPECT_EQ (times.ons, c.ons);
            EXPECT_EQ (times.offs, c.offs);
        }
    }
}

// Slot A plays a note of row 1 late in its loop; a program change at sample 1000 (tick 4) switches
// to B at once, inside B's roll of four over ticks 0-48: its parts at 12, 24 and 36 sound.
TEST (Rolls, ASwitchIntoARollPlaysItsRemainingParts)
{
    for (const auto blockSize : blockSizes)
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        ProcessorHarness h;
        h.processor.setPattern (0, makePattern ({ { 72, 84, 1 } }, 96));
        h.processor.setPattern (1, rollPattern ({ { { 0, 48, 0 }, 4 } }));
        h.processor.setProgramChangeSelects (true);
        h.processor.setSwitchAt (Kestrova::SwitchAt::now);

        const auto events = playSong (h, 20000, blockSize, { { 0, noteOn (1, 60, 100) }, { 0, noteOn (1, 64, 100) }, { 1000, programChange (1, 1) } },
            [&] (juce::int64 at)
            { h.playAt ((double)at / beat); });

        const auto times = timesOf (events, 60);
        EXPECT_EQ (times.ons, (std::vector<juce::int64> { 3000, 6000, 9000 }));
        EXPECT_EQ (times.offs, (std::vector<juce::int64> { 6000, 9000, 12000 }));
        EXPECT_TRUE (timesOf (events, 64).ons.empty());
    }
}

// Timebase 7, a one-beat loop, a note of no length at tick 6 rolled into three with gate 120 %:
// it lasts one tick, in parts a third of a tick long. The host starts at tick 6.125 (beat 0.875),
// inside part 0: parts 1 and 2 sound at ticks 6 1/3 and 6 2/3, each for its own third, not the
// length another run left. A tick is 24000 / 7 samples: 714.3 and 1857.1 samples in, and the roll
// ends 3000 samples in.
TEST (Rolls, TheFirstPartStruckAfterAStartTakesItsOwnLength)
{
    for (const auto blockSize : blockSizes)
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        ProcessorHarness h;
        h.processor.setPattern (rollPattern ({ { { 6, 6, 0 }, 3 } }, 7, 7));
        h.processor.setGate (120);

        const auto events = playSong (h, 20000, blockSize, { { 0, noteOn (1, 60, 100) } },
            [&] (juce::int64 at)
            { h.playAt (0.875 + (double)at / beat); });

        const auto times = timesOf (events, 60);
        EXPECT_EQ (times.ons, (std::vector<juce::int64> { 715, 1858 }));
        EXPECT_EQ (times.offs, (std::vector<juce::int64> { 1858, 3000 }));
    }
}

// Row 0 holds a roll of two over ticks 0-48 and a plain copy of the note: both strike 60 at
// tick 0, the roll again at tick 24, and both end at tick 48, where 60 stops once.
TEST (Rolls, ARollAndAPlainCopyEndingTogetherStopTheirNoteOnce)
{
    for (const auto blockSize : blockSizes)
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        ProcessorHarness h;
        h.processor.setPattern (rollPattern ({ { { 0, 48, 0 }, 2 }, { { 0, 48, 0 }, 1 } }));

        const auto events = playSong (h, 20000, blockSize, { { 0, noteOn (1, 60, 100) } },
            [&] (juce::int64 at)
            { h.playAt ((double)at / beat); });

        const auto times = timesOf (events, 60);
        EXPECT_EQ (times.ons, (std::vector<juce::int64> { 0, 0, 6000 }));
        EXPECT_EQ (times.offs, (std::vector<juce::int64> { 6000, 12000 }));
    }
}

//==============================================================================
// A roll of four over ticks 24-48 (parts at 24, 30, 36 and 42), key 60; at sample 8192 (tick
// 32.77, inside part 1) swing or gate changes. Part 1 keeps its end; the parts still to come take
// the new values: a part the change left behind sounds at once, for its new length, and a part
// ends where the next one is struck.
TEST (Rolls, AChangeWhileARollSoundsMovesOnlyThePartsStillToCome)
{
    struct Case
    {
        const char* name;
        int swingBefore, gateBefore, swingAfter, gateAfter;
        std::vector<juce::int64> ons, offs;
    };

    const Case cases[] = {
        // Parts of 12 ticks: 24, 36, 48, 60; part 1 has sounded, part 2 comes at 48.
        { "gate 200 %", 50, 100, 50, 200, { 6000, 7500, 12000, 15000 }, { 7500, 9000, 15000, 18000 } },
        // Parts of 3 ticks: 24, 27, 30, 33; part 2 is left behind, part 3 comes at 33.
        { "gate 50 %", 50, 100, 50, 50, { 6000, 7500, 8192, 8250 }, { 7500, 8192, 8250, 9000 } },
        // At 75 % the parts lie at 36, 39, 42 and 45.
        { "swing 75 %", 50, 100, 75, 100, { 6000, 7500, 10500, 11250 }, { 7500, 9000, 11250, 12000 } },
        // Nothing has sounded at 75 %; straight, parts 0 and 1 are left behind and sound at once.
        { "straight again", 75, 100, 50, 100, { 8192, 8192, 9000, 10500 }, { 8192, 9000, 10500, 12000 } },
    };

    for (const auto& c : cases)
    {
        for (const auto blockSize : blockSizes)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", blocks of " << blockSize);
            ProcessorHarness h;
            h.processor.setPattern (rollPattern ({ { { 24, 48, 0 }, 4 } }));
            h.processor.setSwingGrid (Kestrova::SwingGrid::sixteenths);
            h.processor.setSwing (c.swingBefore);
            h.processor.setGate (c.gateBefore);

            const auto events = playSong (h, 20000, blockSize, { { 0, noteOn (1, 60, 100) } },
                [&] (juce::int64 at)
                {
                    if (at == 8192)
                    {
                        h.processor.setSwing (c.swingAfter);
                        h.processor.setGate (c.gateAfter);
                    }
                    h.playAt ((double)at / beat);
                });

            const auto times = timesOf (events, 60);
            EXPECT_EQ (times.ons, c.ons);
            EXPECT_EQ (times.offs, c.offs);
        }
    }
}
