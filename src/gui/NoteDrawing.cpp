/*
 * Paints a note in layers: the fill, the velocity shade, the ratchet separators, then the outline
 * on top. Chance, velocity and ratchet pass through NoteEdits first, so values out of range still
 * draw as something valid. Bounds may reach far off screen, which is why the fills go through
 * ClippedFill.
 */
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
    // A chance of 0.5 gives 0.3 + 0.7 * 0.5 = 0.65; one that is not a number counts as 1 and draws
    // opaque.
    return leastFillAlpha + (1.0f - leastFillAlpha) * static_cast<float> (NoteEdits::shownChance (chance));
}

juce::Array<int> ratchetSeparators (juce::Rectangle<int> bounds, int ratchet)
{
    juce::Array<int> xs;
    const auto parts = NoteEdits::shownRatchet (ratchet);

    if (parts < 2 || bounds.getWidth() < parts * minimumPartWidth)
        return xs;

    // Each position is computed from the full width, so rounding errors don't add up: width 20 in
    // 3 parts puts lines at 7 and 13.
    for (int k = 1; k < parts; ++k)
        xs.add (bounds.getX() + juce::roundToInt (static_cast<double> (bounds.getWidth()) * k / parts));

    return xs;
}

void paintNote (juce::Graphics& g, juce::Rectangle<int> bounds, const NoteData& data, juce::Colour fill)
{
    g.setColour (fill.withMultipliedAlpha (fillAlpha (data.chance)));
    ClippedFill::fill (g, bounds);

    const auto height = bounds.getHeight();
    const auto velocity = NoteEdits::shownVelocity (data.velocity);
    g.setColour (VELOCITY_SHADE_COLOUR);
    // At height 20 and velocity 0.75 the top 5 pixels are shaded; at full velocity none are.
    ClippedFill::fill (g, bounds.getX(), bounds.getY(), bounds.getWidth(), juce::jmax (0, height - static_cast<int> (height * velocity)));

    g.setColour (NOTE_OUTLINE_COLOUR);
    for (const auto x : ratchetSeparators (bounds, data.ratchet))
        ClippedFill::fill (g, x, bounds.getY() + outlineWidth, 1, juce::jmax (0, height - 2 * outlineWidth));

    if (ClippedFill::isWithinReach (bounds))
    {
        g.drawRect (bounds.toFloat(), static_cast<float> (outlineWidth));
        return;
    }

    // A note reaching far off screen: the outline's four sides cut to the clip, in one fill as
    // Graphics::drawRect makes them.
    const auto clip = g.getClipBounds();
    // Each call cuts its strip off rest, in the order listed, so the sides never overlap at the
    // corners and can be added without merging.
    auto rest = bounds;
    juce::RectangleList<float> outline;
    for (const auto side : { rest.removeFromTop (outlineWidth), rest.removeFromBottom (outlineWidth),
             rest.removeFromLeft (outlineWidth), rest.removeFromRight (outlineWidth) })
        outline.addWithoutMerging (ClippedFill::visiblePart (clip, side.getX(), side.getY(), side.getWidth(), side.getHeight()).toFloat());

    g.fillRectList (outline);
}
} // namespace NoteDrawing
