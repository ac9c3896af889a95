// MIDI clock in and out: a clock master on the input drives the pattern while the host stands
// still, and the transport the pattern plays by goes out as clock, each message on its exact
// sample whatever the block size.
#include "ProcessorHarness.h"

#include "engine/MidiClockBytes.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace KestrovaTest;

namespace
{
// A message at its sample counted from the start of the run.
struct Timed
{
    juce::int64 sample;
    std::vector<juce::uint8> bytes;

    bool operator== (const Timed& other) const { return sample == other.sample && bytes == other.bytes; }
};

std::ostream& operator<< (std::ostream& os, const Timed& t)
{
    return os << t.sample << ":" << MidiEvent { 0, t.bytes };
}

Timed at (juce::int64 sample, std::vector<juce::uint8> bytes)
{
    return { sample, std::move (bytes) };
}
Timed clockAt (juce::int64 sample)
{
    return at (sample, { MidiClockBytes::clock });
}
Timed startAt (juce::int64 sample)
{
    return at (sample, { MidiClockBytes::start });
}
Timed continueAt (juce::int64 sample)
{
    return at (sample, { MidiClockBytes::continuePlaying });
}
Timed stopAt (juce::int64 sample)
{
    return at (sample, { MidiClockBytes::stop });
}
Timed songPositionAt (juce::int64 sample, int sixteenths)
{
    return at (sample, { MidiClockBytes::songPosition, (juce::uint8) (sixteenths & 0x7f), (juce::uint8) (sixteenths >> 7) });
}

bool isClockMessage (const Timed& t)
{
    return !t.bytes.empty() && MidiClockBytes::isClockMessage (t.bytes[0]);
}
bool isNoteOn (const Timed& t)
{
    return MidiEvent { 0, t.bytes }.isNoteOn();
}
bool isNoteOff (const Timed& t)
{
    return MidiEvent { 0, t.bytes }.isNoteOff();
}

template <typename Keep>
std::vector<Timed> only (const std::vector<Timed>& events, Keep keep)
{
    std::vector<Timed> kept;
    for (const auto& t : events)
        if (keep (t))
            kept.push_back (t);
    return kept;
}

std::vector<juce::int64> samplesOf (const std::vector<Timed>& events)
{
    std::vector<juce::int64> samples;
    for (const auto& t : events)
        samples.push_back (t.sample);
    return samples;
}

// Plays the run in blocks of blockSize until the given sample, with the input at samples of the
// run; hostAt, when given, sets the host's transport before each block from the block's start.
// A blockSize of 0 plays blocks of 1 to 3000 samples at random, the same ones every run.
std::vector<Timed> run (ProcessorHarness& h, juce::int64 until, int blockSize, const std::vector<Timed>& input,
    const std::function<void (juce::int64)>& hostAt = {}, const std::map<juce::int64, std::function<void()>>& changes = {})
{
    std::mt19937 random (2027);
    std::uniform_int_distribution<int> randomSize (1, 3000);

    std::vector<Timed> out;
    for (juce::int64 start = 0; start < until;)
    {
        const auto size = static_cast<int> (std::min<juce::int64> (blockSize > 0 ? blockSize : randomSize (random), until - start));

        for (const auto& [sample, change] : changes)
            if (sample >= start && sample < start + size)
                change();

        std::vector<MidiEvent> blockInput;
        for (const auto& t : input)
            if (t.sample >= start && t.sample < start + size)
                blockInput.push_back ({ (int)(t.sample - start), t.bytes });

        if (hostAt)
            hostAt (start);

        for (auto& e : h.runBlock (size, blockInput))
            out.push_back ({ start + e.offset, e.bytes });

        start += size;
    }
    return out;
}

// The factory preset "up": sixteenths on rows 0 to 3, each 21 of its 24 ticks long.
const std::vector<Note> up { { 0, 21, 0, 0.9 }, { 24, 45, 1, 0.75 }, { 48, 69, 2, 0.75 }, { 72, 93, 3, 0.75 } };

// A processor that plays "up" over C4, E4, G4 and stays silent while the host stands still.
void setUp (ProcessorHarness& h)
{
    h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
    h.setPattern (up, 96);
    h.holdKeys ({ 60, 64, 67 });
    h.stop();
}

// A master's clocks from the given samples, Start on the first (and clocks before it, if asked).
std::vector<Timed> masterFrom (const std::vector<juce::int64>& clocks, size_t startIndex = 0)
{
    std::vector<Timed> input;
    for (size_t i = 0; i < clocks.size(); ++i)
    {
        if (i == startIndex)
            input.push_back (startAt (clocks[i]));
        input.push_back (clockAt (clocks[i]));
    }
    return input;
}

std::vector<juce::int64> steadyClocks (juce::int64 first, juce::int64 interval, int count)
{
    std::vector<juce::int64> clocks;
    for (int i = 0; i < count; ++i)
        clocks.push_back (first + i * interval);
    return clocks;
}

// The samples where "up" starts and ends its steps when clock k of the run is at clocks[k + first]:
// a step starts on its clock, and ends a quarter of a clock interval (the one before) after the
// clock before its next step's. A tempo of a whole number of samples a clock is not always one
// that a double holds, so an end that falls on a sample exactly may come one sample later.
struct Expected
{
    std::vector<juce::int64> ons, offs;
    std::vector<bool> offMayBeLater;
};

Expected upOnClocks (const std::vector<juce::int64>& clocks, size_t first)
{
    Expected expected;
    for (size_t k = first; k + 6 < clocks.size(); k += 6)
    {
        expected.ons.push_back (clocks[k]);
        const auto interval = clocks[k + 5] - clocks[k + 4];
        const auto off = clocks[k + 5] + (interval + 3) / 4;
        expected.offs.push_back (std::min (clocks[k + 6], off));
        expected.offMayBeLater.push_back (interval % 4 == 0 && 120000 % interval != 0 && off < clocks[k + 6]);
    }
    return expected;
}

const int blockSizes[] { 1, 512, 8192, 0 };
} // namespace

//==============================================================================
struct FollowCase
{
    const char* name;
    std::vector<juce::int64> clocks;
    size_t startAt; // the clock that Start comes with; those before only give the tempo
};

TEST (MidiClock, FollowedClockPlacesEveryStepOnItsClockAtAnyBlockSize)
{
    std::mt19937 random (27);
    auto jittered = [&random]
    {
        std::vector<juce::int64> clocks;
        std::uniform_int_distribution<int> jitter (-30, 30);
        for (int i = 0; i < 24 * 8; ++i)
            clocks.push_back (4000 + i * 1000 + (i % 24 == 0 ? 0 : jitter (random)));
        return clocks;
    };
    auto speedingUp = []
    {
        // 120 bpm, then 150 and on to 200: each interval shorter than the last one foretold.
        std::vector<juce::int64> clocks { 0 };
        for (int i = 1; i < 24 * 8; ++i)
            clocks.push_back (clocks.back() + (i < 48 ? 1000 : std::max<juce::int64> (600, 800 - (i - 48) * 4)));
        return clocks;
    };
    auto slowingDown = []
    {
        std::vector<juce::int64> clocks { 0 };
        for (int i = 1; i < 24 * 8; ++i)
            clocks.push_back (clocks.back() + (i < 48 ? 1000 : std::min<juce::int64> (1500, 1000 + (i - 48) * 7)));
        return clocks;
    };
    auto at44k = []
    {
        // 120 bpm at 44.1 kHz: 918.75 samples a clock, rounded to the sample.
        std::vector<juce::int64> clocks;
        for (int i = 0; i < 24 * 8; ++i)
            clocks.push_back ((juce::int64)std::llround (i * 918.75));
        return clocks;
    };

    const std::vector<FollowCase> cases {
        { "120 bpm, clocks every 1000 samples, Start on the first", steadyClocks (0, 1000, 24 * 8), 0 },
        { "clocks running before Start", steadyClocks (300, 1000, 24 * 9), 24 },
        { "jittery clocks", jittered(), 0 },
        { "a master that speeds up", speedingUp(), 0 },
        { "a master that slows down", slowingDown(), 0 },
        { "120 bpm at 44.1 kHz", at44k(), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = upOnClocks (c.clocks, c.startAt);

        for (const auto blockSize : blockSizes)
        {
            SCOPED_TRACE (blockSize);
            ProcessorHarness h (std::string (c.name).find ("44.1") != std::string::npos ? 44100.0 : 48000.0);
            setUp (h);
            h.processor.setFollowMidiClock (true);

            const auto out = run (h, c.clocks.back() + 1, blockSize, masterFrom (c.clocks, c.startAt));

            const auto ons = only (out, isNoteOn);
            const auto offs = only (out, isNoteOff);
            ASSERT_GE (ons.size(), expected.ons.size());
            ASSERT_GE (offs.size(), expected.offs.size());
            for (size_t i = 0; i < expected.ons.size(); ++i)
                EXPECT_EQ (ons[i].sample, expected.ons[i]) << "step " << i;
            for (size_t i = 0; i < expected.offs.size(); ++i)
            {
                EXPECT_GE (offs[i].sample, expected.offs[i]) << "step " << i;
                EXPECT_LE (offs[i].sample, expected.offs[i] + (expected.offMayBeLater[i] ? 1 : 0)) << "step " << i;
            }

            // The steps play the held keys upwards, C5 on row 3.
            const int notes[] { 60, 64, 67, 72 };
            for (size_t i = 0; i < ons.size(); ++i)
                EXPECT_EQ (ons[i].bytes[1], notes[i % 4]) << "step " << i;

            // The clock passes on to the instrument as it came.
            EXPECT_EQ (only (out, isClockMessage), only (masterFrom (c.clocks, c.startAt), isClockMessage));
        }
    }
}

TEST (MidiClock, AClockInABlockOfNoSamplesPlacesTheBlocksAfterIt)
{
    // Blocks of 1000 samples, each after one of none that brings its clock.
    ProcessorHarness h;
    setUp (h);
    h.processor.setFollowMidiClock (true);

    std::vector<Timed> ons;
    for (juce::int64 start = 0; start < 30000; start += 1000)
    {
        std::vector<MidiEvent> clock;
        if (start == 0)
            clock.push_back ({ 0, { MidiClockBytes::start } });
        clock.push_back ({ 0, { MidiClockBytes::clock } });
        h.runBlock (0, clock);
        for (const auto& e : h.runBlock (1000))
            if (e.isNoteOn())
                ons.push_back (at (start + e.offset, { (juce::uint8)e.note() }));
    }

    EXPECT_EQ (ons, (std::vector<Timed> { at (0, { 60 }), at (6000, { 64 }), at (12000, { 67 }), at (18000, { 72 }), at (24000, { 60 }) }));
}

TEST (MidiClock, StopContinueAndSongPositionDriveThePatternAsATransport)
{
    for (const auto blockSize : blockSizes)
    {
        SCOPED_TRACE (blockSize);
        ProcessorHarness h;
        setUp (h);
        h.processor.setFollowMidiClock (true);

        // Start, two steps, Stop at 13000 (the master's clock runs on), Song Position Pointer to
        // the second beat's third sixteenth and Continue, whose first clock is at 40000.
        auto input = masterFrom (steadyClocks (0, 1000, 60), 0);
        input.erase (std::remove_if (input.begin(), input.end(), [] (const Timed& t)
                         { return t.sample >= 13000; }),
            input.end());
        input.push_back (stopAt (13000));
        for (juce::int64 s = 13000; s < 40000; s += 1000)
            input.push_back (clockAt (s));
        input.push_back (songPositionAt (30000, 6));
        input.push_back (continueAt (39500));
        for (juce::int64 s = 40000; s <= 60000; s += 1000)
            input.push_back (clockAt (s));

        const auto out = run (h, 60001, blockSize, input);

        // Until the stop: steps at 0, 6000, 12000; the third sounds until the stop ends it.
        // After Continue: the sixteenth at 6 (row 2), 7 (row 3), then the loop's start.
        const std::vector<Timed> expected {
            at (0, { 0x90, 60 }),
            at (5250, { 0x80, 60 }),
            at (6000, { 0x90, 64 }),
            at (11250, { 0x80, 64 }),
            at (12000, { 0x90, 67 }),
            at (13000, { 0x80, 67 }),
            at (40000, { 0x90, 67 }),
            at (45250, { 0x80, 67 }),
            at (46000, { 0x90, 72 }),
            at (51250, { 0x80, 72 }),
            at (52000, { 0x90, 60 }),
            at (57250, { 0x80, 60 }),
            at (58000, { 0x90, 64 }),
        };
        std::vector<Timed> notes;
        for (const auto& t : only (out, [] (const Timed& t)
                 { return !isClockMessage (t); }))
            notes.push_back (at (t.sample, { (juce::uint8) (t.bytes[0] & 0xf0), t.bytes[1] }));
        EXPECT_EQ (notes, expected);
    }
}

TEST (MidiClock, AStartOrSongPositionWhileRunningPlacesThePatternAtTheNextClock)
{
    // Half a clock before the jump, when no note of the pattern sounds.
    struct Case
    {
        const char* name;
        Timed locate;
        std::vector<Timed> expected; // note-ons: sample and note
    };
    const Case cases[] {
        { "Start", startAt (11500),
            { at (0, { 60 }), at (6000, { 64 }), at (12000, { 60 }), at (18000, { 64 }), at (24000, { 67 }), at (30000, { 72 }), at (36000, { 60 }), at (42000, { 64 }) } },
        { "Song Position Pointer to the third sixteenth", songPositionAt (23500, 2),
            { at (0, { 60 }), at (6000, { 64 }), at (12000, { 67 }), at (18000, { 72 }), at (24000, { 67 }), at (30000, { 72 }), at (36000, { 60 }), at (42000, { 64 }) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto blockSize : blockSizes)
        {
            SCOPED_TRACE (blockSize);
            ProcessorHarness h;
            setUp (h);
            h.processor.setFollowMidiClock (true);

            auto input = masterFrom (steadyClocks (0, 1000, 46), 0);
            input.push_back (c.locate);

            std::vector<Timed> played;
            for (const auto& t : only (run (h, 45000, blockSize, input), isNoteOn))
                played.push_back (at (t.sample, { t.bytes[1] }));
            EXPECT_EQ (played, c.expected);
        }
    }
}

TEST (MidiClock, TheHostsTransportLeadsWhileItPlays)
{
    for (const auto blockSize : blockSizes)
    {
        SCOPED_TRACE (blockSize);
        ProcessorHarness h;
        setUp (h);
        h.processor.setFollowMidiClock (true);

        // A master at twice the host's tempo, started a quarter beat late.
        const auto out = run (h, 24000, blockSize, masterFrom (steadyClocks (6000, 500, 36), 0),
            [&h] (juce::int64 start)
            { h.playAt (start / 24000.0); });
        EXPECT_EQ (samplesOf (only (out, isNoteOn)), (std::vector<juce::int64> { 0, 6000, 12000, 18000 }));
    }
}

TEST (MidiClock, FollowingOffIgnoresTheClock)
{
    ProcessorHarness h;
    setUp (h);
    const auto out = run (h, 30000, 512, masterFrom (steadyClocks (0, 1000, 30), 0));
    EXPECT_TRUE (only (out, isNoteOn).empty());
    EXPECT_EQ (only (out, isClockMessage).size(), 31u);
}

//==============================================================================
struct SendCase
{
    const char* name;
    std::function<void (ProcessorHarness&)> setUp;
    juce::int64 until;
    std::function<void (ProcessorHarness&, juce::int64)> hostAt;
    juce::int64 keysAt; // where C4, E4, G4 go down
    std::vector<Timed> input;
    std::vector<Timed> expected; // the clock messages sent
    bool changesOnABlockStart = false; // the host stops or jumps where blocks of 1, 512 and 8192 start
};

std::vector<Timed> clocksFrom (juce::int64 first, juce::int64 interval, juce::int64 until)
{
    std::vector<Timed> clocks;
    for (auto s = first; s < until; s += interval)
        clocks.push_back (clockAt (s));
    return clocks;
}

std::vector<Timed> joined (std::initializer_list<std::vector<Timed>> parts)
{
    std::vector<Timed> all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

TEST (MidiClock, SentClockMarksEveryTwentyFourthOfABeatOnItsSample)
{
    auto hostPlaysFrom = [] (double ppq, juce::int64 stopAt = -1)
    {
        return [ppq, stopAt] (ProcessorHarness& h, juce::int64 start)
        {
            h.playAt (ppq + start / 24000.0);
            if (stopAt >= 0 && start >= stopAt)
                h.stop();
        };
    };

    const std::vector<SendCase> cases {
        { "the host plays from the song's start and stops", {}, 40000, hostPlaysFrom (0.0, 32768), 0, {},
            joined ({ { startAt (0) }, clocksFrom (0, 1000, 32768), { stopAt (32768) } }), true },
        { "the host starts at the second beat", {}, 30000, hostPlaysFrom (1.0), 0, {},
            joined ({ { songPositionAt (0, 4), continueAt (0) }, clocksFrom (0, 1000, 30000) }) },
        // 2.1 beats is 50.4 clocks: the song position waits for the sixteenth at 54 clocks.
        { "the host starts between sixteenths", {}, 30000, hostPlaysFrom (2.1), 0, {},
            joined ({ { songPositionAt (0, 9), continueAt (0) }, clocksFrom (3600, 1000, 30000) }) },
        { "the host jumps", {}, 49152,
            [] (ProcessorHarness& h, juce::int64 start)
            { h.playAt (start < 16384 ? start / 24000.0 : 8.0 + (start - 16384) / 24000.0); },
            0, {}, joined ({ { startAt (0) }, clocksFrom (0, 1000, 16384), { stopAt (16384), songPositionAt (16384, 32), continueAt (16384) }, clocksFrom (16384, 1000, 49152) }), true },
        { "the own clock runs from the first key to the last", [] (ProcessorHarness& h)
            { h.processor.setNonPlayingModeOverride (NonPlayingMode::PATTERN); },
            50000, {}, 8192, { at (36864, { 0x80, 60, 0 }), at (36864, { 0x80, 64, 0 }), at (36864, { 0x80, 67, 0 }) },
            joined ({ { startAt (8192) }, clocksFrom (8192, 1000, 36864), { stopAt (36864) } }) },
        { "a clock on the input that is not followed is not passed on", {}, 12001, {}, 0, joined ({ { startAt (0) }, clocksFrom (0, 1000, 12001), { stopAt (12000) } }), {} },
        { "a followed clock goes out as it came, in place of the input's", [] (ProcessorHarness& h)
            { h.processor.setFollowMidiClock (true); },
            30001, {}, 0, joined ({ { startAt (0) }, clocksFrom (0, 1000, 12000), clocksFrom (12000, 1100, 30001) }),
            joined ({ { startAt (0) }, clocksFrom (0, 1000, 12000), clocksFrom (12000, 1100, 30001) }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto blockSize : blockSizes)
        {
            if (c.changesOnABlockStart && blockSize == 0)
                continue;

            SCOPED_TRACE (blockSize);
            ProcessorHarness h;
            h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
            h.setPattern (up, 96);
            h.stop();
            h.processor.setSendMidiClock (true);
            if (c.setUp)
                c.setUp (h);

            auto input = c.input;
            for (int note : { 67, 64, 60 })
                input.insert (input.begin(), at (c.keysAt, { 0x90, (juce::uint8)note, 100 }));

            const auto out = run (h, c.until, blockSize, input, c.hostAt ? [&] (juce::int64 s)
                    { c.hostAt (h, s); }
                                                                         : std::function<void (juce::int64)> {});
            EXPECT_EQ (only (out, isClockMessage), c.expected);

            // Each clock comes before the notes of its sample.
            for (size_t i = 1; i < out.size(); ++i)
                if (out[i].sample == out[i - 1].sample && isClockMessage (out[i]))
                    EXPECT_TRUE (isClockMessage (out[i - 1])) << out[i];
        }
    }
}

TEST (MidiClock, TurningSendingOffStopsTheClock)
{
    ProcessorHarness h;
    setUp (h);
    h.processor.setSendMidiClock (true);
    const auto out = run (h, 20000, 512, {}, [&h] (juce::int64 start)
        { h.playAt (start / 24000.0); },
        { { 10240, [&h]
            { h.processor.setSendMidiClock (false); } } });
    EXPECT_EQ (only (out, isClockMessage), joined ({ { startAt (0) }, clocksFrom (0, 1000, 10240), { stopAt (10240) } }));
}
