#pragma once

#include "GridTool.h"

class GridContext;

// A right press or drag erases the notes under the mouse, one per event, and selects no note.
class EraseTool : public GridTool
{
public:
    explicit EraseTool (GridContext& context);

    void press (const juce::MouseEvent& e);
    void drag (const juce::MouseEvent& e) override;

private:
    GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EraseTool)
};
