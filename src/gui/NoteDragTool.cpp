/*
 * Moves notes with the mouse and resets their velocity. The methods work from state.noteDrags,
 * whose records of note index and offsets must be filled beforehand. press may remember a note's
 * values or leave copies behind, then each drag event places the notes afresh from the mouse
 * position. Edits happen under the pattern's lock and end with a rebuild request to the processor.
 */
#include "NoteDragTool.h"

#include "GridContext.h"
#include "Rows.h"
#include "engine/Kestrova.h"
#include "engine/Ticks.h"

namespace
{
constexpr double defaultVelocity = 0.8;
} // namespace

NoteDragTool::NoteDragTool (GridContext& c)
    : context (c)
{
}

void NoteDragTool::press (const juce::MouseEvent& e)
{
    const auto& mods = e.mods;
    auto& state = context.state;
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();

    context.repaintNotes();
    context.repaintSelection();

    // No selection and a single record mean that one unselected note was pressed. isNoteIndex
    // guards the read below against an index with no note behind it.
    if (state.selectedNotes.empty() && state.noteDrags.size() == 1 && context.isNoteIndex (state.noteDrags.front().noteIndex))
    {
        const auto& note = notes[state.noteDrags.front().noteIndex];
        context.editorState.lastNoteVelocity = note.data.velocity;
        context.editorState.lastNoteLength = Ticks::sub (note.end, note.start);
    }

    // Copying waits until the block above is done with its reference into the notes, as adding
    // notes may move them in memory.
    if (mods.isShiftDown() && !mods.isCommandDown() && !mods.isAltDown())
        duplicateDraggedNotes();
}

void NoteDragTool::duplicateDraggedNotes()
{
    auto& pattern = context.getPattern();
    // press still holds this lock when it calls here, so the mutex must let one thread lock it
    // twice.
    const GridContext::PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    // The records keep naming the originals, so the drag moves them and the copies stay.
    for (const auto& record : context.state.noteDrags)
    {
        if (record.noteIndex >= notes.size())
            continue;

        // Appending leaves the earlier indices unchanged, so the records still fit their notes.
        const auto copy = notes[record.noteIndex];
        notes.push_back (copy);
    }

    context.processor.requestRebuild();
    context.repaintNotes();
}

void NoteDragTool::resetVelocities()
{
    auto& state = context.state;
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    for (const auto& record : state.noteDrags)
        if (record.noteIndex < notes.size())
            notes[record.noteIndex].data.velocity = defaultVelocity;

    if (!state.noteDrags.empty())
        context.editorState.lastNoteVelocity = defaultVelocity;

    if (state.noteDrags.size() == 1 && state.noteDrags.front().noteIndex < notes.size())
    {
        const auto& note = notes[state.noteDrags.front().noteIndex];
        context.editorState.lastNoteLength = Ticks::sub (note.end, note.start);
    }

    context.processor.requestRebuild();
    context.repaintNotes();
}

void NoteDragTool::drag (const juce::MouseEvent& e)
{
    auto& state = context.state;
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    context.repaintNotes();
    context.repaintSelection();

    const auto tick = context.geometry.xToTicks (e.x, true, false);
    const auto row = context.geometry.yToRow (e.y);

    for (const auto& record : state.noteDrags)
    {
        if (record.noteIndex >= notes.size())
            continue;

        auto& note = notes[record.noteIndex];

        if (!e.mods.isCommandDown())
        {
            // The length never changes and the start never goes below 0. At the end of the tick
            // range the note stops; a note longer than the range can count keeps what fits.
            const auto length = Ticks::sub (note.end, note.start);
            // With the mouse at tick 100, an end offset of 50 and a length of 200, the sum 150 is
            // raised to 200 and the note runs from 0 to 200.
            const auto newEnd = juce::jmax (Ticks::add (tick, record.endOffset), length);
            note.end = newEnd;
            note.start = Ticks::sub (newEnd, length);
        }

        // Shift is read at each event: after a press that left copies, the drag stays sideways for
        // as long as Shift is held.
        if (!e.mods.isShiftDown())
            note.data.noteNumber = Rows::add (row, record.rowOffset);
    }

    context.updateSelectionRange();
    context.processor.requestRebuild();
    context.repaintNotes();
    context.repaintSelection();
    state.pendingCursor = juce::MouseCursor::DraggingHandCursor;
}
