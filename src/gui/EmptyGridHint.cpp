/*
 * Draws the hint as a translucent rounded panel centred in the grid, one or two lines high;
 * getArea gives the larger of the two sizes.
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
    // A grid narrower than the panel limits its width, so the hint never reaches past the sides.
    return gridBounds.withSizeKeepingCentre (juce::jmin (hintWidth, gridBounds.getWidth()), 2 * lineHeight + 16);
}

void EmptyGridHint::paint (juce::Graphics& g, juce::Rectangle<int> gridBounds, bool withPresetLine)
{
    auto area = getArea (gridBounds);
    // Without the second line the panel shrinks around its centre from 64 to 40 pixels high, so it
    // stays inside getArea.
    if (!withPresetLine)
        area = area.withSizeKeepingCentre (area.getWidth(), lineHeight + 16);

    g.setColour (BACKGROUND_COLOUR.withAlpha (0.8f));
    g.fillRoundedRectangle (area.toFloat(), 6.0f);

    area.reduce (8, 8);
    g.setColour (TEXT_COLOUR);
    g.setFont (18.0f);
    g.drawFittedText (drawLine, area.removeFromTop (lineHeight), juce::Justification::centred, 1, 0.8f);
    if (withPresetLine)
    {
        g.setFont (15.0f);
        g.drawFittedText (presetLine, area.removeFromTop (lineHeight), juce::Justification::centred, 1, 0.8f);
    }
}
