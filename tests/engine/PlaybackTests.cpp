#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

using namespace KestrovaTest;

namespace
{
std::vector<std::pair<juce::int64, MidiEvent>> asPairs (const std::vector<TickEvent>& events)
{
    std::vector<std::pair<juce::int64, MidiEvent>> result;
    for (const auto& e : events)
        result.emplace_back (e.tick, e.event);
    return result;
}

using TickList = std::vector<std::pair<juce::int64, MidiEvent>>;
} // namespace

//==============================================================================
// Timebase 96 at 120 bpm and 48 kHz: 250 samples per tick, so a 512-sample block covers 2.048
// ticks. An event sounds at the first sample at or after its exact time.
struct WindowCase
{
    const char* name;
    std::vector<Note> notes;
    std::optional<double> previousPpq; // a 512-sample block played first
    double ppq;
    std::vector<MidiEvent> expected;
    juce::int64 expectedEnd;
};

TEST (Playback, WindowArithmetic)
{
    const std::vector<WindowCase> cases {
        // Ticks 96 and 98 lie in the block, tick 99 (750 samples in) and tick 95 do not.
        { "ppq 1.0: ticks 96 and 98 at samples 0 and 500",
          { { 0, 24, 0 }, { 2, 24, 1 }, { 3, 24, 2 }, { 95, 96, 3 } },
          std::nullopt, 1.0,
          { noteOn (1, 60, 100, 0), noteOn (1, 64, 100, 500) }, 99 },
        // The second block goes on where the first ended (its position as a double is not
        // exact): tick 4 is sample 1000 of the run, 488 into the second block.
        { "a rolling block counts on from the one before",
          { { 4, 24, 0 } },
          0.0, 512.0 / 24000.0,
          { noteOn (1, 60, 100, 488) }, 5 },
        // A block that does not start where the one before ended is a jump: it starts counting at
        // its own position, and tick 96 lies 1.5 ticks after 94.5.
        { "after a jump tick 96 sounds 375 samples into the block",
          { { 0, 24, 0 } },
          91.5 / 96, 94.5 / 96,
          { noteOn (1, 60, 100, 375) }, 97 },
        { "the last tick of a pass and the next pass's first in one block",
          { { 0, 24, 0 }, { 95, 96, 1 } },
          91.5 / 96, 94.5 / 96,
          { noteOn (1, 64, 100, 125), noteOff (1, 64, 375), noteOn (1, 60, 100, 375) }, 97 },
        { "a far jump ahead plays on its exact sample",
          { { 0, 24, 0 } },
          0.5, 1.0e15,
          { noteOn (1, 60, 100, 0) }, (juce::int64) 96e15 + 3 },
        { "a window far before tick 0 plays nothing",
          { { 0, 1, 0 }, { 93, 94, 1 }, { 95, 96, 1 } },
          std::nullopt, -1.0, {}, -93 },
        { "a window that ends at tick 0 plays nothing",
          { { 0, 1, 0 }, { 93, 94, 1 }, { 95, 96, 1 } },
          std::nullopt, -2.5 / 96, {}, 0 },
        { "a window over tick 0 plays only from tick 0 on",
          { { 0, 1, 0 }, { 93, 94, 1 }, { 95, 96, 1 } },
          std::nullopt, -1.5 / 96, { noteOn (1, 60, 100, 375) }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        h.setPattern (c.notes);
        h.holdKeys ({ 60, 64 });

        if (c.previousPpq.has_value())
        {
            h.playAt (*c.previousPpq);
            EXPECT_TRUE (onlyNoteOns (h.runBlock (512)).empty());
        }

        h.playAt (c.ppq);
        EXPECT_EQ (h.runBlock (512), c.expected);
        EXPECT_EQ (h.processor.getLastPosition(), c.expectedEnd);
    }
}

//==============================================================================
// Over consecutive blocks an event plays exactly once per loop pass, on the same sample whatever the
// block size, also on the loop's last tick.
TEST (Playback, EveryPassPlaysEachEventOnceForAnyBlockSize)
{
    constexpr int passes = 24;
    constexpr int samplesPerBeat = 24000;

    for (const int blockSize : { 1, 7, 64, 500, 512, 2048, 4096, 8192 })
    {
        SCOPED_TRACE (blockSize);
        ProcessorHarness h;
        // Last tick, last twelfth of the beat, and the loop start.
        h.setPattern ({ { 95, 96, 0 }, { 89, 90, 1 }, { 0, 1, 2 } });
        h.holdKeys ({ 60, 64, 67 });

        std::map<int, std::vector<juce::int64>> noteOnSamples;
        std::map<int, int> soundingCount;

        for (juce::int64 start = 0; start < passes * samplesPerBeat; start += blockSize)
        {
            h.playAt (static_cast<double> (start) / samplesPerBeat);
            for (const auto& e : h.runBlock (blockSize))
            {
                if (e.isNoteOn())
                {
                    noteOnSamples[e.note()].push_back (start + e.offset);
                    EXPECT_EQ (++soundingCount[e.note()], 1) << "note " << e.note() << " struck twice";
                }
                else if (e.isNoteOff())
                {
                    --soundingCount[e.note()];
                }
            }
        }

        const auto end = h.processor.getLastPosition();
        const std::map<int, juce::int64> times { { 60, 95 }, { 64, 89 }, { 67, 0 } };

        for (const auto& [note, time] : times)
        {
            const auto expectedPasses = (end - time + 95) / 96; // passes p with 96 p + time < end
            ASSERT_EQ ((juce::int64) noteOnSamples[note].size(), expectedPasses) << "note " << note;

            // One strike per pass, each on the exact sample of its tick.
            for (size_t i = 0; i < noteOnSamples[note].size(); ++i)
                EXPECT_EQ (noteOnSamples[note][i], (juce::int64) i * samplesPerBeat + time * 250) << "note " << note;
        }
    }
}

//==============================================================================
// With a loop reset, passes restart at every multiple of the reset length, and the pass that
// runs into a reset is cut short.
struct ResetCase
{
    const char* name;
    juce::int64 loopEnd;
    double loopReset;
    std::vector<Note> notes; // rows 0 and 1 sound 60 and 64
    std::vector<juce::int64> ticks60;
    std::vector<juce::int64> ticks64;
};

TEST (Playback, LoopResetFolding)
{
    const std::vector<ResetCase> cases {
        { "no reset", 96, 0.0, { { 10, 11, 0 }, { 60, 61, 1 } },
          { 10, 106, 202, 298, 394 }, { 60, 156, 252, 348, 444 } },
        { "reset of one beat over a two-beat loop plays only the first beat", 192, 1.0, { { 10, 11, 0 }, { 100, 101, 1 } },
          { 10, 106, 202, 298, 394 }, {} },
        { "reset longer than the loop cuts every second pass short", 96, 1.5, { { 10, 11, 0 }, { 60, 61, 1 } },
          { 10, 106, 154, 250, 298, 394, 442 }, { 60, 204, 348 } },
        { "reset shorter than the loop never reaches its end", 96, 0.75, { { 10, 11, 0 }, { 80, 81, 1 } },
          { 10, 82, 154, 226, 298, 370, 442 }, {} },
    };

    constexpr juce::int64 span = 480;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Exact ticks, from one-tick blocks.
        {
            ProcessorHarness h;
            h.setPattern (c.notes, c.loopEnd);
            h.processor.setLoopReset (c.loopReset);
            h.holdKeys ({ 60, 64 });

            std::vector<juce::int64> got60, got64;
            for (const auto& e : h.playTicks (0, span))
                if (e.event.isNoteOn())
                    (e.event.note() == 60 ? got60 : got64).push_back (e.tick);

            EXPECT_EQ (got60, c.ticks60);
            EXPECT_EQ (got64, c.ticks64);
        }

        // The same strikes from large blocks whose windows straddle passes and resets.
        {
            ProcessorHarness h;
            h.setPattern (c.notes, c.loopEnd);
            h.processor.setLoopReset (c.loopReset);
            h.holdKeys ({ 60, 64 });

            std::map<int, int> counts;
            for (juce::int64 start = 0; h.processor.getLastPosition() < span - 60; start += 4096)
            {
                h.playAt (static_cast<double> (start) / 24000.0);
                for (const auto& e : onlyNoteOns (h.runBlock (4096)))
                    ++counts[e.note()];
            }

            const auto end = h.processor.getLastPosition();
            auto countBefore = [end] (const std::vector<juce::int64>& ticks)
            { return (int) std::count_if (ticks.begin(), ticks.end(), [end] (auto t) { return t < end; }); };

            EXPECT_EQ (counts[60], countBefore (c.ticks60));
            EXPECT_EQ (counts[64], countBefore (c.ticks64));
        }
    }
}

// The swing pair that a loop reset cuts plays straight, as the one the loop end cuts does: swing
// would push its second step to or past the pass's end, where it never sounds.
TEST (Playback, SwingLeavesTheResetCutPairStraight)
{
    ProcessorHarness h;
    h.setPattern ({ { 20, 22, 0 }, { 60, 62, 1 } }, 96);
    h.processor.setLoopReset (0.25); // 24 ticks: half of a 1/16 pair
    h.processor.setSwing (75);
    h.processor.setSwingGrid (Kestrova::SwingGrid::sixteenths);
    h.holdKeys ({ 60, 64 });

    std::vector<juce::int64> ons, offs;
    for (const auto& e : h.playTicks (0, 96))
        (e.event.isNoteOn() ? ons : offs).push_back (e.tick);

    EXPECT_EQ (ons, (std::vector<juce::int64> { 20, 44, 68, 92 }));
    EXPECT_EQ (offs, (std::vector<juce::int64> { 22, 46, 70, 94 }));
}

// A swing change while the pattern plays: a step that it leaves behind sounds on the first sample
// after the change, with its new length; one that it moves ahead after it sounded is not struck
// again; a note that sounds keeps the end it was struck with. The same at every block size.
TEST (Playback, ASwingChangeWhilePlayingStrikesEveryStepOncePerPass)
{
    struct Case
    {
        const char* name;
        Note note;
        int swingBefore, swingAfter;
        std::vector<juce::int64> ons, offs; // ticks
    };

    // 1/16 swing: at 75 % the second sixteenth of a pair (tick 24) moves to tick 36.
    const Case cases[] = {
        { "left behind", { 24, 28, 0 }, 75, 50, { 30, 120 }, { 34, 124 } },
        { "moved ahead after it sounded", { 24, 28, 0 }, 50, 75, { 24, 132 }, { 28, 134 } },
        { "sounding at the change", { 24, 36, 0 }, 50, 75, { 24, 132 }, { 36, 138 } },
    };

    constexpr juce::int64 changeTick = 30;
    constexpr int samplesPerTick = ProcessorHarness::samplesPerTick;

    for (const auto& c : cases)
    {
        for (const int blockSize : { samplesPerTick, 15 * samplesPerTick, 30 * samplesPerTick })
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            ProcessorHarness h;
            h.setPattern ({ c.note }, 96);
            h.processor.setSwingGrid (Kestrova::SwingGrid::sixteenths);
            h.processor.setSwing (c.swingBefore);
            h.holdKeys ({ 60 });

            std::vector<juce::int64> ons, offs;
            for (juce::int64 start = 0; start < 150 * samplesPerTick; start += blockSize)
            {
                if (start == changeTick * samplesPerTick)
                    h.processor.setSwing (c.swingAfter);

                h.playAt ((double) start / 24000.0);
                for (const auto& e : h.runBlock (blockSize))
                    (e.isNoteOn() ? ons : offs).push_back (start + e.offset);
            }

            auto samples = [] (std::vector<juce::int64> ticks)
            {
                for (auto& t : ticks)
                    t *= samplesPerTick;
                return ticks;
            };
            EXPECT_EQ (ons, samples (c.ons));
            EXPECT_EQ (offs, samples (c.offs));
        }
    }
}

//==============================================================================
struct MappingCase
{
    std::vector<int> keys;
    int row;
    bool octaves;
    int expectedNote; // -1: nothing is sent
};

TEST (Playback, RowsMapOntoHeldNotesWithFlooredOctaves)
{
    const std::vector<MappingCase> cases {
        { { 60, 64, 67 }, -1, true, 55 },
        { { 60, 64, 67 }, -3, true, 48 },
        { { 60, 64, 67 }, -4, true, 43 },
        { { 60, 64, 67 }, 4, true, 76 },
        { { 60, 64, 67 }, 5, true, 79 },
        { { 60, 64, 67 }, -1, false, 67 },
        { { 60, 64, 67 }, -3, false, 60 },
        { { 60, 64, 67 }, 4, false, 64 },
        { { 118 }, 1, true, -1 }, // 130 is out of range
        { { 118 }, 1, false, 118 },
        { { 5 }, -1, true, -1 }, // -7
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "row " << c.row << " octaves " << c.octaves << " keys " << c.keys.size());
        ProcessorHarness h;
        h.setPattern ({ { 0, 24, c.row } });
        h.processor.setOctaves (c.octaves);
        for (auto k : c.keys)
            h.holdKeys ({ k });

        h.playAt (0.0);
        const auto out = h.runBlock (512);

        if (c.expectedNote < 0)
            EXPECT_TRUE (out.empty()) << out.front();
        else
            EXPECT_EQ (out, (std::vector<MidiEvent> { noteOn (1, c.expectedNote, 100, 0) }));
    }
}

// Keys pressed G4, C4, E4: in played order row 0 is G4 and each wrap adds an octave; in pitch
// order row 0 is the lowest, whatever the order pressed.
TEST (Playback, RowOrderPitchOrPlayed)
{
    struct Case
    {
        Kestrova::RowOrder order;
        bool octaves;
        std::vector<int> notes; // of rows -1 to 4
    };

    for (const auto& c : { Case { Kestrova::RowOrder::played, true, { 52, 67, 60, 64, 79, 72 } },
             Case { Kestrova::RowOrder::played, false, { 64, 67, 60, 64, 67, 60 } },
             Case { Kestrova::RowOrder::pitch, true, { 55, 60, 64, 67, 72, 76 } } })
    {
        SCOPED_TRACE (testing::Message() << "order " << (int) c.order << " octaves " << c.octaves);
        ProcessorHarness h;
        h.setPattern ({ { 0, 6, -1 }, { 12, 18, 0 }, { 24, 30, 1 }, { 36, 42, 2 }, { 48, 54, 3 }, { 60, 66, 4 } });
        h.processor.setOctaves (c.octaves);
        h.processor.setRowOrder (c.order);
        h.holdKeys ({ 67, 60, 64 });

        std::vector<int> played;
        for (const auto& e : h.playTicks (0, 72))
            if (e.event.isNoteOn())
                played.push_back (e.event.note());

        EXPECT_EQ (played, c.notes);
        EXPECT_EQ (h.processor.getHeldNoteNumbers(), c.order == Kestrova::RowOrder::played ? (std::vector<int> { 67, 60, 64 }) : (std::vector<int> { 60, 64, 67 }));
    }
}

// Rows beyond the chord through a scale, or by octaves when "Octaves" is chosen (whatever scale is
// set). Each row plays on its own step; -1 is a row that stays silent.
TEST (Playback, RowsBeyondTheChordWalkTheScale)
{
    struct Case
    {
        const char* what;
        bool scaleRows;
        int root;
        const char* mode;
        std::vector<int> keys; // in the order pressed
        std::vector<int> rows;
        std::vector<int> notes;
        Kestrova::RowOrder order = Kestrova::RowOrder::pitch;
    };

    const Case cases[] = {
        { "C major", true, 0, "major", { 60, 64, 67 }, { 0, 1, 2, 3, 4, 5, 6, -1, -2 }, { 60, 64, 67, 69, 71, 72, 74, 59, 57 } },
        // A B C D E F G
        { "A minor", true, 9, "minor", { 57, 60, 64 }, { 3, 4, 5, -1, -2 }, { 65, 67, 69, 55, 53 } },
        // C D# F G A#
        { "C minor pentatonic", true, 0, "minor pentatonic", { 60, 63, 67 }, { 3, 4, 5, -1, -2 }, { 70, 72, 75, 58, 55 } },
        // E G A A# B D
        { "E blues", true, 4, "blues", { 64, 67, 71 }, { 3, 4, 5, -1, -2, -3 }, { 74, 76, 79, 62, 59, 58 } },
        { "chromatic", true, 5, "chromatic", { 60, 64 }, { 2, 3, -1 }, { 65, 66, 59 } },
        // G A B C D E F
        { "G mixolydian", true, 7, "mixolydian", { 67, 71, 74 }, { 3, 4, 5, -1 }, { 76, 77, 79, 65 } },
        // The 35th C major note above G4 is G9, the 35th below C4 is C-1; past them nothing.
        { "far out", true, 0, "major", { 60, 64, 67 }, { 37, 38, -35, -36, 200 }, { 127, -1, 0, -1, -1 } },
        // Pressed G4, C4, E4: the scale goes on from the highest and lowest by pitch.
        { "played order", true, 0, "major", { 67, 60, 64 }, { 0, 1, 2, 3, -1 }, { 67, 60, 64, 69, 59 }, Kestrova::RowOrder::played },
        { "octaves", false, 2, "dorian", { 60, 64, 67 }, { 3, 4, -1 }, { 72, 76, 55 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (c.rows.size(), c.notes.size());
        ProcessorHarness h;
        std::vector<Note> pattern;
        for (size_t i = 0; i < c.rows.size(); ++i)
            pattern.push_back ({ 6 * (juce::int64) i, 6 * (juce::int64) i + 3, c.rows[i] });
        h.setPattern (pattern);
        h.processor.setScaleRows (c.scaleRows);
        h.processor.setScaleRoot (c.root);
        h.processor.setScaleMode (Scale::modeNames().indexOf (c.mode));
        h.processor.setRowOrder (c.order);
        for (const auto key : c.keys)
            h.holdKeys ({ key });

        std::vector<int> played (c.rows.size(), -1);
        for (const auto& e : h.playTicks (0, 6 * (juce::int64) c.rows.size()))
            if (e.event.isNoteOn())
                played[(size_t) (e.tick / 6)] = e.event.note();

        EXPECT_EQ (played, c.notes);
    }
}

// When the transport jumps back over a sounding entry's start, an entry is not struck again with
// the note it sounds, and a note out of range is dropped: either way the entry keeps its note and
// stops it at its end.
TEST (Playback, EntryKeepsItsNoteWhenTheNewOneIsNotSent)
{
    for (const bool switchToHighKey : { false, true })
    {
        SCOPED_TRACE (switchToHighKey ? "new note 130 is dropped" : "same note is not struck again");
        ProcessorHarness h;
        h.setPattern ({ { 50, 90, 1 } }); // one held key: row 1 is that key an octave up
        h.holdKeys ({ 60 });

        EXPECT_EQ (asPairs (h.playTicks (48, 53)), (TickList { { 50, noteOn (1, 72, 100) } }));

        if (switchToHighKey)
        {
            h.releaseKeys ({ 60 });
            h.holdKeys ({ 118 });
        }

        h.playAtTick (48);
        EXPECT_TRUE (h.runBlock (512).empty()); // window 48..51 again

        EXPECT_EQ (asPairs (h.playTicks (51, 96)), (TickList { { 90, noteOff (1, 72) } }));
    }
}

//==============================================================================
struct VelocityCase
{
    bool useInputVelocity;
    int keyVelocity;
    double patternVelocity;
    int expectedByte;
};

TEST (Playback, VelocityBytes)
{
    const std::vector<VelocityCase> cases {
        { true, 127, 0.8, 127 }, // 1.0
        { false, 100, 0.8, 102 },
        { true, 64, 0.8, 64 },
        { true, 127, 1.0, 127 }, // 1.25 is clamped
        { false, 127, 0.5, 64 }, // 63.5 to the nearest even
        { false, 127, 0.0, 0 }, // still a note-on
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.useInputVelocity << " " << c.keyVelocity << " " << c.patternVelocity);
        ProcessorHarness h;
        h.setPattern ({ { 0, 24, 0, c.patternVelocity } });
        h.processor.setUsingInputVelocity (c.useInputVelocity);
        h.holdKeys ({ 60 }, c.keyVelocity);

        h.playAt (0.0);
        EXPECT_EQ (h.runBlock (512), (std::vector<MidiEvent> { { 0, { 0x90, 60, (juce::uint8) c.expectedByte } } }));
    }
}

//==============================================================================
// Rows 0 and 3 over three held keys both sound 60; each entry sends its own note-off, and the
// first note-off already clears the note from the sounding set.
TEST (Playback, TwoEntriesOnTheSameOutputNote)
{
    ProcessorHarness h;
    h.setPattern ({ { 0, 24, 0 }, { 12, 48, 3 } });
    h.processor.setOctaves (false);
    h.holdKeys ({ 60, 64, 67 });

    EXPECT_EQ (asPairs (h.playTicks (0, 30)),
               (TickList { { 0, noteOn (1, 60, 100) }, { 12, noteOn (1, 60, 100) }, { 24, noteOff (1, 60) } }));

    ProcessorHarness stopped;
    stopped.setPattern ({ { 0, 24, 0 }, { 12, 48, 3 } });
    stopped.processor.setOctaves (false);
    stopped.holdKeys ({ 60, 64, 67 });
    stopped.playTicks (0, 30);
    stopped.stop();
    EXPECT_TRUE (stopped.runBlock (512).empty());

    EXPECT_EQ (asPairs (h.playTicks (30, 60)), (TickList { { 48, noteOff (1, 60) } }));
}

TEST (Playback, OutputChannelChangeStopsSoundingNotesFirst)
{
    ProcessorHarness h;
    h.setPattern ({ { 0, 48, 0 } });
    h.holdKeys ({ 60 });

    EXPECT_EQ (asPairs (h.playTicks (0, 10)), (TickList { { 0, noteOn (1, 60, 100) } }));

    h.processor.setOutputMidiChannel (5);

    // The stopped entry has nothing left to stop at its end; it plays on channel 5 next pass.
    EXPECT_EQ (asPairs (h.playTicks (10, 100)), (TickList { { 10, noteOff (1, 60) }, { 96, noteOn (5, 60, 100) } }));
}

TEST (Playback, OutOfRangeOutputChannelIsClampedAndStillSilenced)
{
    for (const auto& [channel, used] : { std::pair { 0, 1 }, { -5, 1 }, { 17, 16 }, { 100, 16 } })
    {
        SCOPED_TRACE (channel);
        ProcessorHarness h;
        h.setPattern ({ { 0, 24, 0 } });
        h.processor.setOutputMidiChannel (channel);
        h.holdKeys ({ 60 });

        EXPECT_EQ (asPairs (h.playTicks (0, 100)),
                   (TickList { { 0, noteOn (used, 60, 100) }, { 24, noteOff (used, 60) }, { 96, noteOn (used, 60, 100) } }));

        h.stop();
        EXPECT_EQ (h.runBlock (512), (std::vector<MidiEvent> { noteOff (used, 60) }));
    }
}

// A stop silences the generated notes and the other channels' notes that passed through, at
// sample 0 and ahead of what passes through in that block.
TEST (Playback, TransportStopSendsNoteOffsForEverythingSounding)
{
    ProcessorHarness h;
    h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
    h.processor.setInputMidiChannel (1);
    h.setPattern ({ { 0, 48, 0 }, { 0, 48, 1 } });
    h.holdKeys ({ 60, 64 });

    h.playTicks (0, 5);
    h.playAtTick (5);
    h.runBlock (250, { noteOn (3, 62, 90, 10) });
    h.playTicks (6, 10);

    h.stop();
    EXPECT_EQ (h.runBlock (512, { controller (1, 7, 100, 100) }),
               (std::vector<MidiEvent> { noteOff (1, 60), noteOff (1, 64), noteOff (3, 62), controller (1, 7, 100, 100) }));
    EXPECT_EQ (h.processor.getLastPosition(), 0);

    EXPECT_TRUE (h.runBlock (512).empty());
}

//==============================================================================
struct DegenerateCase
{
    const char* name;
    double bpm;
    double sampleRate;
    int timebase;
};

TEST (Playback, NonPositiveTempoSampleRateOrTimebasePlaysNothing)
{
    const std::vector<DegenerateCase> cases {
        { "tempo 0", 0.0, 48000.0, 96 },
        { "negative tempo", -120.0, 48000.0, 96 },
        { "tempo not a number", std::nan (""), 48000.0, 96 },
        { "sample rate 0", 120.0, 0.0, 96 },
        { "timebase 0", 120.0, 48000.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h (c.sampleRate);
        h.setPattern ({ { 0, 24, 0 }, { 1, 24, 1 }, { 2, 24, 2 } }, 96, c.timebase);
        h.holdKeys ({ 60 });
        h.playHead.bpm = c.bpm;

        h.playAt (1.0);
        EXPECT_TRUE (h.runBlock (512).empty());
        EXPECT_EQ (h.processor.getLastPosition(), (juce::int64) c.timebase); // an empty window at the block start
    }
}

//==============================================================================
// While the host is stopped in PATTERN mode the pattern runs from its own clock, which counts the
// samples from the first key's own sample on.
// Blocks of one size from the given sample on, with the input at absolute samples; returns what
// came out, at absolute samples, and moves the sample on.
std::vector<std::pair<juce::int64, MidiEvent>> runBlocksFrom (ProcessorHarness& h, juce::int64& sample, juce::int64 numBlocks, int blockSize,
                                                               const std::vector<std::pair<juce::int64, MidiEvent>>& input)
{
    std::vector<std::pair<juce::int64, MidiEvent>> result;
    for (juce::int64 b = 0; b < numBlocks; ++b, sample += blockSize)
    {
        std::vector<MidiEvent> blockInput;
        for (const auto& [at, e] : input)
            if (at >= sample && at < sample + blockSize)
                blockInput.push_back ({ (int) (at - sample), e.bytes });

        for (const auto& e : h.runBlock (blockSize, blockInput))
            result.emplace_back (sample + e.offset, e);
    }
    return result;
}

class FreeClock : public testing::TestWithParam<bool> // true: the mode comes from the global settings
{
protected:
    void SetUp() override
    {
        if (GetParam())
        {
            h.processor.setNonPlayingModeOverride (NonPlayingMode::NONE);
            h.setGlobalMode (NonPlayingMode::PATTERN);
        }
        else
        {
            h.setGlobalMode (NonPlayingMode::SILENCE);
            h.processor.setNonPlayingModeOverride (NonPlayingMode::PATTERN);
        }

        h.stop();
    }

    std::vector<std::pair<juce::int64, MidiEvent>> run (juce::int64 numBlocks, int blockSize,
                                                         const std::vector<std::pair<juce::int64, MidiEvent>>& input = {})
    {
        return runBlocksFrom (h, sample, numBlocks, blockSize, input);
    }

    ProcessorHarness h;
    juce::int64 sample = 0;
};

TEST_P (FreeClock, RunsFromTheFirstKeysSampleAtDefaultTempoAndStopsWithTheLastKey)
{
    h.setPattern ({ { 0, 24, 0 }, { 48, 72, 1 } });
    h.playHead.bpm = 0.0;
    h.playHead.numerator = 6;
    h.playHead.denominator = 8;

    // 128 bpm at 48 kHz: 22500 samples a beat, a tick of 234.375 samples. Tick 24 lies 5625 samples
    // after the key, tick 48 11250, whatever the blocks.
    constexpr juce::int64 key = 1000 + 100;
    sample = 1000;
    const auto out = run (24, 512, { { key, noteOn (1, 60, 100) } });
    EXPECT_EQ (out, (std::vector<std::pair<juce::int64, MidiEvent>> {
                        { key, noteOn (1, 60, 100, 100) },
                        { key + 5625, noteOff (1, 60, (key + 5625 - 1000) % 512) },
                        { key + 11250, noteOn (1, 72, 100, (key + 11250 - 1000) % 512) } }));
    EXPECT_EQ (h.processor.getTimeSigNumerator(), 6);
    EXPECT_EQ (h.processor.getTimeSigDenominator(), 8);

    // The last key up stops what sounds on its own sample; the key's note-off is held back.
    const auto release = sample + 300;
    EXPECT_EQ (run (2, 512, { { release, noteOff (1, 60) } }),
               (std::vector<std::pair<juce::int64, MidiEvent>> { { release, noteOff (1, 72, 300) } }));
    EXPECT_EQ (h.processor.getLastPosition(), 0);

    // The next first key starts the pattern from its beginning again, on its sample.
    const auto again = sample + 7;
    EXPECT_EQ (run (1, 512, { { again, noteOn (1, 62, 100) } }),
               (std::vector<std::pair<juce::int64, MidiEvent>> { { again, noteOn (1, 62, 100, 7) } }));
}

// The own clock's events land on the same samples at every block size, also across a release and
// a new first key inside a block.
TEST (FreeClockTiming, SameSamplesAtAnyBlockSize)
{
    const std::vector<std::pair<juce::int64, MidiEvent>> input {
        { 333, noteOn (1, 60, 100) }, { 1000, noteOn (1, 64, 90) }, { 30001, noteOff (1, 60) },
        { 40000, noteOff (1, 64) }, { 40000, noteOn (1, 67, 80) }, { 61234, noteOff (1, 67) },
        { 70001, noteOn (1, 62, 70) }, { 90000, noteOff (1, 62) },
    };

    std::optional<std::vector<std::pair<juce::int64, int>>> first;
    for (const int blockSize : { 1, 7, 64, 500, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        ProcessorHarness fresh;
        fresh.processor.setNonPlayingModeOverride (NonPlayingMode::PATTERN);
        fresh.stop();
        fresh.playHead.bpm = 137.0;
        fresh.setPattern ({ { 0, 10, 0 }, { 13, 30, 1 }, { 31, 47, 0 }, { 50, 90, 2 } });

        juce::int64 at = 0;
        std::vector<std::pair<juce::int64, int>> got;
        for (const auto& [when, e] : runBlocksFrom (fresh, at, 100000 / blockSize + 1, blockSize, input))
            got.emplace_back (when, e.bytes[0] << 8 | e.bytes[1]);

        if (! first.has_value())
            first = got;
        else
            EXPECT_EQ (got, *first);
    }

    ASSERT_TRUE (first.has_value());
    EXPECT_GT (first->size(), 20u);
}

// A tempo change while the own clock runs carries its position on, at the new tempo: no step
// is skipped or played twice.
TEST (FreeClockTiming, ATempoChangeCarriesThePositionOn)
{
    for (const int blockSize : { 500, 4000 })
    {
        SCOPED_TRACE (blockSize);
        ProcessorHarness h;
        h.processor.setNonPlayingModeOverride (NonPlayingMode::PATTERN);
        h.stop();
        h.playHead.bpm = 120.0;
        h.setPattern ({ { 0, 24, 0 } }); // a note on every beat

        // 120 bpm: 24000 samples a beat. At 36000 (beat 1.5) the tempo halves: beat 2 lies half a
        // beat of 48000 samples later, at 60000, and beat 3 at 108000.
        juce::int64 at = 0;
        std::vector<juce::int64> ons;
        for (const auto& [when, e] : runBlocksFrom (h, at, 36000 / blockSize, blockSize, { { 0, noteOn (1, 60, 100) } }))
            if (e.isNoteOn())
                ons.push_back (when);

        h.playHead.bpm = 60.0;
        for (const auto& [when, e] : runBlocksFrom (h, at, 84000 / blockSize, blockSize, {}))
            if (e.isNoteOn())
                ons.push_back (when);

        EXPECT_EQ (ons, (std::vector<juce::int64> { 0, 24000, 60000, 108000 }));
    }
}

// A stop that keys cause, or a pending one that the own clock's first key takes up, is of what
// sounded before: a note of another channel that passes on the same sample keeps sounding.
TEST (FreeClockTiming, AStopAtAKeysSampleSparesTheNotesPassedThen)
{
    struct Case
    {
        const char* name;
        bool stopPendsFromARebuild;
        std::vector<MidiEvent> atSample; // at sample 100 of the second block
        std::vector<MidiEvent> expected;
    };

    const Case cases[] = {
        { "the last key up", false, { noteOff (1, 60, 100), noteOn (5, 40, 90, 100) },
          { noteOff (1, 60, 100), noteOn (5, 40, 90, 100) } },
        { "a pending stop, taken up by the first key", true, { noteOn (1, 60, 100, 100), noteOn (5, 40, 90, 100) },
          { noteOn (5, 40, 90, 100), noteOn (1, 60, 100, 100) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        h.processor.setNonPlayingModeOverride (NonPlayingMode::PATTERN);
        h.processor.setInputMidiChannel (1);
        h.stop();
        h.setPattern ({ { 0, 96, 0 } });

        if (c.stopPendsFromARebuild)
        {
            // A note of channel 5 already sounds; the rebuild leaves a stop pending for the clock.
            h.runBlock (512, { noteOn (5, 41, 90, 0) });
            h.setPattern ({ { 0, 96, 0 } });
            EXPECT_EQ (h.runBlock (512, c.atSample), (std::vector<MidiEvent> { noteOff (5, 41, 100), c.expected[0], c.expected[1] }));
        }
        else
        {
            ASSERT_EQ (h.runBlock (512, { noteOn (1, 60, 100, 0) }), (std::vector<MidiEvent> { noteOn (1, 60, 100, 0) }));
            EXPECT_EQ (h.runBlock (512, c.atSample), c.expected);
        }

    }
}

struct FreeClockPositionCase
{
    bool hasPosition;
    double bpm;
    int numerator, denominator;
    int expectedNumerator, expectedDenominator;
    juce::int64 expectedEnd; // after ten 512-sample blocks
};

TEST_P (FreeClock, TempoAndTimeSignatureFallbacks)
{
    const std::vector<FreeClockPositionCase> cases {
        { true, 0.0, 6, 8, 6, 8, 22 }, // 128 bpm: 5120 samples are 21.8 ticks
        { true, 0.0, 0, 8, 3, 8, 22 },
        { true, -1.0, 0, 0, 3, 4, 22 },
        { true, 90.0, 5, 4, 5, 4, 16 }, // 15.4 ticks
        { false, 0.0, 0, 0, 4, 4, 22 }, // no position at all: 128 bpm as without a tempo, 4/4
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " bpm " << c.numerator << "/" << c.denominator);
        h.setPattern ({ { 0, 24, 0 } });
        h.playHead.hasPosition = c.hasPosition;
        h.playHead.bpm = c.bpm;
        h.playHead.numerator = c.numerator;
        h.playHead.denominator = c.denominator;

        run (10, 512, { { sample, noteOn (1, 60, 100) } });
        EXPECT_EQ (h.processor.getTimeSigNumerator(), c.expectedNumerator);
        EXPECT_EQ (h.processor.getTimeSigDenominator(), c.expectedDenominator);
        EXPECT_EQ (h.processor.getLastPosition(), c.expectedEnd);

        run (1, 512, { { sample, noteOff (1, 60) } });
    }
}

INSTANTIATE_TEST_SUITE_P (Mode, FreeClock, testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "Global" : "Override"; });
