#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class GridContext;

// A left press on empty space draws a note of the last length on the grid line at or left of the
// mouse; the drag that follows moves it, or with Shift draws its end from one grid step on. On a
// row that plays no note with the keys held now it draws none, and has the grid say so.
class NoteDrawTool
{
public:
    explicit NoteDrawTool (GridContext& context);

    void draw (const juce::MouseEvent& e);

private:
    GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteDrawTool)
};
