#include "engine/HeldKeys.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using Latch = HeldKeys::Latch;

// A step of what the player does: a key down (positive note), a key up (negative note), or the
// pedal (pedal true: down, false: up).
struct Step
{
    // The sign carries the direction, so note 0 cannot be pressed with a Step: it would run as a
    // release.
    int key = 0;
    int pedal = -1; // -1: a key, 0: pedal up, 1: pedal down
};

// Leaving out the second member keeps pedal at -1, which marks the step as a key.
Step down (int note) { return { note }; }
Step up (int note) { return { -note }; }
Step pedal (bool isDown) { return { 0, isDown ? 1 : 0 }; }

// Keeps the order of notes(), so the comparisons below check order as well as content.
std::vector<int> notesOf (const HeldKeys& keys)
{
    std::vector<int> notes;
    for (const auto& n : keys.notes())
        notes.push_back (n.noteNumber);
    return notes;
}

std::vector<int> rowsOf (HeldKeys& keys, HeldKeys::RowOrder order)
{
    keys.setOrder (order);
    std::vector<int> notes;
    for (const auto& n : keys.rows())
        notes.push_back (n.noteNumber);
    return notes;
}

void run (HeldKeys& keys, const std::vector<Step>& steps, Latch latch)
{
    for (const auto& step : steps)
    {
        if (step.pedal >= 0)
            keys.setPedal (step.pedal == 1, latch);
        else if (step.key > 0)
            keys.press (step.key, 0.5, latch);
        else
            keys.release (-step.key, latch);
    }
}

// One latch mode applies to all steps of a case, and held is the set after the last step; states
// in between are not checked.
struct LatchCase
{
    const char* name;
    Latch latch;
    std::vector<Step> steps;
    std::vector<int> held;
};
} // namespace

TEST (HeldKeys, WhatEachLatchModeAndThePedalKeep)
{
    const std::vector<LatchCase> cases {
        { "off: the keys down", Latch::off, { down (60), down (64), up (60) }, { 64 } },
        { "off: all up, nothing", Latch::off, { down (60), down (64), up (60), up (64) }, {} },
        { "latch: the chord stays", Latch::latch, { down (60), down (64), up (60), up (64) }, { 60, 64 } },
        { "latch: keys down together join", Latch::latch, { down (60), down (64), up (64), down (67), up (60), up (67) }, { 60, 64, 67 } },
        { "latch: the first key after all were up starts anew", Latch::latch, { down (60), down (64), up (60), up (64), down (62) }, { 62 } },
        { "add: each key joins", Latch::add, { down (60), up (60), down (64), up (64) }, { 60, 64 } },
        { "add: a latched key again leaves", Latch::add, { down (60), up (60), down (64), up (64), down (60), up (60) }, { 64 } },
        { "transpose: the first chord latches", Latch::transpose, { down (60), down (64), down (67), up (60), up (64), up (67) }, { 60, 64, 67 } },
        { "transpose: a single key moves the chord", Latch::transpose,
          { down (60), down (64), down (67), up (60), up (64), up (67), down (62), up (62) }, { 62, 66, 69 } },
        { "transpose: two keys latch a new chord", Latch::transpose,
          { down (60), down (64), up (60), up (64), down (50), down (57), up (50), up (57) }, { 50, 57 } },
        { "transpose: notes moved past 127 are dropped", Latch::transpose,
          { down (60), down (72), up (60), up (72), down (120), up (120) }, { 120 } },
        { "pedal: released keys stay while it holds", Latch::off, { pedal (true), down (60), down (64), up (60), up (64) }, { 60, 64 } },
        { "pedal: up lets them go", Latch::off, { pedal (true), down (60), down (64), up (60), pedal (false) }, { 64 } },
        { "pedal: a key struck again under it stays after it", Latch::off,
          { pedal (true), down (60), up (60), down (60), pedal (false) }, { 60 } },
        { "pedal with latch: held keys count as down, so new keys join", Latch::latch,
          { pedal (true), down (60), up (60), down (64), up (64), pedal (false), down (67) }, { 67 } },
        { "pedal with latch: while it holds, the chord grows", Latch::latch,
          { pedal (true), down (60), up (60), down (64), up (64) }, { 60, 64 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeldKeys keys;
        run (keys, c.steps, c.latch);
        EXPECT_EQ (notesOf (keys), c.held);
    }
}

// In played order a note keeps the place it took when it joined the held set; the set itself,
// and the pitch order, stay as they were.
TEST (HeldKeys, PlayedOrderInEachLatchMode)
{
    const std::vector<LatchCase> cases {
        { "off: the order pressed", Latch::off, { down (67), down (60), down (64) }, { 67, 60, 64 } },
        { "off: a key pressed again goes last", Latch::off, { down (67), down (60), down (64), up (67), down (67) }, { 60, 64, 67 } },
        { "off: a key struck again under the pedal keeps its place", Latch::off,
          { pedal (true), down (64), down (60), up (64), down (64) }, { 64, 60 } },
        { "latch: the chord keeps its order", Latch::latch, { down (67), down (60), up (67), up (60) }, { 67, 60 } },
        { "latch: a key joining goes last", Latch::latch, { down (67), down (60), up (60), down (62), up (62) }, { 67, 60, 62 } },
        { "latch: a new chord starts the order anew", Latch::latch,
          { down (67), down (60), up (67), up (60), down (64), down (55) }, { 64, 55 } },
        { "add: each key joins last", Latch::add, { down (67), up (67), down (60), up (60), down (64), up (64) }, { 67, 60, 64 } },
        { "add: a key that left and came back goes last", Latch::add,
          { down (67), up (67), down (60), up (60), down (67), up (67), down (67), up (67) }, { 60, 67 } },
        { "transpose: the first chord in the order pressed", Latch::transpose,
          { down (67), down (60), down (64), up (67), up (60), up (64) }, { 67, 60, 64 } },
        // 60 is the lowest: 62 moves the chord up two.
        { "transpose: the moved chord keeps each note's place", Latch::transpose,
          { down (67), down (60), down (64), up (67), up (60), up (64), down (62), up (62) }, { 69, 62, 66 } },
        // 57 alone moves the chord; with 50 down too, the two latch in the order pressed.
        { "transpose: two keys latch a new chord in the order pressed", Latch::transpose,
          { down (67), down (60), down (64), up (67), up (60), up (64), down (57), down (50) }, { 57, 50 } },
        // Up 55 from 60: 73 would be 128.
        { "transpose: a note moved past 127 leaves, the others keep their order", Latch::transpose,
          { down (66), down (73), down (60), up (66), up (73), up (60), down (115), up (115) }, { 121, 115 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeldKeys keys;
        run (keys, c.steps, c.latch);

        auto ascending = c.held;
        std::sort (ascending.begin(), ascending.end());
        EXPECT_EQ (rowsOf (keys, HeldKeys::RowOrder::played), c.held);
        EXPECT_EQ (notesOf (keys), ascending);
        EXPECT_EQ (rowsOf (keys, HeldKeys::RowOrder::pitch), ascending);
    }
}

// Latch off keeps the keys down in the order they had in the chord, also a key pressed again
// since it joined.
TEST (HeldKeys, SwitchingLatchOffKeepsThePlayedOrder)
{
    HeldKeys keys;
    run (keys, { down (64), down (60), up (64), down (64), down (67), up (67) }, Latch::latch);
    ASSERT_EQ (rowsOf (keys, HeldKeys::RowOrder::played), (std::vector<int> { 64, 60, 67 }));

    keys.keepOnlyKeysDown();
    EXPECT_EQ (rowsOf (keys, HeldKeys::RowOrder::played), (std::vector<int> { 64, 60 }));

    keys.clear();
    EXPECT_TRUE (keys.rows().isEmpty());
}

// The own clock starts over on a key that starts a new figure: the first key after all were up
// (in latch too), or any key into an empty set; adding to or moving a latched chord does not.
TEST (HeldKeys, WhichKeysStartANewFigure)
{
    for (const auto latch : { Latch::off, Latch::latch, Latch::add, Latch::transpose })
    {
        SCOPED_TRACE ((int) latch);
        HeldKeys keys;
        EXPECT_TRUE (keys.press (60, 0.5, latch));
        EXPECT_FALSE (keys.press (64, 0.5, latch));
        keys.release (60, latch);
        keys.release (64, latch);

        // After both releases, off has an empty set and latch still holds 60 and 64 with no key
        // down, so 67 starts anew in both. In add it joins the latched notes and in transpose it
        // moves them, so press returns false.
        const bool restarts = latch == Latch::off || latch == Latch::latch;
        EXPECT_EQ (keys.press (67, 0.5, latch), restarts);
    }
}

TEST (HeldKeys, SwitchingLatchOffAndClearing)
{
    HeldKeys keys;
    keys.press (60, 0.5, Latch::latch);
    keys.press (64, 0.7, Latch::latch);
    keys.release (60, Latch::latch);

    // Key 60 is up and held only by the latch, while 64 is still down, so just 64 remains.
    keys.keepOnlyKeysDown();
    ASSERT_EQ (notesOf (keys), (std::vector<int> { 64 }));
    // 0.7 was given to 64 alone, so this also shows that the remaining note kept its own velocity.
    EXPECT_DOUBLE_EQ (keys.notes().getFirst().velocity, 0.7);

    // Key 64 has not been released, so clear() has to drop a key that is still down as well as the
    // pedal.
    keys.setPedal (true, Latch::off);
    keys.clear();
    EXPECT_TRUE (keys.notes().isEmpty());

    // The pedal went with the rest: a key released now is released.
    keys.press (62, 0.5, Latch::off);
    keys.release (62, Latch::off);
    EXPECT_TRUE (keys.notes().isEmpty());
}
