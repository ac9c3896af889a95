/*
 * Converts between ticks and x, and between rows and y, for drawing and for hit tests. Every
 * result is limited before it becomes an int, so extreme ticks or scroll offsets end far off
 * screen instead of overflowing. The snap setting is read from GridState at each call, so a change
 * counts from the next conversion on.
 */
#include "GridGeometry.h"

#include "Rows.h"
#include "engine/Kestrova.h"
#include "engine/Ticks.h"

#include <cmath>

GridGeometry::GridGeometry (Kestrova& p, const EditorState& e, const GridState& s, const juce::Component& g)
    : processor (p)
    , editorState (e)
    , state (s)
    , grid (g)
{
}

int GridGeometry::toPixels (double x) noexcept
{
    // Also a non-number, which lands at 0 rather than anywhere.
    if (!(x == x))
        return 0;
    // Limited while still a double, because rounding a value outside the int range has no defined
    // result.
    return juce::roundToInt (juce::jlimit (static_cast<double> (-pixelLimit), static_cast<double> (pixelLimit), x));
}

int GridGeometry::toPixels (juce::int64 x) noexcept
{
    return static_cast<int> (juce::jlimit (static_cast<juce::int64> (-pixelLimit), static_cast<juce::int64> (pixelLimit), x));
}

int GridGeometry::getTimebase() const
{
    return juce::jmax (1, processor.getPattern().getTimebase());
}

int GridGeometry::ticksToX (juce::int64 ticks) const
{
    const auto x = static_cast<double> (ticks) / getTimebase() * getPixelsPerBeat();
    // With a timebase of 960 and 100 pixels per beat, tick 960 lies at 101 and tick 0 at 1;
    // negative ticks stop at 0.
    return juce::jmax (0, toPixels (x) + 1);
}

int GridGeometry::ticksToScreenX (juce::int64 ticks) const
{
    return toPixels (static_cast<juce::int64> (ticksToX (ticks)) - getOffsetX());
}

juce::int64 GridGeometry::xToTicks (int x, bool snap, bool useFloor) const
{
    const auto tb = getTimebase();
    auto t = Ticks::fromDouble (std::round ((static_cast<double> (x) + getOffsetX()) / getPixelsPerBeat() * tb));

    if (snap && state.snapEnabled)
    {
        const auto divisor = getDivisor();
        // With a timebase of 960, divisor 4 and 100 pixels per beat, an unscrolled x of 40 is tick
        // 384, or 1.6 steps: rounding gives tick 480, flooring 240.
        auto g = static_cast<double> (divisor) * static_cast<double> (t) / tb;
        g = useFloor ? std::floor (g) : std::round (g);
        t = Ticks::mul (tb / divisor, Ticks::fromDouble (g));
    }

    return juce::jmax ((juce::int64)0, t);
}

int GridGeometry::rowToY (int row) const
{
    const auto ppn = getPixelsPerNote();
    // Row 0 is centred at half the height and higher rows lie further up: with height 400 and 20
    // pixels per row, unscrolled, row 0 starts at 191 and row 1 at 171.
    return toPixels (std::floor (grid.getHeight() * 0.5 - ppn * (row + 0.5)) + 1.0 - getOffsetY());
}

int GridGeometry::yToRow (int y) const
{
    const auto ppn = getPixelsPerNote();
    const auto row = std::ceil ((grid.getHeight() * 0.5 - (static_cast<double> (y) + getOffsetY())) / ppn - 0.5);
    return static_cast<int> (juce::jlimit (static_cast<double> (Rows::min), static_cast<double> (Rows::max), row));
}

juce::Rectangle<int> GridGeometry::getNoteBounds (const PatternNote& note) const
{
    // A note whose end precedes its start (a mirrored stretch) gets no width rather than a
    // negative one.
    const auto length = static_cast<double> (Ticks::sub (note.end, note.start)) / getTimebase() * getPixelsPerBeat();
    const auto x = ticksToScreenX (note.start);
    // Both edges are limited, so their difference is at most 2000000000 and fits an int.
    const auto right = toPixels (static_cast<juce::int64> (x) + juce::jmax (0, toPixels (length) + 1));
    return { x, rowToY (note.data.noteNumber), right - x, getPixelsPerNote() };
}
