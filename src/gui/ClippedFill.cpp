/*
 * Draws rectangles given in 64-bit coordinates through a renderer that takes ints. fill asks
 * isWithinReach first and hands a near rectangle on unchanged; otherwise it draws only what
 * visiblePart leaves inside the clip.
 */
#include "ClippedFill.h"

#include "engine/Ticks.h"

namespace ClippedFill
{
namespace
{
bool isNear (juce::int64 value) noexcept
{
    return -reach <= value && value <= reach;
}
} // namespace

bool isWithinReach (juce::int64 x, juce::int64 y, juce::int64 width, juce::int64 height) noexcept
{
    // The sums are reached only when all four values are near, so they cannot overflow.
    return isNear (x) && isNear (y) && isNear (width) && isNear (height) && isNear (x + width) && isNear (y + height);
}

juce::Rectangle<int> visiblePart (juce::Rectangle<int> clip, juce::int64 x, juce::int64 y, juce::int64 width, juce::int64 height)
{
    const auto left = juce::jmax (x, static_cast<juce::int64> (clip.getX()));
    const auto top = juce::jmax (y, static_cast<juce::int64> (clip.getY()));
    const auto right = juce::jmin (Ticks::add (x, width), static_cast<juce::int64> (clip.getRight()));
    const auto bottom = juce::jmin (Ticks::add (y, height), static_cast<juce::int64> (clip.getBottom()));

    // Also catches a zero or negative width or height.
    if (left >= right || top >= bottom)
        return {};

    // Every edge now lies within the clip's int edges, so the casts lose nothing. With a clip from
    // 0 to 800, an x of -5000000 and a width of 5000100 leave 0 to 100.
    return { static_cast<int> (left), static_cast<int> (top), static_cast<int> (right - left), static_cast<int> (bottom - top) };
}

void fill (juce::Graphics& g, juce::int64 x, juce::int64 y, juce::int64 width, juce::int64 height)
{
    if (isWithinReach (x, y, width, height))
    {
        g.fillRect (static_cast<int> (x), static_cast<int> (y), static_cast<int> (width), static_cast<int> (height));
        return;
    }

    if (const auto part = visiblePart (g.getClipBounds(), x, y, width, height); !part.isEmpty())
        g.fillRect (part);
}
} // namespace ClippedFill
