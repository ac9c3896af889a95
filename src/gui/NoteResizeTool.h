#pragma once

#include "GridTool.h"

class GridContext;

// Moves one edge of the notes the hover chose, the start or the end as the hover found it: never
// shorter than one grid step while snapping, or one tick without, and no start below tick 0.
class NoteResizeTool : public GridTool
{
public:
    explicit NoteResizeTool (GridContext& context);

    void drag (const juce::MouseEvent& e) override;

private:
    GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteResizeTool)
};
