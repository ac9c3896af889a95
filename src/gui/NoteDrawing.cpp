#include "NoteDrawing.h"

#include "ClippedFill.h"
#include "NoteEdits.h"
#include "Palette.h"

namespace NoteDrawing
{
namespace
{
// A note whose parts would be narrower than this shows no ticks: they would merge.
constexpr int minimumPartWidth = 4;
constexpr float leastFillAlpha = 0.2f;
constexpr int outlineWidth = 2;
constexpr int tickWidth = 2;
} // namespace

float fillAlpha (double chance) noexcept
{
    // By the square, steeper near 1 than a straight line: 85 % already looks plainly fainter
    // than a note that always plays.
    const auto shown = NoteEdits::shownChance (chance);
    return leastFillAlpha + (1.0f - leastFillAlpha) * static_cast<float> (shown * shown);
}

int velocityHeight (int height, double velocity) noexcept
{
    return juce::jlimit (0, juce::jmax (0, height), juce::roundToInt (height * NoteEdits::shownVelocity (velocity)));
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

int ratchetTickLength (int height) noexcept
{
    return juce::jmax (0, height / 2);
}

void paintNote (juce::Graphics& g, juce::Rectangle<int> bounds, const NoteData& data, juce::Colour fill)
{
    const auto alpha = fillAlpha (data.chance);
    const auto height = bounds.getHeight();
    const auto loud = velocityHeight (height, data.velocity);
    const auto x = static_cast<juce::int64> (bounds.getX());
    const auto y = static_cast<juce::int64> (bounds.getY());

    g.setColour (fill.overlaidWith (VELOCITY_SHADE_COLOUR).withMultipliedAlpha (alpha));
    ClippedFill::fill (g, x, y, bounds.getWidth(), height - loud);
    g.setColour (fill.withMultipliedAlpha (alpha));
    ClippedFill::fill (g, x, y + height - loud, bounds.getWidth(), loud);

    g.setColour (NOTE_OUTLINE_COLOUR);
    for (const auto tickX : ratchetSeparators (bounds, data.ratchet))
        ClippedFill::fill (g, tickX - tickWidth / 2, y + outlineWidth, tickWidth, juce::jmax (0, ratchetTickLength (height) - outlineWidth));

    if (ClippedFill::isWithinReach (bounds))
    {
        g.drawRect (bounds.toFloat(), static_cast<float> (outlineWidth));
        return;
    }

    // A note reaching far off screen: the outline's four sides cut to the clip, in one fill as
    // Graphics::drawRect makes them.
    const auto clip = g.getClipBounds();
    auto rest = bounds;
    juce::RectangleList<float> outline;
    for (const auto side : { rest.removeFromTop (outlineWidth), rest.removeFromBottom (outlineWidth),
             rest.removeFromLeft (outlineWidth), rest.removeFromRight (outlineWidth) })
        outline.addWithoutMerging (ClippedFill::visiblePart (clip, side.getX(), side.getY(), side.getWidth(), side.getHeight()).toFloat());

    g.fillRectList (outline);
}
} // namespace NoteDrawing
