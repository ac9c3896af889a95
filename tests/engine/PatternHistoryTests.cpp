/*
 * Checks that pattern changes made through the processor can be undone and redone, and that a
 * minimum depth of steps is kept. Each test builds its own ProcessorHarness, changes the pattern,
 * then walks the undo manager back or forth and looks at the result. An edit made in place needs a
 * snapshot taken before it and recorded after it, with a rebuild requested for the played pattern.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace KestrovaTest;

namespace
{
std::vector<juce::int64> startsOf (Kestrova& processor)
{
    // Holds the pattern's mutex while copying the starts, so callers can compare the copy without
    // it.
    const std::lock_guard<std::recursive_mutex> lock (processor.getPattern().getMutex());
    std::vector<juce::int64> starts;
    for (const auto& n : processor.getPattern().notes)
        starts.push_back (n.start);
    return starts;
}
} // namespace

// The instance's history: whole-pattern changes and edits made in place are steps that undo and
// redo, with the loop reset; a change that changes nothing is no step; a restored state clears it.
TEST (PatternHistory, StepsUndoRedoAndARestoreClearsThem)
{
    ProcessorHarness h;
    auto& history = h.processor.getUndoManager();
    EXPECT_FALSE (history.canUndo());

    h.processor.changePattern (makePattern ({ { 0, 24, 0 } }), 1.5, "Load preset");

    const auto before = PatternChange::capture (h.processor);
    {
        const std::lock_guard<std::recursive_mutex> lock (h.processor.getPattern().getMutex());
        h.processor.getPattern().notes.push_back ({});
        h.processor.getPattern().notes.back().start = 48;
        h.processor.getPattern().notes.back().end = 60;
    }
    h.processor.requestRebuild();
    h.processor.recordPatternChange (before, "Draw note");
    // The snapshot equals the current pattern here, so "Draw note" has to stay the latest step.
    h.processor.recordPatternChange (PatternChange::capture (h.processor), "Nothing");

    EXPECT_EQ (startsOf (h.processor), (std::vector<juce::int64> { 0, 48 }));
    ASSERT_TRUE (history.canUndo());
    EXPECT_EQ (history.getUndoDescription(), "Draw note");

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (startsOf (h.processor), (std::vector<juce::int64> { 0 }));
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (startsOf (h.processor).empty());
    EXPECT_EQ (h.processor.getLoopReset(), 0.0);
    EXPECT_FALSE (history.canUndo());

    ASSERT_TRUE (history.redo());
    EXPECT_EQ (h.processor.getLoopReset(), 1.5);
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (startsOf (h.processor), (std::vector<juce::int64> { 0, 48 }));

    // The played pattern follows: the undone note no longer sounds.
    ASSERT_TRUE (history.undo());
    h.holdKeys ({ 60 });
    // Tick 48 at 96 ticks a beat is beat 0.5, where the undone note began.
    h.playAt (48.0 / 96);
    EXPECT_TRUE (onlyNoteOns (h.runBlock (512)).empty());

    h.processor.drawNewVariation();
    EXPECT_EQ (history.getUndoDescription(), "New variation");

    juce::MemoryBlock state;
    h.processor.getStateInformation (state);
    h.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (history.canUndo());
    EXPECT_FALSE (history.canRedo());
}

TEST (PatternHistory, KeepsAtLeastTwoHundredSteps)
{
    ProcessorHarness h;
    // The note moves by a tick each time, because an unchanged pattern would add no step.
    for (int i = 0; i < 250; ++i)
        h.processor.changePattern (makePattern ({ { i, i + 1, 0 } }, 1000), 0.0, "Step");

    int steps = 0;
    while (h.processor.getUndoManager().undo())
        ++steps;
    EXPECT_GE (steps, 200);
}
