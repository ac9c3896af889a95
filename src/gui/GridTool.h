#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One family of the grid's drag gestures. The hover chooses what the next drag does; the grid
// hands each step of the drag to the tool of that choice.
class GridTool
{
public:
    virtual ~GridTool() = default;

    virtual void drag (const juce::MouseEvent& e) = 0;
};
