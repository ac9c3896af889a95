#pragma once

#include "engine/Pattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

class GridContext;

// Draws the note grid: the shaded bars, the rows of the held notes, the snap lines, the notes (lit
// while they sound), the mouse's line and row, the loop, the play line, the selection and its
// band, and the hint of an empty grid.
class GridPainter
{
public:
    explicit GridPainter (const GridContext& context);

    void paint (juce::Graphics& g) const;

    // Whether a note sounds at the play position: only a note inside the loop ever does.
    static bool isLit (const Pattern& pattern, const PatternNote& note, juce::int64 playPosition) noexcept;

private:
    void paintBackground (juce::Graphics& g, juce::Rectangle<int> clip) const;
    void paintNotes (juce::Graphics& g, juce::Rectangle<int> clip) const;
    void paintMarks (juce::Graphics& g, juce::Rectangle<int> clip) const;

    const GridContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GridPainter)
};
