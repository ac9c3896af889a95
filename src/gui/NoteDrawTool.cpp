#include "NoteDrawTool.h"

#include "GridContext.h"
#include "RowRangeHint.h"
#include "engine/Kestrova.h"
#include "engine/RowNotes.h"
#include "engine/Ticks.h"

NoteDrawTool::NoteDrawTool (GridContext& c)
    : context (c)
{
}

void NoteDrawTool::draw (const juce::MouseEvent& e)
{
    auto& state = context.state;
    auto& editorState = context.editorState;
    const auto& geometry = context.geometry;

    // A note there would never sound: the grid says why instead.
    const auto row = geometry.yToRow (e.y);
    if (RowNotes::Rule::of (context.processor).isBeyondRange (row))
    {
        state.rowHint = RowRangeHint::textFor (row);
        state.rowHintRow = row;
        context.repaintAll();
        return;
    }

    context.repaintSelection();
    state.selectedNotes.clear();

    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    // A new note starts on the grid line at or left of the mouse.
    const auto start = geometry.xToTicks (e.x, true, true);

    if (e.mods.isShiftDown())
        editorState.lastNoteLength = geometry.getGridStep();

    // A restored editor state may hold no length yet; a note is never drawn without one.
    if (editorState.lastNoteLength <= 0)
        editorState.lastNoteLength = juce::jmax ((juce::int64)1, geometry.getGridStep());

    PatternNote note;
    note.data.noteNumber = row;
    note.data.velocity = editorState.lastNoteVelocity;
    note.data.pan = 0.0;
    note.start = start;
    note.end = Ticks::add (start, editorState.lastNoteLength);
    notes.push_back (note);

    context.processor.requestRebuild();
    context.repaintNotes();
    context.updateCursorPosition (e);

    const auto index = static_cast<juce::uint64> (notes.size() - 1);
    state.hoverNote = index;
    state.noteDrags.clear();

    if (e.mods.isShiftDown())
    {
        state.dragAction = DragAction::resizeNoteEnd;
        state.noteDrags.push_back ({ index, 0, 0, 0 });
    }
    else
    {
        state.dragAction = DragAction::moveNotes;
        state.noteDrags.push_back (context.makeDragRecord (index, e));
    }

    context.repaintNotes();
}
