#pragma once

#include "GridGeometry.h"
#include "GridHost.h"
#include "engine/EditorState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class Kestrova;

// The ruler above the note grid: numbered beat lines and the loop, in the grid's zoom and scroll.
class BeatBar : public juce::Component
{
public:
    BeatBar (Kestrova& processor, EditorState& editorState, GridHost& host);

    void mouseDown (const juce::MouseEvent& e) override;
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

    // Where a tick lies on the bar.
    int tickToX (juce::int64 ticks) const;

    static juce::Rectangle<int> getLabelArea (const BeatLine& line, int height);

    Kestrova& processor;
    EditorState& editorState;
    GridHost& host;

private:
    // The grid's zoom and scroll, held in the same ranges.
    int getPixelsPerBeat() const noexcept { return GridGeometry::shownZoom (editorState.pixelsPerBeat); }
    int getOffsetX() const noexcept { return GridGeometry::shownOffset (editorState.editorOffsetX); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatBar)
};
