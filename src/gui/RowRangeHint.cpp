/*
 * Builds the hint's text, places it at the grid's bottom left and draws it on a rounded
 * background.
 */
#include "RowRangeHint.h"

#include "Palette.h"

namespace
{
constexpr int hintWidth = 400;
constexpr int hintHeight = 28;
constexpr int margin = 8;
} // namespace

juce::String RowRangeHint::textFor (int row)
{
    return "Row " + juce::String (row) + " plays no note: beyond MIDI's range";
}

juce::Rectangle<int> RowRangeHint::getArea (juce::Rectangle<int> gridBounds)
{
    const auto inside = gridBounds.reduced (margin);
    // A grid of 600 by 300 at the origin gives an area at (8, 264), 400 wide and 28 high; a
    // narrower grid shrinks the width to fit its margins.
    return inside.withTrimmedTop (inside.getHeight() - hintHeight).withWidth (juce::jmin (hintWidth, inside.getWidth()));
}

void RowRangeHint::paint (juce::Graphics& g, juce::Rectangle<int> gridBounds, const juce::String& text)
{
    const auto area = getArea (gridBounds);
    g.setColour (BACKGROUND_COLOUR);
    g.fillRoundedRectangle (area.toFloat(), 6.0f);

    g.setColour (TEXT_COLOUR);
    g.setFont (15.0f);
    g.drawText (text, area.reduced (8, 0), juce::Justification::centredLeft, true);
}
