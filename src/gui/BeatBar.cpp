/*
 * Draws a beat ruler with the loop's edges and lets a left drag move either edge. Painting and hit
 * testing turn ticks into pixels with tickToX, and dragging goes back with xToTick, both using the
 * zoom and offset in the editor state. A press picks an edge and captures the pattern, each drag
 * writes the new bound under the pattern's mutex, and the release records one history step if
 * anything changed. Zooming and resetting the view are left to the host.
 */
#include "BeatBar.h"

#include "ClippedFill.h"
#include "Palette.h"
#include "engine/Kestrova.h"
#include "engine/Ticks.h"

#include <cmath>
#include <cstdlib>

BeatBar::BeatBar (Kestrova& p, EditorState& state, GridHost& h)
    : processor (p)
    , editorState (state)
    , host (h)
{
    // Nothing behind an opaque component is drawn, so paint has to cover the full bounds, which
    // its first fill does.
    setOpaque (true);
}

namespace
{
constexpr int lineReach = 5; // pixels either side of a loop line that still take it
const juce::String loopStepName { "Resize loop" };
const juce::String loopLineTip { "Drag to move the loop's start or end" };

bool onlyLeft (const juce::ModifierKeys& mods) noexcept
{
    return mods.isLeftButtonDown() && !mods.isMiddleButtonDown() && !mods.isRightButtonDown();
}
} // namespace

// Measures from the middle of the 4 pixel marker, hence the 2 added to each line. A line at x 101
// has its middle at 103 and takes presses from 98 to 108.
BeatBar::LoopLine BeatBar::loopLineAt (int x) const
{
    const auto& pattern = processor.getPattern();
    const auto near = [x] (int lineX)
    { return std::abs (static_cast<juce::int64> (x) - lineX) <= lineReach; };

    // The end first: a loop too short to tell the lines apart is lengthened rather than emptied.
    if (near (tickToX (pattern.loopEnd) + 2))
        return LoopLine::end;
    if (near (tickToX (pattern.loopStart) + 2))
        return LoopLine::start;
    return LoopLine::none;
}

// Takes back the 1 pixel shift of tickToX. With 100 pixels a beat, no offset and a timebase of 96,
// x 131 is 1.3 beats in and rounds to tick 125. A divisor of 4 makes the step 24, so snapping
// gives tick 120.
juce::int64 BeatBar::xToTick (int x, bool snap) const
{
    const auto timebase = juce::jmax (1, processor.getPattern().getTimebase());
    const auto beats = (static_cast<double> (x) - 1.0 + getOffsetX()) / getPixelsPerBeat();
    auto tick = Ticks::fromDouble (std::round (beats * timebase));

    if (snap)
    {
        // At least 1: a timebase smaller than the divisor would give a step of 0, and the next
        // line divides by it.
        const auto step = juce::jmax (1, timebase / juce::jlimit (1, 16, editorState.divisor));
        tick = Ticks::mul (step, Ticks::fromDouble (std::round (static_cast<double> (tick) / step)));
    }

    return juce::jmax ((juce::int64)0, tick);
}

void BeatBar::mouseMove (const juce::MouseEvent& e)
{
    const auto onLine = loopLineAt (e.x) != LoopLine::none;
    setMouseCursor (onLine ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    setTooltip (onLine ? loopLineTip : juce::String());
}

void BeatBar::mouseDown (const juce::MouseEvent& e)
{
    const auto& mods = e.mods;
    if (mods.isMiddleButtonDown() && !mods.isLeftButtonDown() && !mods.isRightButtonDown())
    {
        host.resetView();
        return;
    }

    // A second press during a drag must not replace the chosen line or the state captured for the
    // history.
    if (!onlyLeft (mods) || draggedLine != LoopLine::none)
        return;

    draggedLine = loopLineAt (e.x);
    if (draggedLine != LoopLine::none)
        dragStart = PatternChange::capture (processor);
}

void BeatBar::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedLine == LoopLine::none || !onlyLeft (e.mods))
        return;

    auto& pattern = processor.getPattern();
    {
        const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
        const auto tick = xToTick (e.x, !e.mods.isAltDown());

        // Each bound stops at the other, so the two never cross. They may meet, which leaves an
        // empty loop.
        if (draggedLine == LoopLine::start)
            pattern.loopStart = juce::jmin (tick, pattern.loopEnd);
        else
            pattern.loopEnd = juce::jmax (pattern.loopStart, tick);
    }

    processor.requestRebuild();
    host.loopChanged();
}

void BeatBar::mouseUp (const juce::MouseEvent&)
{
    if (draggedLine == LoopLine::none)
        return;

    draggedLine = LoopLine::none;
    const auto before = std::move (dragStart);
    // A moved-from optional still holds a value, so it is emptied explicitly.
    dragStart.reset();

    // A press without a move, or a drag that ends where it began, adds no history step.
    if (before.has_value() && !PatternChange::same (*before, PatternChange::capture (processor)))
    {
        processor.recordPatternChange (*before, loopStepName);
        host.loopEdited();
    }
}

void BeatBar::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isShiftDown())
        host.zoom (0.0f, wheel.deltaY);
    else
        host.zoom (wheel.deltaY, 0.0f);
}

int BeatBar::tickToX (juce::int64 ticks) const
{
    // Absurd loop bounds from a damaged preset stay far off the bar instead of overflowing.
    const auto timebase = static_cast<float> (juce::jmax (1, processor.getPattern().getTimebase()));
    const auto x = juce::jlimit (-1.0e9f, 1.0e9f, static_cast<float> (ticks) / timebase * static_cast<float> (getPixelsPerBeat()));
    return GridGeometry::toPixels (static_cast<juce::int64> (x) - getOffsetX() + 1);
}

std::vector<BeatBar::BeatLine> BeatBar::getBeatLines() const
{
    const auto ppb = getPixelsPerBeat();
    const auto offX = getOffsetX();
    const auto width = static_cast<float> (getWidth());

    std::vector<BeatLine> lines;
    // fmod keeps the sign of its first argument, so a scrolled bar starts with a line at or left
    // of x 0. With an offset of 250 and 100 pixels a beat, x is -49 and the number is 249 / 100 +
    // 1 = 3.
    auto x = std::fmod (static_cast<float> (1 - offX), static_cast<float> (ppb));
    auto number = (offX - 1) / ppb + 1;

    for (; x < width; x += static_cast<float> (ppb), ++number)
        lines.push_back ({ x, number });

    return lines;
}

juce::Rectangle<int> BeatBar::getLabelArea (const BeatLine& line, int height)
{
    return { static_cast<int> (line.x) + 6, 0, 32, height };
}

void BeatBar::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.setColour (BEAT_BAR_BACKGROUND_COLOUR);
    g.fillRect (0, 0, width, height);

    g.setColour (BEAT_BAR_BORDER_COLOUR);
    g.fillRect (0, height - 1, width, 1);

    const auto& pattern = processor.getPattern();
    const auto xs = tickToX (pattern.loopStart);
    const auto xe = tickToX (pattern.loopEnd);

    g.setColour (LOOP_SHADE_COLOUR);
    // Nothing is shaded where the width would be zero or negative, as when the loop starts left of
    // the visible part.
    if (xs > 0)
        ClippedFill::fill (g, 0, 0, xs, height);
    if (xe < width)
        ClippedFill::fill (g, xe, 0, width - xe, height);

    g.setFont (20.0f);

    for (const auto& line : getBeatLines())
    {
        g.setColour (BEAT_LINE_COLOUR);
        g.fillRect (juce::roundToInt (line.x), 0, 4, height);

        g.setColour (BEAT_NUMBER_COLOUR);
        g.drawText (juce::String (line.number), getLabelArea (line, height), juce::Justification::centredLeft, true);
    }

    // Over the beat lines.
    g.setColour (LOOP_MARKER_COLOUR);
    ClippedFill::fill (g, xs, 0, 4, height);
    ClippedFill::fill (g, xe, 0, 4, height);
}
