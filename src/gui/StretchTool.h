#pragma once

#include "GridTool.h"

class GridContext;

// Drags one end of the selection's range and scales its notes with it, each from its place in
// the range when the handle was hovered. Past the other end the notes mirror; an empty range has
// nothing to scale and the notes stay as they are.
class StretchTool : public GridTool
{
public:
    explicit StretchTool (GridContext& context);

    // The hover is at a handle: the selected notes' places within the range, for the drag.
    void prepare();

    void drag (const juce::MouseEvent& e) override;

private:
    void stretchSelection (juce::int64 newStart, juce::int64 newEnd);

    GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StretchTool)
};
