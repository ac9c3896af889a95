/*
 * Takes out at most one note per mouse event. A press clears the selection and then goes through
 * drag, which erases the first note whose bounds contain the mouse and asks for a rebuild.
 */
#include "EraseTool.h"

#include "GridContext.h"
#include "engine/Kestrova.h"

EraseTool::EraseTool (GridContext& c)
    : context (c)
{
}

void EraseTool::press (const juce::MouseEvent& e)
{
    // Repainted before the clear, because repaintSelection does nothing once no note is selected.
    context.repaintSelection();
    context.state.selectedNotes.clear();
    drag (e);
}

void EraseTool::drag (const juce::MouseEvent& e)
{
    auto& state = context.state;
    {
        auto& pattern = context.getPattern();
        const GridContext::PatternLock lock (pattern.getMutex());
        auto& notes = pattern.getNotes();

        for (auto it = notes.begin(); it != notes.end(); ++it)
        {
            if (context.geometry.getNoteBounds (*it).contains (e.x, e.y))
            {
                // Erasing invalidates the iterator, so the loop must end here.
                notes.erase (it);
                state.inspectedNote.reset();
                break;
            }
        }

        state.dragAction = DragAction::none;
        context.processor.requestRebuild();
        context.repaintNotes();
        context.repaintSelection();
    }

    context.updateCursorPosition (e);
    context.applyPendingCursor();
}
