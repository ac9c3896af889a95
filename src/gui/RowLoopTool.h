#pragma once

#include "GridTool.h"

class GridContext;

// Drags the end of a row's own loop, as the hover found it, to the snapped mouse tick; the loop
// keeps at least one step (one tick without snapping).
class RowLoopTool : public GridTool
{
public:
    explicit RowLoopTool (GridContext& context);

    void drag (const juce::MouseEvent& e) override;

private:
    GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowLoopTool)
};
