/*
 * Draws a strip of numbered beat lines with the loop's bounds marked and the parts outside it
 * shaded, and turns wheel and middle-button input into zoom and view-reset calls on the host. Loop
 * ticks and beat lines reach the screen by separate sums, in tickToX and getBeatLines, which must
 * agree on scale, scroll offset and the one-pixel shift, or the markers drift off the beats.
 */
#include "BeatBar.h"

#include "ClippedFill.h"
#include "Palette.h"
#include "engine/Kestrova.h"

#include <cmath>

BeatBar::BeatBar (Kestrova& p, EditorState& state, GridHost& h)
    : processor (p)
    , editorState (state)
    , host (h)
{
    // An opaque component has nothing painted behind it by JUCE, so paint must cover the full
    // bounds, as its first fill does.
    setOpaque (true);
}

void BeatBar::mouseDown (const juce::MouseEvent& e)
{
    const auto& mods = e.mods;
    if (mods.isMiddleButtonDown() && !mods.isLeftButtonDown() && !mods.isRightButtonDown())
        host.resetView();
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
    // With 96 ticks and 100 pixels to a beat and an offset of 50, tick 192 gives 200 - 50 + 1 =
    // 151.
    return GridGeometry::toPixels (static_cast<juce::int64> (x) - getOffsetX() + 1);
}

std::vector<BeatBar::BeatLine> BeatBar::getBeatLines() const
{
    const auto ppb = getPixelsPerBeat();
    const auto offX = getOffsetX();
    const auto width = static_cast<float> (getWidth());

    std::vector<BeatLine> lines;
    // fmod keeps the dividend's sign, so a scrolled bar starts with the line at or just left of
    // its edge, whose label may still show. Offset 250 at 100 pixels per beat gives x = -49 and
    // number 249 / 100 + 1 = 3.
    auto x = std::fmod (static_cast<float> (1 - offX), static_cast<float> (ppb));
    auto number = (offX - 1) / ppb + 1;

    for (; x < width; x += static_cast<float> (ppb), ++number)
        lines.push_back ({ x, number });

    return lines;
}

juce::Rectangle<int> BeatBar::getLabelArea (const BeatLine& line, int height)
{
    // The line is 4 pixels wide, so 6 leaves a gap of 2 before the number.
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
