#pragma once

#include "GridTool.h"

class GridContext;

// Moves the notes the hover chose (the hovered note, or every selected note when it is selected):
// their lengths never change and no start goes below tick 0. Ctrl keeps the ticks, Shift the rows.
class NoteDragTool : public GridTool
{
public:
    explicit NoteDragTool (GridContext& context);

    // A left press on a note: an unselected note lends its length and velocity to the next drawn
    // one, and with Shift the notes are copied first, so that the copies stay behind.
    void press (const juce::MouseEvent& e);
    void drag (const juce::MouseEvent& e) override;

    // A middle press with Alt: the notes' velocity back to the default.
    void resetVelocities();

private:
    void duplicateDraggedNotes();

    GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteDragTool)
};
