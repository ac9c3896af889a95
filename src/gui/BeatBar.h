#pragma once

#include "GridGeometry.h"
#include "GridHost.h"
#include "engine/EditorState.h"
#include "engine/PatternChange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

class Kestrova;

// The ruler above the note grid: numbered beat lines and the loop, in the grid's zoom and scroll.
// The loop's start and end lines drag here as in the grid, on the grid's snap (Alt: to the tick).
class BeatBar : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    BeatBar (Kestrova& processor, EditorState& editorState, GridHost& host);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    // One beat line: its left edge and the 1-based number of its beat.
    struct BeatLine
    {
        float x = 0.0f;
        int number = 0;
    };

    // The lines that paint draws, from the first one at or left of x 1 to the last left of the
    // right edge.
    std::vector<BeatLine> getBeatLines() const;

    // Where a tick lies on the bar, and the tick at an x, on the grid's snap unless snap is false.
    int tickToX (juce::int64 ticks) const;
    juce::int64 xToTick (int x, bool snap) const;

    // Which loop line a press at x would drag: none, the start or the end.
    enum class LoopLine
    {
        none,
        start,
        end
    };
    LoopLine loopLineAt (int x) const;

    static juce::Rectangle<int> getLabelArea (const BeatLine& line, int height);

    Kestrova& processor;
    EditorState& editorState;
    GridHost& host;

private:
    // The loop line a left drag moves, and the pattern as the drag found it: the whole drag is
    // one step of the history.
    LoopLine draggedLine = LoopLine::none;
    std::optional<PatternChange::State> dragStart;

    // The grid's zoom and scroll, held in the same ranges.
    int getPixelsPerBeat() const noexcept { return GridGeometry::shownZoom (editorState.pixelsPerBeat); }
    int getOffsetX() const noexcept { return GridGeometry::shownOffset (editorState.editorOffsetX); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatBar)
};
