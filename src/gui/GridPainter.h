#pragma once

#include "GridGeometry.h"
#include "engine/Pattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

class GridContext;
class Kestrova;

// Draws the note grid: the shaded bars, the rows of the held notes, the snap lines, the notes (lit
// while they sound), the mouse's line and row, the loop and the rows' own loops, the play line,
// the selection and its band, the hint of an empty grid and that of a press on a row that plays
// no note. Rows that play no note with the keys held now are shaded, and so are the notes on them.
class GridPainter
{
public:
    explicit GridPainter (const GridContext& context);

    void paint (juce::Graphics& g) const;

    // Whether a note sounds playTicks after the loop start (-1 for nothing playing): only a note
    // that takes part ever does, each row in its own loop. The caller holds the pattern's mutex.
    static bool isLit (const Pattern& pattern, const PatternNote& note, juce::int64 playTicks);

    // Where a row's own loop ends on screen and what lies beyond it on that row, up to the
    // pattern's loop end: empty when the row has no loop of its own or reaches past the loop end.
    static juce::Rectangle<int> rowLoopShade (const Pattern& pattern, const GridGeometry& geometry, int row);

    // What the grid says while it shows a slot that does not play ("Editing B · A plays"); empty
    // while the edited slot plays.
    static juce::String slotNotice (const Kestrova& processor);
    static juce::Rectangle<int> slotNoticeArea (juce::Rectangle<int> gridBounds);

    static constexpr float noticeFontHeight = 15.0f;
    static constexpr int noticeWidth = 150;
    static constexpr int noticeHeight = 22;

private:
    void paintSlotNotice (juce::Graphics& g) const;
    void paintBackground (juce::Graphics& g, juce::Rectangle<int> clip) const;
    void paintNotes (juce::Graphics& g, juce::Rectangle<int> clip) const;
    void paintMarks (juce::Graphics& g, juce::Rectangle<int> clip) const;
    void paintLoopShade (juce::Graphics& g, int xs, int xe) const;
    void paintRowLoops (juce::Graphics& g, juce::Rectangle<int> clip) const;

    const GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GridPainter)
};
