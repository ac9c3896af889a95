// Recording a figure by playing it: while Record is on and the clock runs, the keys pass on to
// the instrument and are taken down; when the take ends it becomes the edited pattern.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace KestrovaTest;

namespace
{
// 120 bpm at 48 kHz, timebase 96: a tick is 250 samples, a beat 24,000.
constexpr juce::int64 tick = 250;

struct Played
{
    juce::int64 start, end; // ticks of the song
    int note;
    int velocity = 100;
};

struct Recorded
{
    juce::int64 start, end;
    int row;
    double velocity;

    bool operator== (const Recorded& o) const
    {
        return start == o.start && end == o.end && row == o.row && std::abs (velocity - o.velocity) < 1.0e-6;
    }
};

std::ostream& operator<< (std::ostream& os, const Recorded& r)
{
    return os << "[" << r.start << ", " << r.end << ") row " << r.row << " v" << r.velocity;
}

std::vector<Recorded> notesOf (Kestrova& processor)
{
    std::vector<Recorded> notes;
    for (const auto& n : processor.getPattern().notes)
        notes.push_back ({ n.start, n.end, n.data.noteNumber, n.data.velocity });
    std::sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b)
        { return std::tie (a.start, a.row) < std::tie (b.start, b.row); });
    return notes;
}

// Plays the keys into an instance recording from song tick 0 to `until`, in blocks of one size.
std::vector<SampleEvent> recordTake (ProcessorHarness& h, const std::vector<Played>& keys, juce::int64 until, int blockSize)
{
    std::vector<SampleEvent> input;
    for (const auto& k : keys)
    {
        input.push_back ({ k.start * tick, noteOn (1, k.note, k.velocity) });
        input.push_back ({ k.end * tick, noteOff (1, k.note) });
    }
    std::stable_sort (input.begin(), input.end(), [] (const auto& a, const auto& b)
        { return a.sample < b.sample; });

    h.processor.getRecordParameter() = true;
    std::vector<SampleEvent> output;
    size_t next = 0;
    for (juce::int64 start = 0; start < until * tick; start += blockSize)
    {
        const auto size = (int)juce::jmin ((juce::int64)blockSize, until * tick - start);
        std::vector<MidiEvent> blockInput;
        for (; next < input.size() && input[next].sample < start + size; ++next)
        {
            auto e = input[next].event;
            e.offset = (int)(input[next].sample - start);
            blockInput.push_back (e);
        }
        h.playAt ((double)start / 24000.0);
        for (const auto& e : h.runBlock (size, blockInput))
            output.push_back ({ start + e.offset, e });
    }

    EXPECT_TRUE (h.processor.isTaking());

    h.processor.getRecordParameter() = false;
    h.playAt ((double)until / 96.0);
    h.runBlock (64);
    EXPECT_FALSE (h.processor.isTaking());
    h.processor.collectTake();
    return output;
}

// Two passes of a one-beat loop: 62, 65 and 62 again (a little late), then 69 in the second pass.
const std::vector<Played> twoPasses { { 0, 12, 62, 127 }, { 24, 36, 65, 64 }, { 50, 60, 62, 127 }, { 120, 132, 69, 100 } };
} // namespace

// Distinct pitches from the lowest up become the rows; positions fold onto the loop and snap to
// the editor's sixteenths with Quantise on; lengths and velocities are kept; the same at every
// block size; the keys reach the instrument and the figure rests meanwhile.
TEST (Record, ATakeBecomesThePatternAtEveryBlockSize)
{
    struct Case
    {
        const char* name;
        bool quantise;
        std::vector<Recorded> expected;
    };

    const Case cases[] = {
        { "quantised", true, { { 0, 12, 0, 1.0 }, { 24, 36, 1, 64 / 127.0 }, { 24, 36, 2, 100 / 127.0 }, { 48, 58, 0, 1.0 } } },
        { "as played", false, { { 0, 12, 0, 1.0 }, { 24, 36, 1, 64 / 127.0 }, { 24, 36, 2, 100 / 127.0 }, { 50, 60, 0, 1.0 } } },
    };

    for (const auto& c : cases)
    {
        for (const auto blockSize : { 1, 512 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            ProcessorHarness h;
            h.setPattern ({ { 0, 48, 0 } }, 96); // a figure that must not play while recording
            h.processor.setRecordQuantise (c.quantise);

            const auto output = recordTake (h, twoPasses, 192, blockSize);
            EXPECT_EQ (notesOf (h.processor), c.expected);

            // What came out is what was played, on its samples.
            std::vector<std::pair<juce::int64, int>> ons;
            for (const auto& o : output)
                if (o.event.isNoteOn())
                    ons.push_back ({ o.sample, o.event.note() });
            EXPECT_EQ (ons, (std::vector<std::pair<juce::int64, int>> { { 0, 62 }, { 24 * tick, 65 }, { 50 * tick, 62 }, { 120 * tick, 69 } }));
        }
    }
}

// A take over three passes of a one-beat loop plays the same chord figure each pass, with other
// lengths and velocities: what lands on one row and start becomes one note, the longest and the
// loudest of them (which need not be the same pass). Quantised, passes a little early or late
// snap together, the one that folds to the loop's very end too; as played, only equal ticks do.
TEST (Record, NotesThatLandTogetherBecomeOne)
{
    // Per pass, the lengths and velocities of 60 at 0, 64 and 67 at 48.
    struct Pass
    {
        int lengths[3], velocities[3];
    };
    const Pass passes[] = { { { 6, 10, 8 }, { 127, 40, 30 } }, { { 18, 4, 16 }, { 64, 90, 20 } }, { { 12, 20, 2 }, { 100, 70, 110 } } };

    struct Case
    {
        const char* name;
        bool quantise;
        juce::int64 offsets[3]; // of each pass from its beat
        std::vector<Recorded> expected;
    };

    const Case cases[] = {
        { "quantised",
            true,
            { 0, 3, -2 },
            { { 0, 18, 0, 1.0 }, { 48, 68, 1, 90 / 127.0 }, { 48, 64, 2, 110 / 127.0 } } },
        { "as played",
            false,
            { 0, 0, 5 },
            { { 0, 18, 0, 1.0 }, { 5, 17, 0, 100 / 127.0 }, { 48, 58, 1, 90 / 127.0 }, { 48, 64, 2, 30 / 127.0 }, { 53, 73, 1, 70 / 127.0 }, { 53, 55, 2, 110 / 127.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<Played> keys;
        for (juce::int64 pass = 0; pass < 3; ++pass)
        {
            const auto& p = passes[pass];
            const auto at = pass * 96 + c.offsets[pass] + 96; // from the second beat, so -2 can be played
            keys.push_back ({ at, at + p.lengths[0], 60, p.velocities[0] });
            keys.push_back ({ at + 48, at + 48 + p.lengths[1], 64, p.velocities[1] });
            keys.push_back ({ at + 48, at + 48 + p.lengths[2], 67, p.velocities[2] });
        }

        ProcessorHarness h;
        h.setPattern ({}, 96);
        h.processor.setRecordQuantise (c.quantise);
        recordTake (h, keys, 480, 512);
        EXPECT_EQ (notesOf (h.processor), c.expected);
    }
}

// With Overdub a take note on the row and start of a note already there merges into it, the
// longest and the loudest, and the note keeps its chance and ratchet; one on another row is added.
TEST (Record, AnOverdubMergesIntoTheNoteThere)
{
    struct Case
    {
        const char* name;
        Played key; // snaps to 0, as does the 72 played with it
        Recorded expected;
    };

    const Case cases[] = {
        { "longer and softer", { 2, 26, 60, 64 }, { 0, 24, 0, 0.8 } },
        { "shorter and louder", { 2, 8, 60, 127 }, { 0, 12, 0, 1.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pattern = makePattern ({ { 0, 12, 0, 0.8 } }, 96);
        pattern.notes[0].data.chance = 0.5;
        pattern.notes[0].data.ratchet = 3;

        ProcessorHarness h;
        h.processor.setPattern (pattern);
        h.processor.setRecordOverdub (true);
        recordTake (h, { c.key, { 1, 7, 72, 127 } }, 96, 512);

        EXPECT_EQ (notesOf (h.processor), (std::vector<Recorded> { c.expected, { 0, 6, 1, 1.0 } }));
        for (const auto& n : h.processor.getPattern().notes)
            if (n.data.noteNumber == 0)
            {
                EXPECT_EQ (n.data.chance, 0.5);
                EXPECT_EQ (n.data.ratchet, 3);
            }
    }
}

// Replace clears the pattern first, Overdub adds to it; a take without notes changes nothing;
// a take is one step of the history.
TEST (Record, ReplaceOverdubEmptyTakesAndUndo)
{
    ProcessorHarness h;
    h.setPattern ({ { 72, 84, 0 } }, 96);
    auto& history = h.processor.getUndoManager();
    history.clearUndoHistory();

    recordTake (h, {}, 96, 512);
    EXPECT_EQ (notesOf (h.processor), (std::vector<Recorded> { { 72, 84, 0, 0.8 } }));
    EXPECT_FALSE (history.canUndo());

    h.processor.setRecordOverdub (true);
    recordTake (h, { { 0, 12, 60, 127 } }, 96, 512);
    EXPECT_EQ (notesOf (h.processor), (std::vector<Recorded> { { 0, 12, 0, 1.0 }, { 72, 84, 0, 0.8 } }));

    h.processor.setRecordOverdub (false);
    recordTake (h, { { 48, 60, 64, 127 } }, 96, 512);
    EXPECT_EQ (notesOf (h.processor), (std::vector<Recorded> { { 48, 60, 0, 1.0 } }));

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (notesOf (h.processor), (std::vector<Recorded> { { 0, 12, 0, 1.0 }, { 72, 84, 0, 0.8 } }));
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (notesOf (h.processor), (std::vector<Recorded> { { 72, 84, 0, 0.8 } }));
}

// A take while the host loops reads positions as playback does: the loop's second round lands on
// the same ticks. A key held when the transport stops ends the take there.
TEST (Record, ATakeOverAHostLoopAndAStop)
{
    ProcessorHarness h;
    h.setPattern ({}, 96);
    h.processor.getRecordParameter() = true;

    // Song ticks 0 to 48 twice (the host loops back), a key at 8 for 4 ticks each time; then one
    // held from 36 of the second round until the transport stops at 48. Quantised to sixteenths,
    // 8 goes to 0 and 36 (half way) to 48.
    for (int round = 0; round < 2; ++round)
        for (juce::int64 t = 0; t < 48; t += 4)
        {
            std::vector<MidiEvent> input;
            if (t == 8)
                input.push_back (noteOn (1, 60, 127));
            if (t == 12)
                input.push_back (noteOff (1, 60));
            if (round == 1 && t == 36)
                input.push_back (noteOn (1, 67, 127));
            h.playAt ((double)t / 96.0);
            h.runBlock (4 * (int)tick, input);
        }

    h.stop();
    h.runBlock (64);
    h.processor.collectTake();
    EXPECT_EQ (notesOf (h.processor), (std::vector<Recorded> { { 0, 4, 0, 1.0 }, { 48, 60, 1, 1.0 } }));
}

// The ring holds the events of at least 4,096 notes in flight; beyond that the take stops taking
// notes and says so, and what it holds still becomes the pattern.
TEST (Record, AFullTakeStopsTakingNotes)
{
    // A loop long enough, and no snap, for every note to keep a start of its own.
    ProcessorHarness h;
    h.setPattern ({}, 8192);
    h.processor.setRecordQuantise (false);
    h.processor.getRecordParameter() = true;

    for (int i = 0; i < 5000; ++i)
    {
        h.playAt ((double)i / 96.0);
        h.runBlock ((int)tick, { noteOn (1, 60 + i % 12, 100, 0), noteOff (1, 60 + i % 12, 100) });
    }
    EXPECT_TRUE (h.processor.isTakeFull());

    h.processor.getRecordParameter() = false;
    h.playAt (5000.0 / 96.0);
    h.runBlock (64);
    h.processor.collectTake();

    const auto count = h.processor.getPattern().notes.size();
    EXPECT_GE (count, 4096u);
    EXPECT_LT (count, 5000u);
}
