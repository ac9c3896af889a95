#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class GridContext;

// The wheel over notes (the hovered note, or every selected note when it is selected): Alt
// changes their velocity, Shift their chance in 5 % steps, Shift+Alt their ratchet. Every wheel
// event is a step of its own, as every click of the wheel is one change.
class WheelEdits
{
public:
    explicit WheelEdits (GridContext& context);

    // Off a note it does nothing.
    void turn (const juce::ModifierKeys& mods, const juce::MouseWheelDetails& wheel);

private:
    void changeVelocity (float deltaY);

    GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WheelEdits)
};
