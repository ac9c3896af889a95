#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What an empty grid says in its middle, so that a first-time user who hears nothing knows how
// to start: draw a note, or load a ready figure.
class EmptyGridHint
{
public:
    static inline const juce::String drawLine { "Click in the grid to draw a note" };
    static inline const juce::String presetLine { "or pick a ready figure from the preset list above" };

    // The area the hint covers, centred in a grid of the given bounds.
    static juce::Rectangle<int> getArea (juce::Rectangle<int> gridBounds);

    // The preset line only where there are presets to pick.
    static void paint (juce::Graphics& g, juce::Rectangle<int> gridBounds, bool withPresetLine);
};
