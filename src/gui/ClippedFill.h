#pragma once

#include <juce_graphics/juce_graphics.h>

// Fills of the grid and the beat bar that keep to what can show. A tick far off screen gives a
// rectangle that reaches beyond what JUCE's renderer can hold (its edge tables work in 24.8 fixed
// point, a scaled context converts to float and back), and beyond the int range; only the part
// inside the clip is handed on, which draws the same pixels.
namespace ClippedFill
{
// The part of the rectangle inside the clip, empty when none of it is.
juce::Rectangle<int> visiblePart (const juce::Graphics& g, juce::int64 x, juce::int64 y, juce::int64 width, juce::int64 height);

void fill (juce::Graphics& g, juce::int64 x, juce::int64 y, juce::int64 width, juce::int64 height);

inline void fill (juce::Graphics& g, juce::Rectangle<int> area)
{
    fill (g, area.getX(), area.getY(), area.getWidth(), area.getHeight());
}
} // namespace ClippedFill
