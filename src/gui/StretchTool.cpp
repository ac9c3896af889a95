#include "StretchTool.h"

#include "GridContext.h"
#include "engine/Kestrova.h"
#include "engine/Ticks.h"

#include <cmath>

StretchTool::StretchTool (GridContext& c)
    : context (c)
{
}

void StretchTool::prepare()
{
    auto& state = context.state;
    const auto& notes = context.getPattern().getNotes();

    // An empty range gives the notes no place within it; without records the stretch is refused
    // and the notes stay as they are. Differences of doubles, as the ends may lie further apart
    // than a tick can count.
    state.stretchRecords.clear();
    const auto range = static_cast<double> (state.selectionEnd) - static_cast<double> (state.selectionStart);
    if (range == 0.0)
        return;

    for (const auto index : state.selectedNotes)
    {
        if (index >= notes.size())
            continue;

        const auto& note = notes[index];
        state.stretchRecords.push_back ({ index,
            (static_cast<double> (note.start) - static_cast<double> (state.selectionStart)) / range,
            (static_cast<double> (note.end) - static_cast<double> (state.selectionStart)) / range });
    }
}

void StretchTool::drag (const juce::MouseEvent& e)
{
    const auto& state = context.state;
    const auto tick = context.geometry.xToTicks (e.x, !e.mods.isAltDown(), false);

    if (state.dragAction == DragAction::stretchSelectionStart)
        stretchSelection (tick, state.selectionEnd);
    else
        stretchSelection (state.selectionStart, tick);
}

void StretchTool::stretchSelection (juce::int64 newStart, juce::int64 newEnd)
{
    auto& state = context.state;

    // No records: the range was empty when the handle was hovered, and there is nothing to scale.
    if (state.stretchRecords.empty())
        return;

    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    context.repaintSelection();

    // Not clamped: a handle dragged past the other one mirrors the notes.
    const auto span = static_cast<double> (newEnd) - static_cast<double> (newStart);
    for (const auto& record : state.stretchRecords)
    {
        if (record.noteIndex >= notes.size())
            continue;

        auto& note = notes[record.noteIndex];
        note.start = Ticks::add (newStart, Ticks::fromDouble (std::round (record.startRatio * span)));
        note.end = Ticks::add (newStart, Ticks::fromDouble (std::round (record.endRatio * span)));
    }

    state.selectionStart = newStart;
    state.selectionEnd = newEnd;
    context.repaintSelection();
    context.processor.requestRebuild();
}
