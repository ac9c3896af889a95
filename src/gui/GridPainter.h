#pragma once

#include "GridGeometry.h"
#include "engine/Pattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

class GridContext;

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

private:
    void paintBackground (juce::Graphics& g, juce::Rectangle<int> clip) const;
    void paintNotes (juce::Graphics& g, juce::Rectangle<int> clip) const;
    void paintMarks (juce::Graphics& g, juce::Rectangle<int> clip) const;
    void paintLoopShade (juce::Graphics& g, int xs, int xe) const;
    void paintRowLoops (juce::Graphics& g, juce::Rectangle<int> clip) const;

    const GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GridPainter)
};
