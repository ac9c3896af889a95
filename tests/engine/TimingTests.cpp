// Where the processor puts its notes: every event on the first sample at or after its exact time,
// with swing and gate applied, and held keys that change on their own sample within a block.
#include "ProcessorHarness.h"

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
    MidiEvent event;

    bool operator== (const Timed& other) const { return sample == other.sample && event.bytes == other.event.bytes; }
};

std::ostream& operator<< (std::ostream& os, const Timed& t) { return os << t.sample << ":" << t.event; }

Timed on (juce::int64 sample, int note) { return { sample, noteOn (1, note, 100) }; }
Timed off (juce::int64 sample, int note) { return { sample, noteOff (1, note) } ; }

// Plays the transport from ppq 0 at 120 bpm and 48 kHz (24000 samples a beat) in blocks whose
// sizes come from nextSize, with input at samples of the run, until the given sample.
template <typename NextSize>
std::vector<Timed> play (ProcessorHarness& h, juce::int64 until, NextSize nextSize, const std::vector<Timed>& input = {},
                         const std::map<juce::int64, std::function<void()>>& changes = {})
{
    std::vector<Timed> out;
    for (juce::int64 start = 0; start < until;)
    {
        const auto size = static_cast<int> (std::min<juce::int64> (nextSize(), until - start));

        for (const auto& [at, change] : changes)
            if (at >= start && at < start + size)
                change();

        std::vector<MidiEvent> blockInput;
        for (const auto& t : input)
            if (t.sample >= start && t.sample < start + size)
                blockInput.push_back ({ (int) (t.sample - start), t.event.bytes });

        h.playAt (static_cast<double> (start) / 24000.0);
        for (auto& e : h.runBlock (size, blockInput))
            out.push_back ({ start + e.offset, { 0, e.bytes } });

        start += size;
    }
    return out;
}

std::vector<Timed> playInBlocksOf (ProcessorHarness& h, juce::int64 until, int blockSize, const std::vector<Timed>& input = {},
                                   const std::map<juce::int64, std::function<void()>>& changes = {})
{
    return play (h, until, [blockSize] { return blockSize; }, input, changes);
}

std::vector<Timed> onsOf (const std::vector<Timed>& events)
{
    std::vector<Timed> ons;
    for (const auto& t : events)
        if (t.event.isNoteOn())
            ons.push_back (t);
    return ons;
}

// Four sixteenths over the keys 60, 64, 67 and 60 again.
const std::vector<Note> sixteenths { { 0, 24, 0 }, { 24, 48, 1 }, { 48, 72, 2 }, { 72, 96, 0 } };
} // namespace

//==============================================================================
struct GrooveCase
{
    const char* name;
    int swing;
    Kestrova::SwingGrid grid;
    int gate;
    std::vector<Timed> firstBeat;
};

// One beat at 250 samples a tick. With 1/16 swing the off-beat sixteenth (tick 24) moves to
// 2 s 24; with 1/8 swing the steps are 48 ticks. Gate 150 holds the notes half as long again,
// up to the next note of the row (tick 72 for row 0) and the loop end.
TEST (Timing, SwingAndGateAtPointsOfTheirDefinitions)
{
    using G = Kestrova::SwingGrid;
    const std::vector<GrooveCase> cases {
        { "straight", 50, G::sixteenths, 100,
          { on (0, 60), off (6000, 60), on (6000, 64), off (12000, 64), on (12000, 67), off (18000, 67), on (18000, 60) } },
        { "60 % on sixteenths", 60, G::sixteenths, 100,
          { on (0, 60), off (7200, 60), on (7200, 64), off (12000, 64), on (12000, 67), off (19200, 67), on (19200, 60) } },
        { "75 % on eighths", 75, G::eighths, 100,
          { on (0, 60), off (9000, 60), on (9000, 64), off (18000, 64), on (18000, 67), off (21000, 67), on (21000, 60) } },
        { "gate 50", 50, G::sixteenths, 50,
          { on (0, 60), off (3000, 60), on (6000, 64), off (9000, 64), on (12000, 67), off (15000, 67), on (18000, 60), off (21000, 60) } },
        { "gate 150", 50, G::sixteenths, 150,
          { on (0, 60), on (6000, 64), off (9000, 60), on (12000, 67), off (15000, 64), on (18000, 60), off (21000, 67) } },
        { "gate 200 stops at the next note of the row", 50, G::sixteenths, 200,
          { on (0, 60), on (6000, 64), off (12000, 60), on (12000, 67), off (18000, 64), on (18000, 60) } },
        { "60 % swing with gate 50", 60, G::sixteenths, 50,
          { on (0, 60), off (3600, 60), on (7200, 64), off (9600, 64), on (12000, 67), off (15600, 67), on (19200, 60), off (21600, 60) } },
    };

    for (const auto& c : cases)
    {
        for (const int blockSize : { 1, 7, 512, 8192 })
        {
            SCOPED_TRACE (testing::Message() << c.name << ", blocks of " << blockSize);
            ProcessorHarness h;
            h.setPattern (sixteenths);
            h.processor.setSwing (c.swing);
            h.processor.setSwingGrid (c.grid);
            h.processor.setGate (c.gate);
            h.holdKeys ({ 60, 64, 67 });

            EXPECT_EQ (playInBlocksOf (h, 24000, blockSize), c.firstBeat);
        }
    }
}

// A change reaches the notes struck from the block that delivers it on; a note already sounding
// keeps the end it was struck with, and every note gets its note-off.
TEST (Timing, AutomationMovesLaterNotesAndSoundingOnesStillEnd)
{
    ProcessorHarness h;
    h.setPattern ({ { 0, 48, 0 } });
    h.holdKeys ({ 60 });

    const std::map<juce::int64, std::function<void()>> changes {
        { 512, [&] { h.processor.setGate (10); } },        // the first note sounds: its end stays at tick 48
        { 24000 + 512, [&] { h.processor.setGate (200); } }, // the second note, 4.8 ticks long, has ended
        { 24000 + 6144, [&] { h.processor.setSwing (75); h.processor.setSwingGrid (Kestrova::SwingGrid::eighths); } },
    };

    const auto out = playInBlocksOf (h, 4 * 24000, 512, {}, changes);
    EXPECT_EQ (out, (std::vector<Timed> { on (0, 60), off (12000, 60),
                                          on (24000, 60), off (24000 + 1200, 60),
                                          // Gate 200 holds the note to the loop end; swing 75 on eighths
                                          // moves nothing at time 0 and ends at the pass start.
                                          on (48000, 60), off (72000, 60), on (72000, 60) }));
}

// Keys change on their own sample inside a block: the pattern's events before it play the old
// keys, those at or after it the new ones, at any block size.
TEST (Timing, HeldKeysChangeOnTheirOwnSample)
{
    const std::vector<Timed> input { on (0, 60), off (4500, 60), on (4500, 67), on (6000, 64), off (6000, 67) };

    std::optional<std::vector<Timed>> first;
    for (const int blockSize : { 8192, 4096, 500, 64, 1 })
    {
        SCOPED_TRACE (blockSize);
        ProcessorHarness h;
        h.setPattern ({ { 0, 12, 0 }, { 12, 24, 0 }, { 24, 36, 0 }, { 36, 48, 0 } });

        auto out = playInBlocksOf (h, 12000, blockSize, input);
        if (! first.has_value())
            first = out;
        EXPECT_EQ (out, *first);
    }

    // A sixteenth's worth of row 0: 60 until the key change at 4500, then 67, which goes up at
    // 6000 where 64 goes down: the event at 6000 plays 64.
    EXPECT_EQ (*first, (std::vector<Timed> { on (0, 60), off (3000, 60), on (3000, 60), off (6000, 60), on (6000, 64), off (9000, 64), on (9000, 64) }));
}

// Blocks of random sizes give the same stream as any fixed size, swing and gate included.
TEST (Timing, RandomBlockSizesGiveTheSameStream)
{
    auto setUp = [] (ProcessorHarness& h)
    {
        h.setPattern ({ { 0, 7, 0 }, { 5, 30, 1 }, { 31, 40, 2 }, { 47, 90, 0 }, { 61, 62, 3 } }, 96);
        h.processor.setSwing (57);
        h.processor.setGate (130);
        h.holdKeys ({ 60, 64, 67 });
    };

    ProcessorHarness fixed;
    setUp (fixed);
    const auto expected = playInBlocksOf (fixed, 10 * 24000, 512);
    ASSERT_GT (expected.size(), 60u);

    for (const unsigned seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE (seed);
        std::mt19937 random (seed);
        std::uniform_int_distribution<int> sizes (0, 3000);

        ProcessorHarness h;
        setUp (h);
        EXPECT_EQ (play (h, 10 * 24000, [&] { return sizes (random); }), expected);
    }
}

// A host that says it plays but reports the same position block after block (stalled, or a play
// head that never moves) hears the block's notes once, not in every block; when it moves on from
// there, the notes follow as if it had never stood.
TEST (Timing, ATransportThatStandsStillPlaysNothingNew)
{
    ProcessorHarness h;
    h.setPattern ({ { 0, 24, 0 }, { 2, 30, 1 } });
    h.holdKeys ({ 60, 64 });

    h.playAt (0.0);
    EXPECT_EQ (h.runBlock (512), (std::vector<MidiEvent> { noteOn (1, 60, 100, 0), noteOn (1, 64, 100, 500) }));

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (h.runBlock (512).empty()) << i;

    h.playAt (512.0 / 24000.0);
    EXPECT_TRUE (h.runBlock (5488).empty());
    h.playAt (6000.0 / 24000.0);
    EXPECT_EQ (h.runBlock (512), (std::vector<MidiEvent> { noteOff (1, 60, 0) }));
}

// A host that counts its samples exactly but rounds its beat position (Ardour's VST3 positions
// come in 1/1920 beats, up to 6 samples off at 120 bpm) rolls on from its start: the notes land
// on their exact samples, none is played twice or lost at a block edge. Without the sample count
// a position off by more than half a sample is a jump.
TEST (Timing, ASampleCountingHostThatRoundsItsBeatsRollsOn)
{
    for (const bool countsSamples : { true, false })
    {
        SCOPED_TRACE (countsSamples ? "counts samples" : "beats only");
        ProcessorHarness h;
        h.setPattern (sixteenths);
        h.holdKeys ({ 60, 64, 67 });
        h.playHead.hasTimeInSamples = countsSamples;

        std::vector<Timed> out;
        for (juce::int64 start = 0; start < 4 * 24000; start += 512)
        {
            h.playHead.timeInSamples = start;
            h.playAt (std::round (static_cast<double> (start) / 24000.0 * 1920.0) / 1920.0);
            for (auto& e : h.runBlock (512))
                if (e.isNoteOn())
                    out.push_back ({ start + e.offset, { 0, e.bytes } });
        }

        std::vector<Timed> exact;
        for (juce::int64 step = 0; step <= 16; ++step) // the last block reaches past sample 96000
            exact.push_back (on (step * 6000, std::array<int, 4> { 60, 64, 67, 60 }[(size_t) (step % 4)]));

        if (countsSamples)
            EXPECT_EQ (out, exact);
        else
            EXPECT_NE (out, exact);
    }
}

// The host changes tempo between two blocks and rolls on. An event due in the last sample of the
// first block's stretch lies before the new block's start in the new tempo's counting: it plays
// once, never twice nor not at all. A one-tick loop strikes its note anew at every tick; at
// 117 bpm tick 1 is due 256.41 samples in.
TEST (Timing, ATempoChangeBetweenBlocksPlaysEveryEventOnce)
{
    struct Case
    {
        const char* name;
        double newBpm;
        int boundary; // the first block's length
        std::vector<juce::int64> strikes;
    };

    const Case cases[] = {
        // 60 bpm from tick 1.0023 on: tick 2 is 498.9 samples later.
        { "slower: due in the gap, it sounds on the new block's first sample", 60.0, 257, { 0, 257, 257 + 499 } },
        { "slower, played in the first block", 60.0, 258, { 0, 257, 258 + 497 } },
        // 234 bpm from tick 1.0062 on: tick 2 is 127.4 samples later.
        { "faster: played in the first block, not again in the second", 234.0, 258, { 0, 257, 258 + 128 } },
        { "faster, due in the gap", 234.0, 257, { 0, 257, 257 + 128 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        h.setPattern ({ { 0, 1, 0 } }, 1);
        h.holdKeys ({ 64 });
        h.playHead.bpm = 117.0;

        std::vector<juce::int64> strikes;
        h.playAt (0.0);
        for (const auto& e : onlyNoteOns (h.runBlock (c.boundary)))
            strikes.push_back (e.offset);

        h.playAt (c.boundary * 117.0 / 60.0 / 48000.0);
        h.playHead.bpm = c.newBpm;
        for (const auto& e : onlyNoteOns (h.runBlock (c.strikes.back() - c.boundary + 1)))
            strikes.push_back (c.boundary + e.offset);

        EXPECT_EQ (strikes, c.strikes);
    }
}

//==============================================================================
// A ratcheted note plays as equal parts of its gated length, the first on its start, on exact
// samples at every block size.
TEST (Timing, RatchetsSplitTheGatedNoteIntoEqualParts)
{
    struct Case
    {
        const char* name;
        int ratchet, gate, swing;
        std::vector<Timed> expected;
    };

    const Case cases[] = {
        { "four parts of a sixteenth", 4, 100, 50,
          { on (0, 60), off (1500, 60), on (1500, 60), off (3000, 60), on (3000, 60), off (4500, 60), on (4500, 60), off (6000, 60) } },
        { "three parts of half a sixteenth", 3, 50, 50,
          { on (0, 60), off (1000, 60), on (1000, 60), off (2000, 60), on (2000, 60), off (3000, 60) } },
        // 60 % swing stretches the first sixteenth of each pair by 1.2: a 16-tick note's parts end
        // at 9.6 and 19.2 ticks.
        { "two parts, swung", 2, 100, 60,
          { on (0, 60), off (2400, 60), on (2400, 60), off (4800, 60) } },
    };

    for (const auto& c : cases)
    {
        for (const int blockSize : { 1, 7, 512, 8192 })
        {
            SCOPED_TRACE (testing::Message() << c.name << ", blocks of " << blockSize);
            ProcessorHarness h;
            auto pattern = makePattern ({ { 0, c.swing == 50 ? 24 : 16, 0 } });
            pattern.notes[0].data.ratchet = c.ratchet;
            h.processor.setPattern (pattern);
            h.processor.setGate (c.gate);
            h.processor.setSwing (c.swing);
            h.holdKeys ({ 60 });

            EXPECT_EQ (playInBlocksOf (h, 24000, blockSize), c.expected);
        }
    }
}

// Chance picks the passes a note plays in from the seed, the note and the pass's start: the same
// at every block size and in every run, about as often as the chance says, and another seed
// picks other passes.
TEST (Timing, ChancePicksPassesBySongPosition)
{
    auto strikes = [] (double chance, juce::uint32 seed, int blockSize)
    {
        ProcessorHarness h;
        auto pattern = makePattern ({ { 0, 12, 0 }, { 48, 60, 1 } });
        pattern.notes[0].data.chance = chance;
        pattern.notes[0].data.ratchet = 2;
        pattern.seed = seed;
        h.processor.setPattern (pattern);
        h.holdKeys ({ 60, 64 });

        std::vector<juce::int64> passes;
        int alwaysPlaying = 0;
        for (const auto& t : playInBlocksOf (h, 200 * 24000, blockSize))
        {
            if (t.event.isNoteOn() && t.event.note() == 60 && t.sample % 24000 == 0)
                passes.push_back (t.sample / 24000);
            alwaysPlaying += t.event.isNoteOn() && t.event.note() == 64 ? 1 : 0;
        }

        EXPECT_EQ (alwaysPlaying, 200);
        return passes;
    };

    const auto half = strikes (0.5, 7, 512);
    EXPECT_GT (half.size(), 70u);
    EXPECT_LT (half.size(), 130u);
    EXPECT_EQ (strikes (0.5, 7, 4096), half);
    EXPECT_EQ (strikes (0.5, 7, 333), half);
    EXPECT_NE (strikes (0.5, 8, 512), half);

    EXPECT_TRUE (strikes (0.0, 7, 512).empty());
    EXPECT_EQ (strikes (1.0, 7, 512).size(), 200u);
    EXPECT_LT (strikes (0.1, 7, 512).size(), 40u);
}

//==============================================================================
// A chord latched while the host is stopped plays when the transport starts; latch switched off
// lets go of every latched note no key holds, and what sounds still ends.
TEST (Timing, ALatchedChordPlaysAndLetsGoWhenLatchGoesOff)
{
    ProcessorHarness h;
    h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
    h.processor.setLatchMode (Kestrova::LatchMode::latch);
    h.setPattern (sixteenths);

    h.stop();
    h.holdKeys ({ 60, 64, 67 });
    EXPECT_TRUE (h.runBlock (512).empty());
    h.releaseKeys ({ 60, 64, 67 });
    EXPECT_TRUE (h.runBlock (512).empty());

    EXPECT_EQ (onsOf (playInBlocksOf (h, 24000, 512)), (std::vector<Timed> { on (0, 60), on (6000, 64), on (12000, 67), on (18000, 60) }));

    h.processor.setLatchMode (Kestrova::LatchMode::off);
    h.playAt (1.0);
    const auto after = h.runBlock (8192);
    EXPECT_TRUE (onlyNoteOns (after).empty());
    EXPECT_EQ (after, (std::vector<MidiEvent> { noteOff (1, 60, 0) })); // the last step ends at the pass start
}

// With the pedal holding keys, released keys stay in the chord until it lets go, and the pedal
// never reaches the instrument; passing through, it does, and keys go when they go.
TEST (Timing, TheSustainPedalHoldsKeysOrPassesThrough)
{
    for (const bool holds : { true, false })
    {
        SCOPED_TRACE (holds ? "holds keys" : "passes through");
        ProcessorHarness h;
        h.processor.setSustainHoldsKeys (holds);
        h.setPattern (sixteenths);

        const std::vector<Timed> input { on (0, 60), { 10, controller (1, 64, 127) }, off (100, 60), on (200, 64), off (300, 64),
                                         { 20000, controller (1, 64, 0) } };
        const auto out = playInBlocksOf (h, 24000, 512, input);

        int pedalMessages = 0;
        std::vector<int> notes;
        for (const auto& t : out)
        {
            pedalMessages += t.event.kind() == 0xb0 ? 1 : 0;
            if (t.event.isNoteOn())
                notes.push_back (t.event.note());
        }

        EXPECT_EQ (pedalMessages, holds ? 0 : 2);
        // Held: 60 and 64 give the figure's rows 0, 1, 2 (wrapped an octave up: 72) and 0; released
        // at once, only the first step sounds, over 60 alone.
        EXPECT_EQ (notes, holds ? (std::vector<int> { 60, 64, 72, 60 }) : (std::vector<int> { 60 }));
    }
}

// A key passed through while stopped, then released after the input channel changed, passes its
// note-off as another channel's message; the mark goes with it, so when the channel is back, the
// next release of that key is not passed on as a note-off the instrument never had.
TEST (Timing, APassedThroughKeysMarkGoesWithItsNoteOffOnAnyChannel)
{
    ProcessorHarness h;
    h.processor.setNonPlayingModeOverride (NonPlayingMode::PASSTHROUGH);
    h.processor.setInputMidiChannel (1);
    h.stop();

    EXPECT_EQ (h.runBlock (512, { noteOn (1, 60, 100) }), (std::vector<MidiEvent> { noteOn (1, 60, 100) }));
    h.processor.setInputMidiChannel (2);
    EXPECT_EQ (h.runBlock (512, { noteOff (1, 60) }), (std::vector<MidiEvent> { noteOff (1, 60) }));

    h.processor.setInputMidiChannel (1);
    h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
    h.runBlock (512);
    EXPECT_TRUE (h.runBlock (512, { noteOn (1, 60, 100), noteOff (1, 60, 10) }).empty());
}
