#pragma once

#include <juce_graphics/juce_graphics.h>

// Fills of the grid and the beat bar that stay within what JUCE's renderer can draw. A tick far
// off screen gives a rectangle beyond its reach (its edge tables work in 24.8 fixed point, and a
// scaled context converts to float and back), or beyond the int range. Such a rectangle is cut
// to the clip first, which draws the same pixels; any other is handed on whole, as it always was.
namespace ClippedFill
{
// A rectangle whose edges all lie within this many pixels of the origin is handed on whole: four
// times as far is still within the renderer's range.
constexpr juce::int64 reach = 1 << 20;

bool isWithinReach (juce::int64 x, juce::int64 y, juce::int64 width, juce::int64 height) noexcept;

inline bool isWithinReach (juce::Rectangle<int> area) noexcept
{
    return isWithinReach (area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

// The part of the rectangle inside the clip bounds, empty when none of it is.
juce::Rectangle<int> visiblePart (juce::Rectangle<int> clip, juce::int64 x, juce::int64 y, juce::int64 width, juce::int64 height);

void fill (juce::Graphics& g, juce::int64 x, juce::int64 y, juce::int64 width, juce::int64 height);

inline void fill (juce::Graphics& g, juce::Rectangle<int> area)
{
    fill (g, area.getX(), area.getY(), area.getWidth(), area.getHeight());
}
} // namespace ClippedFill
