#pragma once

#include "GestureRecorder.h"
#include "GridGeometry.h"
#include "GridHost.h"
#include "GridState.h"
#include "engine/EditorState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <mutex>
#include <vector>

class Kestrova;

// What the grid's painter, tools and key handler work on, so that none of them needs the grid
// component: the processor's pattern, the editor's view state, the grid's own state and mapping,
// its repaints, and the history its gestures write. The grid makes one and lends it to them.
class GridContext
{
public:
    using PatternLock = std::lock_guard<std::recursive_mutex>;

    // Every repaint goes through repaintArea, so that a measurement can see the areas.
    GridContext (Kestrova& processor, EditorState& editorState, GridState& state, GridHost& host,
        juce::Component& grid, std::function<void (juce::Rectangle<int>)> repaintArea);

    Kestrova& processor;
    EditorState& editorState;
    GridState& state;
    GridHost& host;
    const GridGeometry geometry;
    GestureRecorder gesture;

    // The pattern of the slot the editor edits. Asked for each time, never kept: the edited slot
    // changes under the grid (a slot button, an undone step of another slot).
    Pattern& getPattern() const;

    juce::Rectangle<int> getLocalBounds() const { return grid.getLocalBounds(); }
    int getWidth() const noexcept { return grid.getWidth(); }
    int getHeight() const noexcept { return grid.getHeight(); }

    void repaintArea (juce::Rectangle<int> area) const { repaintHook (area); }
    void repaintAll() const { repaintHook (grid.getLocalBounds()); }
    // The union of every note's bounds, and the selection's range with its notes, full height.
    void repaintNotes() const;
    void repaintSelection() const;

    // Follows the mouse's snapped tick and row; Alt, or Shift with Ctrl, turns snapping off from
    // the next tick computation on.
    void updateCursorPosition (const juce::MouseEvent& e);
    void applyPendingCursor();

    bool isNoteIndex (juce::uint64 index) const;

    // A note's place relative to the snapped mouse tick and row at e.
    NoteDragRecord makeDragRecord (juce::uint64 noteIndex, const juce::MouseEvent& e) const;

    // The selection's range becomes the span of its notes; an empty one keeps its range.
    void updateSelectionRange();

    // Changes the notes' data in place as one step of the history (or part of the gesture's):
    // the pattern is rebuilt and every index stays valid.
    void editNotes (const std::vector<juce::uint64>& indices, const std::function<void (NoteData&)>& edit, const juce::String& undoName);

private:
    juce::Component& grid;
    std::function<void (juce::Rectangle<int>)> repaintHook;
};
