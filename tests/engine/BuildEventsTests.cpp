/*
 * Builds small patterns, calls buildEvents and compares the result with what the notes and loops
 * call for. The table-driven suite checks timelines written out by hand, and the random test
 * derives its expectations from the notes themselves; the later tests cover an entry's place in
 * its row, rows with loops of their own and the ends of the 64-bit tick range. Notes are given in
 * the pattern's ticks, while expected times count from the loop start. The note sets of an event
 * hold indices into the built data, so the order of the entries is checked along with the times.
 */
#include "engine/Pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace
{
// A note in the pattern's own ticks, not relative to the loop start. The row comes last and
// defaults to 0, so a case where it doesn't matter can write just { start, end }.
struct NoteSpec
{
    juce::int64 start;
    juce::int64 end;
    int noteNumber = 0;
};

// One expected point of the timeline, in ticks from the loop start. The sets name entries by their
// index in the built data, not by note number.
struct EventSpec
{
    juce::int64 time;
    std::set<std::uint32_t> noteOns;
    std::set<std::uint32_t> noteOffs;
};

struct BuildCase
{
    // Becomes the suffix of the test's name, so GoogleTest needs it unique within the table and
    // made of letters, digits and underscores.
    const char* name;
    juce::int64 loopStart;
    juce::int64 loopEnd;
    std::vector<NoteSpec> notes;
    std::vector<EventSpec> events;
    std::vector<int> dataNoteNumbers; // the rows of the entries that take part, in order

    // GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
    // would show the parameter as raw bytes.
    friend void PrintTo (const BuildCase& c, std::ostream* os) { *os << c.name; }
};

// The notes keep the order of the list, which the expected entry indices rely on. The time base is
// always 96.
Pattern makePattern (juce::int64 loopStart, juce::int64 loopEnd, const std::vector<NoteSpec>& notes)
{
    Pattern pattern (96);
    pattern.loopStart = loopStart;
    pattern.loopEnd = loopEnd;

    for (const auto& spec : notes)
    {
        PatternNote note;
        note.start = spec.start;
        note.end = spec.end;
        note.data.noteNumber = spec.noteNumber;
        pattern.notes.push_back (note);
    }

    return pattern;
}

// Gives "{ 0 1 }" for the indices 0 and 1 and "{ }" for an empty set, for failure messages.
std::string describe (const std::set<std::uint32_t>& indices)
{
    std::string text = "{";
    for (auto i : indices)
        text += " " + std::to_string (i);
    return text + " }";
}
} // namespace

class BuildEventsCase : public ::testing::TestWithParam<BuildCase>
{
};

TEST_P (BuildEventsCase, GivesTheExpectedTimeline)
{
    const auto& c = GetParam();
    const auto built = makePattern (c.loopStart, c.loopEnd, c.notes).buildEvents();

    EXPECT_EQ (built.timebase, 96);
    // The plain difference, also for a loop that ends before it starts: ReversedLoop expects 0 -
    // 96 = -96, not 0.
    EXPECT_EQ (built.loopLength, c.loopEnd - c.loopStart);

    // Has to be an ASSERT: the loop below indexes both lists by the same counter and would read
    // past the shorter one.
    ASSERT_EQ (built.data.size(), c.dataNoteNumbers.size());
    for (size_t i = 0; i < built.data.size(); ++i)
    {
        EXPECT_EQ (built.data[i].noteNumber, c.dataNoteNumbers[i]) << "entry " << i;
        EXPECT_EQ (built.data[i].lastNote, -1);
        EXPECT_EQ (built.data[i].lastChannel, -1);
    }

    ASSERT_EQ (built.events.size(), c.events.size());
    for (size_t i = 0; i < c.events.size(); ++i)
    {
        SCOPED_TRACE ("event " + std::to_string (i));
        EXPECT_EQ (built.events[i].time, c.events[i].time);
        EXPECT_EQ (built.events[i].noteOns, c.events[i].noteOns) << describe (built.events[i].noteOns);
        EXPECT_EQ (built.events[i].noteOffs, c.events[i].noteOffs) << describe (built.events[i].noteOffs);
    }
}

// Ticks become loop times by taking off the loop start: ShiftedLoop's note 120 to 150 in the loop
// 96 to 192 starts at 24 and stops at 54. Every entry is also stopped at time 0, hence the first
// event of each timeline that isn't empty. A note that ends on the loop end stops at 96 % 96 = 0,
// so NoteCoversTheWholeLoop has a single event. A note that crosses either loop edge gets no
// entry, and the indices close up over it.
INSTANTIATE_TEST_SUITE_P (
    Cases, BuildEventsCase,
    ::testing::Values (
        BuildCase { "EmptyPattern", 0, 96, {}, {}, {} },
        BuildCase { "AllNotesOutsideTheLoop", 0, 96, { { -10, -1 }, { 96, 120 }, { 200, 300 } }, {}, {} },
        BuildCase { "OneNote", 0, 96, { { 0, 24, 5 } }, { { 0, { 0 }, { 0 } }, { 24, {}, { 0 } } }, { 5 } },
        BuildCase { "NoteCoversTheWholeLoop", 0, 96, { { 0, 96, 1 } }, { { 0, { 0 }, { 0 } } }, { 1 } },
        BuildCase { "ShiftedLoop", 96, 192, { { 120, 150, 2 } }, { { 0, {}, { 0 } }, { 24, { 0 }, {} }, { 54, {}, { 0 } } }, { 2 } },
        BuildCase { "NoteStickingOutAtTheEndIsLeftOut", 0, 96, { { 90, 100 } }, {}, {} },
        BuildCase { "NoteStickingOutAtTheStartIsLeftOut", 96, 192, { { 90, 100 }, { 100, 110, 7 } }, { { 0, {}, { 0 } }, { 4, { 0 }, {} }, { 14, {}, { 0 } } }, { 7 } },
        BuildCase { "SameStartSharesAnEvent", 0, 96, { { 48, 60, 3 }, { 48, 72, 1 } }, { { 0, {}, { 0, 1 } }, { 48, { 0, 1 }, {} }, { 60, {}, { 0 } }, { 72, {}, { 1 } } }, { 3, 1 } },
        BuildCase { "EntriesFollowTheNoteOrderNotTime", 0, 96, { { 60, 70, 9 }, { 10, 20, 8 } }, { { 0, {}, { 0, 1 } }, { 10, { 1 }, {} }, { 20, {}, { 1 } }, { 60, { 0 }, {} }, { 70, {}, { 0 } } }, { 9, 8 } },
        BuildCase { "DuplicateNotesGetTwoEntries", 0, 96, { { 12, 24 }, { 12, 24 } }, { { 0, {}, { 0, 1 } }, { 12, { 0, 1 }, {} }, { 24, {}, { 0, 1 } } }, { 0, 0 } },
        BuildCase { "ZeroLengthNote", 0, 96, { { 30, 30, 4 } }, { { 0, {}, { 0 } }, { 30, { 0 }, { 0 } } }, { 4 } },
        BuildCase { "NegativeLoop", -96, 0, { { -96, -48, 1 }, { -24, 0, 2 } }, { { 0, { 0 }, { 0, 1 } }, { 48, {}, { 0 } }, { 72, { 1 }, {} } }, { 1, 2 } },
        BuildCase { "EmptyLoop", 96, 96, { { 96, 96 } }, {}, {} },
        BuildCase { "ReversedLoop", 96, 0, { { 10, 20 } }, {}, {} }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (BuildEvents, CopiesEveryFieldOfTheNoteData)
{
    // The loop is left as the constructor sets it; the length of 48 expected below is one time
    // base.
    Pattern pattern (48);
    PatternNote note;
    note.start = 12;
    note.end = 24;
    note.data = { -7, 0.33, -0.5 };
    pattern.notes.push_back (note);

    const auto built = pattern.buildEvents();
    EXPECT_EQ (built.timebase, 48);
    EXPECT_EQ (built.loopLength, 48);
    ASSERT_EQ (built.data.size(), 1u);
    EXPECT_EQ (built.data[0].noteNumber, -7);
    EXPECT_DOUBLE_EQ (built.data[0].velocity, 0.33);
    EXPECT_DOUBLE_EQ (built.data[0].pan, -0.5);
}

// Random patterns checked against the stated invariants and against an independent reading of
// which notes take part and where they start and stop.
TEST (BuildEvents, InvariantsHoldOnRandomPatterns)
{
    // The fixed seed gives the same patterns on each run, so the round number in a failure is
    // enough to find its pattern again.
    juce::Random random (20240611);

    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        Pattern pattern (96);
        // The start lies between -500 and 499, so negative ticks come up too. The added 1 keeps
        // the loop at least one tick long, which the remainders by length below need.
        pattern.loopStart = random.nextInt (1000) - 500;
        pattern.loopEnd = pattern.loopStart + 1 + random.nextInt (800);

        const auto numNotes = random.nextInt (60);
        for (int i = 0; i < numNotes; ++i)
        {
            PatternNote note;
            // Starts reach from 50 ticks before the loop to 49 past its end. With a loop of 0 to
            // 100 that is -50 to 149, so notes fall inside, outside and across both edges.
            note.start = pattern.loopStart - 50 + random.nextInt ((int) (pattern.loopEnd - pattern.loopStart) + 100);
            // Lengths run from 0 to 119, so notes of no length are covered as well.
            note.end = note.start + random.nextInt (120);
            note.data.noteNumber = random.nextInt (40) - 20;
            pattern.notes.push_back (note);
        }

        const auto built = pattern.buildEvents();
        const auto length = built.loopLength;
        ASSERT_EQ (length, pattern.loopEnd - pattern.loopStart);

        // The notes that should take part, in pattern order, so that inside[i] belongs to entry i.
        // The pointers refer to pattern.notes, which must not grow after this.
        std::vector<const PatternNote*> inside;
        for (const auto& note : pattern.notes)
            if (note.start >= pattern.loopStart && note.end <= pattern.loopEnd)
                inside.push_back (&note);

        ASSERT_EQ (built.data.size(), inside.size());

        // Without entries there is no event at all, not even the one at the loop start.
        if (inside.empty())
        {
            EXPECT_TRUE (built.events.empty());
            continue;
        }

        ASSERT_FALSE (built.events.empty());
        EXPECT_EQ (built.events.front().time, 0);
        EXPECT_EQ (built.events.front().noteOffs.size(), built.data.size()) << "the loop start stops every entry";

        std::map<std::uint32_t, int> onCount;
        std::map<std::uint32_t, std::set<juce::int64>> offTimes;

        for (size_t e = 0; e < built.events.size(); ++e)
        {
            const auto& event = built.events[e];
            ASSERT_GE (event.time, 0);
            ASSERT_LT (event.time, length);
            if (e > 0)
            {
                ASSERT_LT (built.events[e - 1].time, event.time) << "times ascend, each once";
            }

            for (auto index : event.noteOns)
            {
                // Stops the test before the index is used on inside, which has the same size as
                // the built data.
                ASSERT_LT (index, built.data.size());
                ++onCount[index];
                const auto* note = inside[index];
                // The remainder matters for a note of no length on the loop end: its start minus
                // the loop start equals length, which wraps to 0.
                EXPECT_EQ (event.time, (note->start - pattern.loopStart) % length);
            }

            for (auto index : event.noteOffs)
            {
                ASSERT_LT (index, built.data.size());
                offTimes[index].insert (event.time);
            }
        }

        for (std::uint32_t i = 0; i < built.data.size(); ++i)
        {
            // An entry that no event started is created here with a count of 0, so a missing start
            // fails just as a double one does.
            EXPECT_EQ (onCount[i], 1) << "entry " << i << " starts once";
            EXPECT_EQ (built.data[i].noteNumber, inside[i]->data.noteNumber);

            // When the note ends on the loop end both values are 0 and the set holds only one.
            std::set<juce::int64> expectedOffs { 0, (inside[i]->end - pattern.loopStart) % length };
            EXPECT_EQ (offTimes[i], expectedOffs) << "entry " << i;
        }
    }
}

//==============================================================================
// Each entry knows where it lies in the loop and where the next note of its row starts, which a
// gate above 100 % holds it up to.
TEST (BuildEvents, EntriesKnowTheirPlaceAndTheNextStartOfTheirRow)
{
    // Loop 96 to 192; rows 0 and 1 interleaved, two row-0 notes on one start.
    const auto built = makePattern (96, 192, { { 96, 120, 0 }, { 108, 120, 1 }, { 130, 140, 0 },
                                               { 96, 100, 0 }, { 150, 160, 1 }, { 170, 192, 0 } })
                           .buildEvents();

    struct Expected
    {
        juce::int64 start, length, legatoEnd;
    };

    const std::vector<Expected> expected { { 0, 24, 34 }, { 12, 12, 54 }, { 34, 10, 74 },
                                           { 0, 4, 34 }, { 54, 10, 96 }, { 74, 22, 96 } };

    // Entries 0 and 3 are both of row 0 and start together at 0; each has 34 as its legatoEnd, the
    // next later start, not the other's 0. The last entry of a row gets the loop's end, 96.
    ASSERT_EQ (built.data.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (built.data[i].start, expected[i].start);
        EXPECT_EQ (built.data[i].length, expected[i].length);
        EXPECT_EQ (built.data[i].legatoEnd, expected[i].legatoEnd);
    }

    // Room for the playback, so that it never allocates.
    EXPECT_GE (built.sounding.capacity(), built.data.size());
    EXPECT_GE (built.actions.capacity(), 3 * built.data.size() + 1);
}

//==============================================================================
// A row with a loop of its own gets a lane: its notes that start within that loop, counted from
// the pattern's loop start, whether or not they lie inside the pattern's loop.
TEST (BuildEvents, RowLoopsGetLanesOfTheirOwn)
{
    // Loop 96 to 480; row 1 loops every 72 ticks, row 3 every 600, row 5 has a loop but no notes.
    auto pattern = makePattern (96, 480, { { 96, 120, 0 }, { 96, 108, 1 }, { 120, 200, 1 }, { 168, 180, 1 },
                                           { 500, 540, 3 }, { 90, 100, 3 }, { 470, 490, 0 } });
    pattern.setRowLoop (1, 72);
    pattern.setRowLoop (3, 600);
    pattern.setRowLoop (5, 48);
    const auto built = pattern.buildEvents();

    struct Expected
    {
        int noteNumber, lane;
        juce::int64 start, length, legatoEnd;
        // The position in pattern.notes, where notes left out still count: the last entry comes
        // from note 4 although it is entry 3.
        std::uint32_t noteIndex;
    };

    // The second note of row 1 is held to the row's loop end; the one at 168 starts on it and the
    // one at 90 before the loop start: both are left out, as is the row 0 note past the loop end.
    const std::vector<Expected> expected { { 0, 0, 0, 24, 384, 0 }, { 1, 1, 0, 12, 24, 1 }, { 1, 1, 24, 48, 72, 2 },
                                           { 3, 2, 404, 40, 600, 4 } };

    // Lane 0 is the pattern's loop and lane n is built.lanes[n - 1]. Row 1's second note runs from
    // 24 to 104 and is cut at 72, which leaves a length of 48. Row 3's note starts at 500 - 96 =
    // 404, past the pattern's 384 ticks but within the row's 600.
    ASSERT_EQ (built.data.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (built.data[i].noteNumber, expected[i].noteNumber);
        EXPECT_EQ (built.data[i].lane, expected[i].lane);
        EXPECT_EQ (built.data[i].start, expected[i].start);
        EXPECT_EQ (built.data[i].length, expected[i].length);
        EXPECT_EQ (built.data[i].legatoEnd, expected[i].legatoEnd);
        EXPECT_EQ (built.data[i].noteIndex, expected[i].noteIndex);
    }

    // A failed ASSERT leaves only this lambda, so the remaining timelines are still checked.
    auto expectTimeline = [] (const std::vector<BuiltEvent>& actual, const std::vector<EventSpec>& wanted)
    {
        ASSERT_EQ (actual.size(), wanted.size());
        for (size_t i = 0; i < wanted.size(); ++i)
        {
            SCOPED_TRACE ("event " + std::to_string (i));
            EXPECT_EQ (actual[i].time, wanted[i].time);
            EXPECT_EQ (actual[i].noteOns, wanted[i].noteOns) << describe (actual[i].noteOns);
            EXPECT_EQ (actual[i].noteOffs, wanted[i].noteOffs) << describe (actual[i].noteOffs);
        }
    };

    // Only entry 0 belongs to the pattern's own loop; the stops at its time 0 leave out the lanes'
    // entries.
    expectTimeline (built.events, { { 0, { 0 }, { 0 } }, { 24, {}, { 0 } } });

    ASSERT_EQ (built.lanes.size(), 2u);
    EXPECT_EQ (built.lanes[0].row, 1);
    EXPECT_EQ (built.lanes[0].loopLength, 72);
    // Lane events use indices into the shared built data too. Entry 2 ends on the lane's end, so
    // its stop wraps from 72 to 0 and gets no event of its own.
    expectTimeline (built.lanes[0].events, { { 0, { 1 }, { 1, 2 } }, { 12, {}, { 1 } }, { 24, { 2 }, {} } });
    EXPECT_EQ (built.lanes[1].row, 3);
    EXPECT_EQ (built.lanes[1].loopLength, 600);
    expectTimeline (built.lanes[1].events, { { 0, {}, { 3 } }, { 404, { 3 }, {} }, { 444, {}, { 3 } } });

    // Room for every entry, the lanes' too, and a pass start for each lane.
    EXPECT_GE (built.sounding.capacity(), 4u);
    EXPECT_GE (built.actions.capacity(), 1 + 2 + 4 * 5u);
}

TEST (BuildEvents, RowLoopsHoldAtTheEndsOfTheTickRange)
{
    constexpr auto max = std::numeric_limits<juce::int64>::max();
    constexpr auto min = std::numeric_limits<juce::int64>::min();

    // When takesPart is false the numbers after it are not read.
    struct Case
    {
        const char* name;
        juce::int64 loopStart, loopEnd, rowLoop;
        NoteSpec note;
        bool takesPart;
        juce::int64 start, length, offTime;
    };

    // NoteOnTheLastTick starts at 95 and stops at 96, beyond the pattern's loop but within the
    // row's 1000. OneTickRowLoop cuts 5 ticks to 1, and its stop wraps to 0. NoteDrawnBackwards
    // ends before it starts and counts as length 0, with start and stop both at 30.
    const Case cases[] {
        // The distance from the loop start does not fit into 64 bits: it lies beyond any row loop.
        { "FarNoteOfTheLongestRowLoop", min, min + 96, max, { max - 10, max }, false, 0, 0, 0 },
        { "NearNoteOfTheLongestRowLoop", min, min + 96, max, { min + 5, min + 15 }, true, 5, 10, 15 },
        { "NoteOnTheLastTick", max - 96, max, 1000, { max - 1, max }, true, 95, 1, 96 },
        { "OneTickRowLoop", 0, 96, 1, { 0, 5 }, true, 0, 1, 0 },
        { "NoteDrawnBackwards", 0, 96, 48, { 30, 10 }, true, 30, 0, 30 },
        { "LoopOfNoLength", 96, 96, 48, { 96, 100 }, false, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pattern = makePattern (c.loopStart, c.loopEnd, { c.note });
        pattern.setRowLoop (0, c.rowLoop);
        const auto built = pattern.buildEvents();

        // The only note is on row 0, which has its own loop, so nothing is left for the pattern's
        // timeline.
        EXPECT_TRUE (built.events.empty());
        if (! c.takesPart)
        {
            EXPECT_TRUE (built.data.empty());
            EXPECT_TRUE (built.lanes.empty());
            continue;
        }

        ASSERT_EQ (built.data.size(), 1u);
        ASSERT_EQ (built.lanes.size(), 1u);
        EXPECT_EQ (built.lanes[0].loopLength, c.rowLoop);
        EXPECT_EQ (built.data[0].lane, 1);
        EXPECT_EQ (built.data[0].start, c.start);
        EXPECT_EQ (built.data[0].length, c.length);
        EXPECT_EQ (built.data[0].legatoEnd, c.rowLoop);

        // Collects the times at which anything starts or stops; with a single entry there is no
        // need to look at the indices.
        std::set<juce::int64> ons, offs;
        for (const auto& event : built.lanes[0].events)
        {
            if (! event.noteOns.empty())
                ons.insert (event.time);
            if (! event.noteOffs.empty())
                offs.insert (event.time);
        }
        EXPECT_EQ (ons, std::set<juce::int64> { c.start });
        // The outer parentheses keep the macro from splitting its argument at the comma inside the
        // braces. An offTime of 0 merges with the stop at the lane's start.
        EXPECT_EQ (offs, (std::set<juce::int64> { 0, c.offTime }));
    }
}
