/*
 * Draws two centred lines of text on a translucent rounded panel whose place comes from getArea.
 */
#include "EmptyGridHint.h"

#include "Palette.h"

namespace
{
constexpr int hintWidth = 440;
constexpr int lineHeight = 24;
} // namespace

juce::Rectangle<int> EmptyGridHint::getArea (juce::Rectangle<int> gridBounds)
{
    // The height is 64: two lines of 24 and the 8 pixels that paint takes off above and below.
    // Only the width shrinks with a small grid.
    return gridBounds.withSizeKeepingCentre (juce::jmin (hintWidth, gridBounds.getWidth()), 2 * lineHeight + 16);
}

void EmptyGridHint::paint (juce::Graphics& g, juce::Rectangle<int> gridBounds)
{
    auto area = getArea (gridBounds);
    g.setColour (BACKGROUND_COLOUR.withAlpha (0.8f));
    g.fillRoundedRectangle (area.toFloat(), 6.0f);

    area.reduce (8, 8);
    g.setColour (TEXT_COLOUR);
    g.setFont (18.0f);
    g.drawText (drawLine, area.removeFromTop (lineHeight), juce::Justification::centred, true);
    g.setFont (15.0f);
    g.drawText (presetLine, area.removeFromTop (lineHeight), juce::Justification::centred, true);
}
