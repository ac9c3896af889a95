/*
 * Changes the length of the dragged notes from one edge: state.dragAction picks the edge, the
 * mouse tick plus each record's offset gives its new place, and the opposite edge stays put.
 */
#include "NoteResizeTool.h"

#include "GridContext.h"
#include "engine/Kestrova.h"
#include "engine/Ticks.h"

NoteResizeTool::NoteResizeTool (GridContext& c)
    : context (c)
{
}

void NoteResizeTool::drag (const juce::MouseEvent& e)
{
    auto& state = context.state;
    const auto& geometry = context.geometry;
    const bool movesStart = state.dragAction == DragAction::resizeNoteStart;

    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    context.repaintNotes();
    context.repaintSelection();

    // Held at 1 or more, so that even a grid step of 0 leaves no empty note.
    const auto minimumLength = state.snapEnabled ? juce::jmax ((juce::int64)1, geometry.getGridStep()) : (juce::int64)1;
    const auto tick = geometry.xToTicks (e.x, true, false);

    for (const auto& record : state.noteDrags)
    {
        if (record.noteIndex >= notes.size())
            continue;

        auto& note = notes[record.noteIndex];

        // With a minimum of 240, a note from 480 to 960 can have its start dragged no later than
        // 720, or its end no earlier than 720.
        if (movesStart)
            note.start = juce::jmax ((juce::int64)0, juce::jmin (Ticks::sub (note.end, minimumLength), Ticks::add (tick, record.startOffset)));
        else
            note.end = juce::jmax (Ticks::add (tick, record.endOffset), Ticks::add (note.start, minimumLength));

        // With several notes, the last one handled decides the length of the next drawn note.
        context.editorState.lastNoteLength = Ticks::sub (note.end, note.start);
    }

    context.updateSelectionRange();
    context.processor.requestRebuild();
    context.repaintNotes();
    context.repaintSelection();
    state.pendingCursor = movesStart ? juce::MouseCursor::LeftEdgeResizeCursor : juce::MouseCursor::RightEdgeResizeCursor;
}
