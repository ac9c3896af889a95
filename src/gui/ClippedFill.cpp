#include "ClippedFill.h"

#include "engine/Ticks.h"

namespace ClippedFill
{
juce::Rectangle<int> visiblePart (const juce::Graphics& g, juce::int64 x, juce::int64 y, juce::int64 width, juce::int64 height)
{
    const auto clip = g.getClipBounds();
    const auto left = juce::jmax (x, static_cast<juce::int64> (clip.getX()));
    const auto top = juce::jmax (y, static_cast<juce::int64> (clip.getY()));
    const auto right = juce::jmin (Ticks::add (x, width), static_cast<juce::int64> (clip.getRight()));
    const auto bottom = juce::jmin (Ticks::add (y, height), static_cast<juce::int64> (clip.getBottom()));

    if (left >= right || top >= bottom)
        return {};

    return { static_cast<int> (left), static_cast<int> (top), static_cast<int> (right - left), static_cast<int> (bottom - top) };
}

void fill (juce::Graphics& g, juce::int64 x, juce::int64 y, juce::int64 width, juce::int64 height)
{
    const auto part = visiblePart (g, x, y, width, height);
    if (!part.isEmpty())
        g.fillRect (part);
}
} // namespace ClippedFill
