#pragma once

#include "GridState.h"
#include "engine/EditorState.h"
#include "engine/Pattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Kestrova;

// Where ticks and rows lie on the note grid at its zoom and scroll, and back. Restored state and
// preset files may hold any tick, zoom, scroll or snap: the values used here are first brought
// into ranges in which the pixel arithmetic of the grid, and of JUCE's rectangles, cannot
// overflow. Whatever lies beyond stays far off screen.
class GridGeometry
{
public:
    // The timebase is the edited slot's, read from the processor each time.
    GridGeometry (Kestrova& processor, const EditorState& editorState, const GridState& state, const juce::Component& grid);

    // Screen positions are held within ±pixelLimit and scroll offsets within ±offsetLimit, so
    // that a sum or difference of two positions, or of a position and an offset, still fits an
    // int. A beat or a row is at most zoomLimit pixels.
    static constexpr int pixelLimit = 1000000000;
    static constexpr int offsetLimit = pixelLimit / 2;
    static constexpr int zoomLimit = 1000000;

    // The zooms the wheel stops at, and the ones a fitted view keeps to: rows tall enough for
    // their names, a short loop not blown up beyond use.
    static constexpr int leastPixelsPerBeat = 32;
    static constexpr int leastPixelsPerNote = 8;
    static constexpr int mostFittedPixelsPerBeat = 1600;
    static constexpr int leastFittedPixelsPerNote = 16;
    static constexpr int mostFittedPixelsPerNote = 40;

    static int toPixels (double x) noexcept;
    static int toPixels (juce::int64 x) noexcept;
    static int shownOffset (int offset) noexcept { return juce::jlimit (-offsetLimit, offsetLimit, offset); }
    static int shownZoom (int pixels) noexcept { return juce::jlimit (1, zoomLimit, pixels); }

    // Never below 1: the grid never divides by them or loops on them otherwise.
    int getTimebase() const;
    int getDivisor() const noexcept { return juce::jmax (1, editorState.divisor); }
    int getPixelsPerBeat() const noexcept { return shownZoom (editorState.pixelsPerBeat); }
    int getPixelsPerNote() const noexcept { return shownZoom (editorState.pixelsPerNote); }
    int getOffsetX() const noexcept { return shownOffset (editorState.editorOffsetX); }
    int getOffsetY() const noexcept { return shownOffset (editorState.editorOffsetY); }
    juce::int64 getGridStep() const { return getTimebase() / getDivisor(); }

    // ticksToX leaves out the scroll, ticksToScreenX takes it into account.
    int ticksToX (juce::int64 ticks) const;
    int ticksToScreenX (juce::int64 ticks) const;
    juce::int64 xToTicks (int x, bool snap, bool useFloor) const;
    int rowToY (int row) const;
    int yToRow (int y) const;
    juce::Rectangle<int> getNoteBounds (const PatternNote& note) const;

private:
    Kestrova& processor;
    const EditorState& editorState;
    const GridState& state;
    const juce::Component& grid;
};
