#pragma once

#include "engine/PatternNote.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class GridContext;

// The grid's keys: undo and redo, select all or none, copy, the view's fit (F), and the edits of
// the selection (delete, cut, paste, duplicate, the arrow moves), each of them one step of the
// history.
class GridKeyHandler
{
public:
    // stepHistory walks the history one step (forward for a redo); false when there was none.
    GridKeyHandler (GridContext& context, std::function<bool (bool forward)> stepHistory);

    // True for every key the grid uses, even when it had nothing to do: the host must not act on
    // it instead.
    bool keyPressed (const juce::KeyPress& key);

private:
    // Does what an editing key asks and returns the step's name; empty for a key it does not use.
    juce::String handleEditKey (const juce::KeyPress& key);

    void selectAll();
    void deselectAll();
    void deleteSelectedNotes();
    void shiftSelectedRows (int delta);
    void shiftSelectedTicks (juce::int64 delta);
    void copySelection();
    void paste();
    void duplicateSelection();
    void addAndSelect (const std::vector<PatternNote>& added);

    GridContext& context;
    std::function<bool (bool)> stepHistory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GridKeyHandler)
};
