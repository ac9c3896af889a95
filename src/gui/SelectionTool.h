#pragma once

#include "GridTool.h"

class GridContext;

// Chooses the selected notes with the mouse: Ctrl-drag a band over them (with Shift the band adds
// to the selection), or Ctrl-click a note (with Shift to add it or take it out).
class SelectionTool : public GridTool
{
public:
    explicit SelectionTool (GridContext& context);

    // A left press with Ctrl on empty space.
    void startBand (const juce::MouseEvent& e);
    void drag (const juce::MouseEvent& e) override;

    // A left press with Ctrl on the hovered note.
    void clickNote (const juce::ModifierKeys& mods);

private:
    GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectionTool)
};
