/*
 * Checks where the beat bar puts its lines and labels, what it paints, and how it answers the
 * mouse. The fixture builds a processor, its editor state, a pattern view and a bar, with an empty
 * pattern looping over ticks 0 to 384. Tests change the shared state or the pattern and then ask
 * the bar again, so geometry and painting have to follow the current values with no refresh call
 * between.
 */
#include "PatternTestSupport.h"

#include "gui/Palette.h"

using namespace patterntest;

namespace
{
class BeatBarTest : public ::testing::Test
{
protected:
    BeatBarTest()
    {
        bar.setBounds (0, 0, 400, 20);
        setPattern (processor, {}, 0, 384);
    }

    // The order matters: the state belongs to the processor, and the view and the bar are built on
    // both, so they come later and are destroyed first.
    Kestrova processor;
    EditorState& state = processor.getEditorState();
    PatternEditorView view { processor, state };
    BeatBar bar { processor, state, view };
};

TEST_F (BeatBarTest, BeatLinesAndLabelsFollowScrollAndZoom)
{
    struct Case
    {
        int offsetX, pixelsPerBeat;
        std::vector<std::pair<float, int>> firstLines;
        int firstLabelX;
    };

    // A line sits at (number - 1) * pixelsPerBeat - offset + 1. Scrolled by 150 at 100 px a beat,
    // beat 2 gives 100 - 150 + 1 = -49. The list starts left of the edge because a beat that began
    // there can still be in view. Labels start 6 px after their line.
    const Case cases[] = {
        { 0, 100, { { 1.0f, 1 }, { 101.0f, 2 }, { 201.0f, 3 }, { 301.0f, 4 } }, 7 },
        { 150, 100, { { -49.0f, 2 }, { 51.0f, 3 } }, -43 },
        { 100, 100, { { -99.0f, 1 }, { 1.0f, 2 } }, -93 },
        { 0, 32, { { 1.0f, 1 }, { 33.0f, 2 } }, 7 },
    };

    for (const auto& c : cases)
    {
        state.editorOffsetX = c.offsetX;
        state.pixelsPerBeat = c.pixelsPerBeat;
        const auto lines = bar.getBeatLines();

        ASSERT_GE (lines.size(), c.firstLines.size()) << c.offsetX;
        for (size_t i = 0; i < c.firstLines.size(); ++i)
        {
            EXPECT_FLOAT_EQ (lines[i].x, c.firstLines[i].first) << c.offsetX << " line " << i;
            EXPECT_EQ (lines[i].number, c.firstLines[i].second) << c.offsetX << " line " << i;
        }

        // The lines fill the width and stop: at 32 px a beat the last is at 385, and the next
        // would be at 417, outside the 400 px.
        EXPECT_LT (lines.back().x, 400.0f);
        EXPECT_GE (lines.back().x + (float) c.pixelsPerBeat, 400.0f);
        EXPECT_EQ (BeatBar::getLabelArea (lines.front(), 20).getX(), c.firstLabelX);
    }

    state.editorOffsetX = 0;
    state.pixelsPerBeat = 100;
    const auto lines = bar.getBeatLines();
    // A fifth line would be at 401, just outside the bar.
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (BeatBar::getLabelArea (lines[3], 20), juce::Rectangle<int> (307, 0, 32, 20));
}

TEST_F (BeatBarTest, PaintsLinesLabelsLoopShadeAndMarkers)
{
    bar.setSize (500, 20);
    const auto image = render (bar);
    const auto background = BEAT_BAR_BACKGROUND_COLOUR;

    // Loop 0..384 at 100 px per beat: markers at 1 and 401, shade left of 1 and right of 401.
    EXPECT_TRUE (colourNear (image.getPixelAt (0, 5), background.overlaidWith (LOOP_SHADE_COLOUR)));
    // Markers are 4 px wide and win over the beat lines of beats 1 and 5, which fall on the same
    // columns.
    for (const auto x : { 1, 4, 401, 404 })
        EXPECT_EQ (image.getPixelAt (x, 5), LOOP_MARKER_COLOUR) << x;
    for (const auto x : { 101, 104, 201, 301 })
        EXPECT_EQ (image.getPixelAt (x, 5), BEAT_LINE_COLOUR) << x;
    EXPECT_TRUE (colourNear (image.getPixelAt (450, 5), background.overlaidWith (LOOP_SHADE_COLOUR)));
    EXPECT_TRUE (colourNear (image.getPixelAt (480, 5), background.overlaidWith (LOOP_SHADE_COLOUR)));
    for (const auto x : { 0, 50, 150, 450, 499 })
        EXPECT_EQ (image.getPixelAt (x, 19), BEAT_BAR_BORDER_COLOUR) << x;

    // Text appears only inside the label areas; every label area holds some.
    const auto lines = bar.getBeatLines();
    // Five labels are expected at this width; the one of beat 5 lies in the shade past the loop
    // end.
    std::vector<int> inkPerLabel (lines.size(), 0);

    for (int x = 0; x < 500; ++x)
    {
        const auto onLine = std::any_of (lines.begin(), lines.end(), [x] (auto& l) { return x >= (int) l.x && x < (int) l.x + 4; });
        const auto onMarker = (x >= 1 && x < 5) || (x >= 401 && x < 405);
        if (onLine || onMarker)
            continue;

        const auto expected = (x < 1 || x >= 401) ? background.overlaidWith (LOOP_SHADE_COLOUR) : background;

        // Row 19 is left out because the border covers it.
        for (int y = 0; y < 19; ++y)
        {
            if (colourNear (image.getPixelAt (x, y), expected))
                continue;

            bool inLabel = false;
            for (size_t i = 0; i < lines.size(); ++i)
            {
                if (BeatBar::getLabelArea (lines[i], 20).contains (x, y))
                {
                    inLabel = true;
                    ++inkPerLabel[i];
                }
            }

            EXPECT_TRUE (inLabel) << "ink outside the labels at " << x << ", " << y;
        }
    }

    for (size_t i = 0; i < inkPerLabel.size(); ++i)
        EXPECT_GT (inkPerLabel[i], 0) << "label " << i;
}

TEST_F (BeatBarTest, MiddleClickResetsTheViewAndTheWheelZooms)
{
    state.editorOffsetX = 120;
    state.editorOffsetY = -40;

    bar.mouseDown (mouseAt (bar, 10, 10, left));
    // The middle button has to be alone: together with the left one it must not reset the view.
    bar.mouseDown (mouseAt (bar, 10, 10, middle | left));
    EXPECT_EQ (state.editorOffsetX, 120);
    bar.mouseDown (mouseAt (bar, 10, 10, middle));
    EXPECT_EQ (state.editorOffsetX, 0);
    EXPECT_EQ (state.editorOffsetY, 0);

    bar.mouseWheelMove (mouseAt (bar, 10, 10), wheel (5.0f, 1.0f));
    // The plain wheel takes the beat width from 100 to 180 and leaves pixelsPerNote; with shift it
    // is the other way round, 12 to 42.
    EXPECT_EQ (state.pixelsPerBeat, 180);
    EXPECT_EQ (state.pixelsPerNote, 12);
    bar.mouseWheelMove (mouseAt (bar, 10, 10, shift), wheel (0.0f, 1.0f));
    EXPECT_EQ (state.pixelsPerBeat, 180);
    EXPECT_EQ (state.pixelsPerNote, 42);
}

TEST_F (BeatBarTest, AbsurdLoopBoundsDrawWithoutOverflow)
{
    setPattern (processor, {}, -((juce::int64) 1 << 60), (juce::int64) 1 << 60);
    // 2^60 ticks at 100 px per 96 ticks are far beyond a 32-bit pixel position, so the check is
    // that each bound stays on its own side, well off screen.
    EXPECT_LT (bar.tickToX (processor.getPattern().loopStart), -100000);
    EXPECT_GT (bar.tickToX (processor.getPattern().loopEnd), 100000);
    const auto image = render (bar);
    // Column 50 is inside the loop and on no line, so neither shade nor marker may reach it.
    EXPECT_EQ (image.getPixelAt (50, 5), BEAT_BAR_BACKGROUND_COLOUR);
}
} // namespace
