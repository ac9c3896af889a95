#pragma once

#include "GridTool.h"

class GridContext;

// Drags the loop's start or end, as the hover found it, to the snapped mouse tick; neither passes
// the other.
class LoopBoundTool : public GridTool
{
public:
    explicit LoopBoundTool (GridContext& context);

    void drag (const juce::MouseEvent& e) override;

private:
    GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopBoundTool)
};
