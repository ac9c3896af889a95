/*
 * Turns each drag position into the row's loop length, measured from the pattern's loop start,
 * then asks for a rebuild and a repaint.
 */
#include "RowLoopTool.h"

#include "GridContext.h"
#include "engine/Kestrova.h"
#include "engine/Ticks.h"

RowLoopTool::RowLoopTool (GridContext& c)
    : context (c)
{
}

void RowLoopTool::drag (const juce::MouseEvent& e)
{
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    // The inner limit keeps the length above 0, which would mean no loop of the row's own.
    const auto shortest = context.state.snapEnabled ? juce::jmax ((juce::int64) 1, context.geometry.getGridStep()) : (juce::int64) 1;
    const auto tick = context.geometry.xToTicks (e.x, true, false);

    // A mouse tick at or before the loop start gives 0 or less, which is raised to the shortest
    // length.
    pattern.setRowLoop (context.state.rowLoopRow, juce::jmax (shortest, Ticks::sub (tick, pattern.loopStart)));

    context.processor.requestRebuild();
    // The row's notes change colour as they come into its loop or leave it.
    context.repaintAll();
    context.state.pendingCursor = juce::MouseCursor::LeftRightResizeCursor;
}
