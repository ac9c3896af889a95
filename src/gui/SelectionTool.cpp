/*
 * Turns mouse presses and drags into the selection kept in context.state: a set of note indices
 * and a tick range. startBand fixes the corner where the band begins, drag rebuilds the band from
 * that corner at every mouse move, and clickNote changes the set by one note at a time. Repaints
 * are requested both before and after a change, so the place the selection leaves is redrawn as
 * well as the one it takes.
 */
#include "SelectionTool.h"

#include "GridContext.h"

SelectionTool::SelectionTool (GridContext& c)
    : context (c)
{
}

void SelectionTool::startBand (const juce::MouseEvent& e)
{
    auto& state = context.state;

    if (!e.mods.isShiftDown())
    {
        context.repaintSelection();
        state.selectedNotes.clear();
    }

    state.dragAction = DragAction::selectArea;
    state.bandOrigin = { e.x, e.y };
    context.repaintNotes();
    context.repaintSelection();
}

void SelectionTool::drag (const juce::MouseEvent& e)
{
    auto& state = context.state;
    const auto& geometry = context.geometry;

    context.repaintArea (state.selectionBand);
    context.repaintSelection();

    // The band may be drawn in any direction from its origin: from (100, 50) to (40, 80) it gets
    // left 40, top 50, right 100 and bottom 80.
    state.selectionBand = juce::Rectangle<int>::leftTopRightBottom (juce::jmin (state.bandOrigin.x, e.x),
        juce::jmin (state.bandOrigin.y, e.y),
        juce::jmax (state.bandOrigin.x, e.x),
        juce::jmax (state.bandOrigin.y, e.y));
    context.repaintArea (state.selectionBand);

    // Without Shift the set is built anew at every move, so a note drops out once the band leaves
    // it. With Shift a note that was touched stays.
    if (!e.mods.isShiftDown())
        state.selectedNotes.clear();

    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto r = geometry.getNoteBounds (notes[i]);
        if (!r.isEmpty() && !state.selectionBand.isEmpty() && r.intersects (state.selectionBand))
            state.selectedNotes.insert (i);
    }

    if (!state.selectedNotes.empty())
    {
        const bool snap = !e.mods.isAltDown();
        // The range starts as the band's edges and widens to enclose the selected notes: a band
        // over ticks 100 to 300 with a note from 50 to 120 gives 50 to 300.
        auto first = geometry.xToTicks (state.selectionBand.getX(), snap, false);
        auto last = geometry.xToTicks (state.selectionBand.getRight(), snap, false);

        for (const auto index : state.selectedNotes)
        {
            if (index >= notes.size())
                continue;

            first = juce::jmin (first, notes[index].start);
            last = juce::jmax (last, notes[index].end);
        }

        state.selectionStart = first;
        state.selectionEnd = last;
    }

    context.repaintSelection();
}

void SelectionTool::clickNote (const juce::ModifierKeys& mods)
{
    auto& state = context.state;
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());

    if (!context.isNoteIndex (state.hoverNote))
        return;

    context.repaintSelection();
    const auto& note = pattern.getNotes()[state.hoverNote];

    if (!mods.isShiftDown())
    {
        state.selectedNotes = { state.hoverNote };
        state.selectionStart = note.start;
        state.selectionEnd = note.end;
    }
    else if (state.selectedNotes.count (state.hoverNote) == 0)
    {
        // With nothing selected, start and end may remain from an earlier selection, so the range
        // is taken from this note alone instead of being widened.
        if (state.selectedNotes.empty())
        {
            state.selectionStart = note.start;
            state.selectionEnd = note.end;
        }
        else
        {
            state.selectionStart = juce::jmin (state.selectionStart, note.start);
            state.selectionEnd = juce::jmax (state.selectionEnd, note.end);
        }

        state.selectedNotes.insert (state.hoverNote);
    }
    else
    {
        state.selectedNotes.erase (state.hoverNote);
    }

    context.repaintSelection();
}
