#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the grid says at its bottom left after a press on a row whose note lies beyond MIDI's
// range, where no note is drawn: a note there would never sound.
class RowRangeHint
{
public:
    // "Row 18 plays no note: beyond MIDI's range".
    static juce::String textFor (int row);

    // The area the hint covers in a grid of the given bounds.
    static juce::Rectangle<int> getArea (juce::Rectangle<int> gridBounds);

    static void paint (juce::Graphics& g, juce::Rectangle<int> gridBounds, const juce::String& text);
};
