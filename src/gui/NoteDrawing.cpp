#include "NoteDrawing.h"

#include "ClippedFill.h"
#include "NoteEdits.h"
#include "Palette.h"

namespace NoteDrawing
{
namespace
{
// A note whose parts would be narrower than this shows none: the lines would merge.
constexpr int minimumPartWidth = 4;
constexpr float leastFillAlpha = 0.3f;
constexpr int outlineWidth = 2;
} // namespace

float fillAlpha (double chance) noexcept
{
    return leastFillAlpha + (1.0f - leastFillAlpha) * static_cast<float> (NoteEdits::shownChance (chance));
}

juce::Array<int> ratchetSeparators (juce::Rectangle<int> bounds, int ratchet)
{
    juce::Array<int> xs;
    const auto parts = NoteEdits::shownRatchet (ratchet);

    if (parts < 2 || bounds.getWidth() < parts * minimumPartWidth)
        return xs;

    for (int k = 1; k < parts; ++k)
        xs.add (bounds.getX() + juce::roundToInt (static_cast<double> (bounds.getWidth()) * k / parts));

    return xs;
}

void paintNote (juce::Graphics& g, juce::Rectangle<int> bounds, const NoteData& data, juce::Colour fill)
{
    // A note may reach far off screen: only what lies in the clip is drawn.
    g.setColour (fill.withMultipliedAlpha (fillAlpha (data.chance)));
    ClippedFill::fill (g, bounds);

    const auto height = bounds.getHeight();
    const auto velocity = NoteEdits::shownVelocity (data.velocity);
    g.setColour (VELOCITY_SHADE_COLOUR);
    ClippedFill::fill (g, bounds.getX(), bounds.getY(), bounds.getWidth(), juce::jmax (0, height - static_cast<int> (height * velocity)));

    g.setColour (NOTE_OUTLINE_COLOUR);
    for (const auto x : ratchetSeparators (bounds, data.ratchet))
        ClippedFill::fill (g, x, bounds.getY() + outlineWidth, 1, juce::jmax (0, height - 2 * outlineWidth));

    // The outline's four sides in one fill, as Graphics::drawRect makes them.
    auto rest = bounds;
    juce::RectangleList<float> outline;
    for (const auto side : { rest.removeFromTop (outlineWidth), rest.removeFromBottom (outlineWidth),
             rest.removeFromLeft (outlineWidth), rest.removeFromRight (outlineWidth) })
        if (const auto part = ClippedFill::visiblePart (g, side.getX(), side.getY(), side.getWidth(), side.getHeight()); !part.isEmpty())
            outline.addWithoutMerging (part.toFloat());

    g.fillRectList (outline);
}
} // namespace NoteDrawing
