/*
 * Gives the grid's tools their shared operations: repaints worked out from the notes and the
 * selection, cursor tracking, drag records and edits of note data. Positions come from the
 * geometry, and the changing view data lives in the shared GridState. Methods that walk the notes
 * to repaint or edit them take the pattern's lock themselves. The repaints use the state as it is
 * when they are called, so a caller that changes the selection repaints before the change to cover
 * the old place and after it for the new one.
 */
#include "GridContext.h"

#include "Rows.h"
#include "engine/Kestrova.h"
#include "engine/Ticks.h"

GridContext::GridContext (Kestrova& p, EditorState& e, GridState& s, GridHost& h, juce::Component& g,
    std::function<void (juce::Rectangle<int>)> repaint)
    : processor (p)
    , editorState (e)
    , state (s)
    , host (h)
    , geometry (p, e, s, g)
    , gesture (p)
    , grid (g)
    , repaintHook (std::move (repaint))
{
}

Pattern& GridContext::getPattern() const
{
    return processor.getPattern();
}

void GridContext::repaintNotes() const
{
    auto& pattern = getPattern();
    // The mutex is recursive, so a caller that already holds it, as EraseTool::drag does, can call
    // this.
    const PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();

    if (notes.empty())
        return;

    auto area = geometry.getNoteBounds (notes.front());
    for (const auto& note : notes)
        area = area.getUnion (geometry.getNoteBounds (note));

    repaintArea (area);
}

void GridContext::repaintSelection() const
{
    auto& pattern = getPattern();
    const PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();

    if (state.selectedNotes.empty())
        return;

    // Both ends of every span count on both sides: after a mirrored stretch an end may lie left
    // of its start, and its lines must still be repainted.
    const auto startX = geometry.ticksToScreenX (state.selectionStart);
    const auto endX = geometry.ticksToScreenX (state.selectionEnd);
    auto left = juce::jmin (startX, endX);
    auto right = juce::jmax (startX, endX);

    for (const auto index : state.selectedNotes)
    {
        // A selected index past the end of the list is skipped, not read.
        if (index >= notes.size())
            continue;

        const auto& note = notes[index];
        const auto xs = geometry.ticksToScreenX (note.start);
        const auto xe = geometry.ticksToScreenX (note.end);
        left = juce::jmin (left, xs, xe);
        right = juce::jmax (right, xs, xe);
    }

    // Leaves two pixels of margin on both sides: a span from 100 to 200 gives x 98 and width 104,
    // so the area ends at 202.
    left -= 2;
    repaintArea ({ left, 0, right - left + 2, getHeight() });
}

void GridContext::updateCursorPosition (const juce::MouseEvent& e)
{
    const auto ppn = geometry.getPixelsPerNote();

    // The old cursor column and row are repainted before the state changes, the new ones at the
    // end; otherwise the old lines would stay on screen.
    repaintArea ({ geometry.ticksToScreenX (state.cursorTick), 0, 1, getHeight() });
    repaintArea ({ 0, geometry.rowToY (state.cursorRow), getWidth(), ppn });

    state.cursorTick = geometry.xToTicks (e.x, true, false);
    state.cursorRow = geometry.yToRow (e.y);

    // A row hint lasts only while the cursor stays on its row.
    if (state.rowHint.isNotEmpty() && state.cursorRow != state.rowHintRow)
    {
        state.rowHint.clear();
        repaintAll();
    }

    // Takes effect from the next tick computation on.
    state.snapEnabled = !(e.mods.isAltDown() || (e.mods.isShiftDown() && e.mods.isCommandDown()));
    // Back to the normal cursor on each update; a shape chosen after this call is shown by
    // applyPendingCursor.
    state.pendingCursor = juce::MouseCursor();

    repaintArea ({ geometry.ticksToScreenX (state.cursorTick), 0, 1, getHeight() });
    repaintArea ({ 0, geometry.rowToY (state.cursorRow), getWidth(), ppn });
}

void GridContext::applyPendingCursor()
{
    if (state.pendingCursor != grid.getMouseCursor())
        grid.setMouseCursor (state.pendingCursor);
}

bool GridContext::isNoteIndex (juce::uint64 index) const
{
    return index < getPattern().getNotes().size();
}

// The index must be valid, since it is not checked here. For a note from 960 to 1440 on row 3,
// with the mouse at tick 960 and row 2, the end offset is 480, the start offset 0 and the row
// offset 1.
NoteDragRecord GridContext::makeDragRecord (juce::uint64 noteIndex, const juce::MouseEvent& e) const
{
    const auto& note = getPattern().getNotes()[noteIndex];
    const auto tick = geometry.xToTicks (e.x, true, false);
    const auto row = geometry.yToRow (e.y);
    return { noteIndex, Ticks::sub (note.end, tick), Ticks::sub (note.start, tick), Rows::sub (note.data.noteNumber, row) };
}

void GridContext::updateSelectionRange()
{
    const auto& notes = getPattern().getNotes();
    bool any = false;
    juce::int64 first = 0;
    juce::int64 last = 0;

    for (const auto index : state.selectedNotes)
    {
        if (index >= notes.size())
            continue;

        const auto& note = notes[index];
        // The first valid note sets both bounds, later ones only widen them: notes at 0 to 240 and
        // 480 to 960 give 0 to 960.
        first = any ? juce::jmin (first, note.start) : note.start;
        last = any ? juce::jmax (last, note.end) : note.end;
        any = true;
    }

    if (any)
    {
        state.selectionStart = first;
        state.selectionEnd = last;
    }
}

void GridContext::editNotes (const std::vector<juce::uint64>& indices, const std::function<void (NoteData&)>& edit,
    const juce::String& undoName)
{
    // Captured before the first change, so that the history step holds the notes as they were.
    const auto before = PatternChange::capture (processor);
    {
        auto& pattern = getPattern();
        const PatternLock lock (pattern.getMutex());
        auto& notes = pattern.getNotes();

        for (const auto index : indices)
            if (index < notes.size())
                edit (notes[index].data);
    }

    processor.requestRebuild();
    repaintNotes();
    gesture.recordEdit (before, undoName);
}
