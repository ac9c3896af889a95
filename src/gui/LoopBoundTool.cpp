/*
 * Moves one end of the pattern's loop with the mouse, then requests a rebuild and notifies the
 * host, all under the pattern's mutex.
 */
#include "LoopBoundTool.h"

#include "GridContext.h"
#include "engine/Kestrova.h"

LoopBoundTool::LoopBoundTool (GridContext& c)
    : context (c)
{
}

void LoopBoundTool::drag (const juce::MouseEvent& e)
{
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    const auto tick = context.geometry.xToTicks (e.x, true, false);

    // With the end at 960, dragging the start to 1000 leaves it at 960.
    if (context.state.dragAction == DragAction::resizeLoopStart)
        pattern.loopStart = juce::jmin (tick, pattern.loopEnd);
    else
        pattern.loopEnd = juce::jmax (pattern.loopStart, tick);

    context.processor.requestRebuild();
    context.host.loopChanged();
    context.state.pendingCursor = juce::MouseCursor::LeftRightResizeCursor;
}
