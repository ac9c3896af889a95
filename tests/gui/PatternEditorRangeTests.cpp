/*
 * Plays mouse and keyboard gestures on the pattern tab with ticks, rows, zoom and scroll at the
 * ends of their integer ranges. A table of cases pairs a starting project and view with a gesture
 * and a check, and one parameterised test runs them all. For each it loads the project into a new
 * Tab through the processor's saved state, plays the gesture, checks the notes, paints, and
 * undoes. Loading clears the undo history, so what is in it afterwards comes from the gesture
 * alone. Checks refer to notes by index, with new notes following the loaded ones.
 */
#include "GuiTestSupport.h"
#include "PatternTestSupport.h"

#include <functional>
#include <limits>

using namespace patterntest;

// The pattern tab with what a restored project or a preset made elsewhere may hold: ticks and view
// settings anywhere in their ranges. Every gesture must work without undefined behaviour (the
// sanitizer build aborts on any) and leave notes that are still ordered, not wrapped round.
namespace
{
// The distance between the two tick limits does not fit in an int64, so an expression such as
// tickMax - tickMin would itself overflow. Expected values are therefore written as small steps
// from one end.
constexpr auto tickMax = std::numeric_limits<juce::int64>::max();
constexpr auto tickMin = std::numeric_limits<juce::int64>::min();
constexpr auto intMax = std::numeric_limits<int>::max();
constexpr auto intMin = std::numeric_limits<int>::min();

enum class Project
{
    widest, // one note over almost the whole range, the loop over all of it
    atTheTop // two notes ending at the last ticks, a loop up to the last tick
};

// The timebase is only stored in the pattern; the ticks below are not scaled by it.
Pattern makeProject (Project project, int timebase = Pattern::defaultTimebase)
{
    Pattern pattern (timebase);
    if (project == Project::widest)
    {
        // One tick inside the loop at both ends. Its length, 2^64 - 3, is about twice what an
        // int64 can hold, so end - start cannot be computed directly for this note.
        pattern.notes = { makeNote (tickMin + 1, tickMax - 1) };
        pattern.loopStart = tickMin;
        pattern.loopEnd = tickMax;
    }
    else
    {
        // Lengths 47 and 100, with starts 152 apart; the checks rely on these numbers. The later
        // note comes first, so index order is not time order, and it sits on the highest row there
        // is.
        pattern.notes = { makeNote (tickMax - 48, tickMax - 1, intMax), makeNote (tickMax - 200, tickMax - 100, 2) };
        pattern.loopStart = tickMax - 384;
        pattern.loopEnd = tickMax;
    }

    return pattern;
}

// The tab as a host shows it, with the grid's events sent as a mouse and keyboard would send them.
struct Tab
{
    Tab()
    {
        // At the default zoom, which the tests place the mouse by.
        processor.getEditorState().fitPending = false;
        view.setVisible (true);
        // The x and y values in the cases are pixels in this layout, so another size may move them
        // onto something else.
        view.setBounds (0, 0, 900, 600);
    }

    // As a host restores a project, with the view settings and the held-key count it was saved
    // with: the grid finds out at its next event.
    void load (Project project, const EditorState& view = {}, int numInputNotes = 0, int timebase = Pattern::defaultTimebase)
    {
        // Starts from the processor's own saved state, so whatever else it contains stays valid
        // and only the pattern, the view and the key count are replaced.
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        auto state = juce::ValueTree::fromXml (juce::MemoryInputStream (block, false).readString());
        // The old children go first; otherwise the tree would hold two of the same type and a
        // lookup by type would find the old one.
        state.removeChild (state.getChildWithName (Pattern::treeType), nullptr);
        state.removeChild (state.getChildWithName (EditorState::treeType), nullptr);
        state.appendChild (makeProject (project, timebase).toValueTree(), nullptr);
        // Here view is the parameter, which hides the member of the same name.
        state.appendChild (view.toValueTree(), nullptr);
        state.setProperty (Kestrova::numInputNotesId, numInputNotes, nullptr);

        block.reset();
        // The temporary stream ends with this statement and trims the block to what was written,
        // so getSize() is right on the next line.
        juce::MemoryOutputStream (block, false).writeString (state.toXmlString());
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        // Leaves nothing to undo from loading, so the test can count the gesture's own steps.
        processor.getUndoManager().clearUndoHistory();
        // These make sure that the extreme values came through the text form unchanged; a limit
        // applied on loading would make the cases pass without testing anything. A failed ASSERT
        // leaves only this method, so the caller has to look for it.
        ASSERT_EQ (processor.getNumInputNotes(), numInputNotes);
        ASSERT_TRUE (processor.getEditorState().toValueTree().isEquivalentTo (view.toValueTree()));
        ASSERT_TRUE (PatternChange::same (PatternChange::capture (processor), { makeProject (project, timebase), 0.0 }));
    }

    // The 4 px move the point off the row's edge and into the row.
    int rowY (int row) const { return grid.rowToY (row) + 4; }
    void hover (int x, int y, int mods = 0) { grid.mouseMove (mouseAt (grid, x, y, mods)); }

    void press (int x, int y, int mods = left)
    {
        // The mouse arrives before its button goes down, so the move carries the keys held but no
        // buttons.
        hover (x, y, mods & ~(left | right | middle));
        grid.mouseDown (mouseAt (grid, x, y, mods));
    }

    // Modifiers are not remembered from press(): a gesture with Ctrl held has to pass it again
    // here.
    void dragTo (int x, int y, int mods = left) { grid.mouseDrag (mouseAt (grid, x, y, mods)); }
    void release (int x, int y) { grid.mouseUp (mouseAt (grid, x, y)); }
    void wheelAt (int x, int y, int mods, float deltaX, float deltaY) { grid.mouseWheelMove (mouseAt (grid, x, y, mods), wheel (deltaX, deltaY)); }
    // Returns whether the grid used the key, which the cases expect to be true.
    bool key (const char* description) { return grid.keyPressed (juce::KeyPress::createFromDescription (description)); }
    bool key (int code, int mods = 0) { return grid.keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); }

    // Painted as a plain display does it, and as one that scales by 1.5 does, which takes every
    // rectangle through the renderer's float and fixed-point paths.
    void show()
    {
        // Tab runs no message loop, so the update is called directly before painting.
        grid.audioUpdate();
        GuiTestSupport::render (view);

        // 900 x 600 becomes 1350 x 900, matching the 1.5 scale below so that the whole view is
        // painted.
        juce::Image image (juce::Image::ARGB, view.getWidth() * 3 / 2, view.getHeight() * 3 / 2, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (1.5f));
        view.paintEntireComponent (g, true);
    }

    // The order matters: the view is built from the processor and its state, and is destroyed
    // before them.
    Kestrova processor;
    // A reference to the processor's own state, so a case that writes to it changes what the view
    // works with.
    EditorState& state = processor.getEditorState();
    PatternEditorView view { processor, state };
    PatternEditor& grid = view.getPatternEditor();
    TestPlayHead head;
};

struct Case
{
    // Also becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    Project project;
    EditorState view;
    int numInputNotes;
    // May hold expectations of its own, for what is visible only in mid-gesture, such as the drag
    // action.
    std::function<void (Tab&)> gesture;
    // Gets the notes as they were right after the gesture, before painting and undo.
    std::function<void (Tab&, const std::vector<PatternNote>&)> check;
};

void expectUntouched (const std::vector<PatternNote>& notes)
{
    // Stops here on a wrong count, before notes[0] is read.
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].start, tickMin + 1);
    EXPECT_EQ (notes[0].end, tickMax - 1);
}

// View settings at the ends of their ranges, as a damaged or hostile project may hold them.
EditorState hostileView (int offset, int zoom, int divisor)
{
    EditorState view;
    view.editorOffsetX = offset;
    // Takes the end opposite to the horizontal offset, so two calls cover both ends of both axes:
    // offset intMin gives intMax here and tickMax as the note length.
    view.editorOffsetY = offset == intMin ? intMax : intMin;
    view.pixelsPerBeat = zoom;
    view.pixelsPerNote = zoom;
    view.divisor = divisor;
    view.lastNoteLength = offset == intMin ? tickMax : tickMin;
    return view;
}

// GoogleTest finds this by argument type, so it has to stay in the namespace of Case. Without it a
// failure would print the raw bytes of the struct.
void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The lambdas capture nothing and reach everything through the Tab they are given, so the cases do
// not depend on one another or on their order.
const Case cases[] = {
    { "ShowsTheWidestNote", Project::widest, {}, 0, [] (Tab& tab)
        { tab.show(); },
        [] (Tab&, const std::vector<PatternNote>& notes)
        { expectUntouched (notes); } },

    { "ShowsItScrolledAndZoomedToTheLimits", Project::widest, hostileView (intMin, intMax, intMax), intMax,
        [] (Tab& tab)
        {
            tab.show();
            // Painted before and after the mouse arrives, so that anything drawn at the mouse is
            // covered too.
            tab.hover (300, 200);
            tab.show();
        },
        [] (Tab&, const std::vector<PatternNote>& notes)
        { expectUntouched (notes); } },

    { "ShowsItScrolledAndZoomedToTheOtherLimits", Project::widest, hostileView (intMax, intMin, intMin), intMin,
        [] (Tab& tab)
        {
            // The same steps as above, but with zoom, divisor and key count negative.
            tab.show();
            tab.hover (300, 200);
            tab.show();
        },
        [] (Tab&, const std::vector<PatternNote>& notes)
        { expectUntouched (notes); } },

    { "ShowsThePlayLineAtTheTop", Project::atTheTop, {}, 0,
        [] (Tab& tab)
        {
            // Scroll and loop are at extremes together, so the play line's true position is far
            // outside what an int can hold.
            tab.state.editorOffsetX = intMin;
            playBlock (tab.processor, tab.head, 1.0);
            tab.show();
            // The second block covers moving a line that has already been shown.
            playBlock (tab.processor, tab.head, 2.0);
            tab.show();
        },
        // Far right of the grid, not wrapped round to its left.
        [] (Tab& tab, const std::vector<PatternNote>&)
        { EXPECT_GT (tab.grid.lastPlayX, tab.grid.getWidth()); } },

    { "ScrollsFromTheLimits", Project::widest, {}, 0,
        [] (Tab& tab)
        {
            tab.state.editorOffsetX = intMin;
            tab.state.editorOffsetY = intMax;
            tab.wheelAt (300, 200, 0, 1.0f, -1.0f);
            // The check sees only the state after this second half; the first half is tested by
            // running without overflow.
            tab.state.editorOffsetX = intMax;
            tab.state.editorOffsetY = intMin;
            tab.wheelAt (300, 200, 0, -1.0f, 1.0f);
            tab.wheelAt (300, 200, shift, 0.0f, -1.0f);
            tab.show();
        },
        [] (Tab& tab, const std::vector<PatternNote>&)
        {
            // Held at the far ends, not wrapped round to the other side.
            EXPECT_GT (tab.state.editorOffsetX, 0);
            EXPECT_LT (tab.state.editorOffsetY, 0);
        } },

    { "ZoomsFromTheLimits", Project::widest, {}, 0,
        [] (Tab& tab)
        {
            tab.state.pixelsPerBeat = intMax;
            tab.state.pixelsPerNote = intMax;
            tab.wheelAt (300, 200, ctrl, 0.0f, 1.0f);
            tab.wheelAt (300, 200, ctrl | shift, 0.0f, 1.0f);
            tab.view.getBeatBar().mouseWheelMove (mouseAt (tab.view.getBeatBar(), 10, 10), wheel (0.0f, 1.0f));
            tab.show();
        },
        [] (Tab& tab, const std::vector<PatternNote>&)
        {
            // A zoom that wrapped past intMax would be negative, so a plain lower bound is enough.
            EXPECT_GT (tab.state.pixelsPerBeat, 100);
            EXPECT_GT (tab.state.pixelsPerNote, 12);
        } },

    { "MovesTheWidestNoteRightPastTheEnd", Project::widest, {}, 0,
        [] (Tab& tab)
        {
            // The note spans the whole grid, so x = 300 is on it. Going from row 0 to row 2 raises
            // its number from 0 to 2 although the ticks are cut short.
            tab.press (300, tab.rowY (0));
            tab.dragTo (700, tab.rowY (2));
            tab.release (700, tab.rowY (2));
        },
        [] (Tab&, const std::vector<PatternNote>& notes)
        {
            // Its length is more than the range can count: it keeps as much as fits from tick 0.
            ASSERT_EQ (notes.size(), 1u);
            EXPECT_EQ (notes[0].start, 0);
            EXPECT_EQ (notes[0].end, tickMax);
            EXPECT_EQ (notes[0].data.noteNumber, 2);
        } },

    { "ResizesTheWidestNotesStart", Project::widest, {}, 0,
        [] (Tab& tab)
        {
            // The true start lies far outside the grid, yet x = 3 has to take hold of it.
            tab.press (3, tab.rowY (0));
            tab.dragTo (200, tab.rowY (0));
            tab.release (200, tab.rowY (0));
        },
        [] (Tab& tab, const std::vector<PatternNote>& notes)
        {
            ASSERT_EQ (notes.size(), 1u);
            EXPECT_EQ (notes[0].start, 0);
            EXPECT_EQ (notes[0].end, tickMax - 1);
            // From tick 0 the length equals the end, tickMax - 1. With this end, a start below -1
            // would already make the length too large for an int64.
            EXPECT_EQ (tab.state.lastNoteLength, tickMax - 1);
        } },

    { "DrawsANoteOfTheLongestLength", Project::widest, {}, 0,
        [] (Tab& tab)
        {
            tab.state.lastNoteLength = tickMax;
            tab.press (400, tab.rowY (4));
            tab.dragTo (600, tab.rowY (4));
            tab.release (600, tab.rowY (4));
        },
        [] (Tab&, const std::vector<PatternNote>& notes)
        {
            ASSERT_EQ (notes.size(), 2u);
            // A start above 0 plus the full length would pass the last tick, so the end is held
            // there and the note comes out shorter than asked for.
            EXPECT_EQ (notes[1].end, tickMax);
            EXPECT_GT (notes[1].start, 0);
            EXPECT_EQ (notes[1].data.noteNumber, 4);
        } },

    { "SelectsTheWidestNoteWithABand", Project::widest, {}, 0,
        [] (Tab& tab)
        {
            tab.press (200, tab.rowY (3), left | ctrl);
            // Row -1 lies on the other side of row 0 from row 3, so the band crosses the note.
            tab.dragTo (260, tab.rowY (-1), left | ctrl);
            tab.show();
            tab.release (260, tab.rowY (-1));
        },
        [] (Tab& tab, const std::vector<PatternNote>&)
        {
            EXPECT_EQ (tab.grid.selectedNotes, (std::set<juce::uint64> { 0 }));
            // The selection takes the extent of the note, not of the band, which is only 60 px
            // wide.
            EXPECT_EQ (tab.grid.selectionStart, tickMin + 1);
            EXPECT_EQ (tab.grid.selectionEnd, tickMax - 1);
        } },

    { "StretchesTheWidestSelection", Project::widest, {}, 0,
        [] (Tab& tab)
        {
            EXPECT_TRUE (tab.key ("CTRL+A"));
            tab.press (3, tab.rowY (5));
            // Checked in mid-gesture: had the press caught something else, the drag would test
            // another action.
            EXPECT_EQ (tab.grid.dragAction, DragAction::stretchSelectionStart);
            tab.dragTo (301, tab.rowY (5));
            tab.release (301, tab.rowY (5));
        },
        [] (Tab&, const std::vector<PatternNote>& notes)
        {
            ASSERT_EQ (notes.size(), 1u);
            EXPECT_EQ (notes[0].start, 288);
            // Stretching may round the end by a tick; tickMax - 1 and tickMax are the only values
            // that pass.
            EXPECT_GE (notes[0].end, tickMax - 1);
        } },

    { "NudgesTheTopNotesRight", Project::atTheTop, {}, 0,
        [] (Tab& tab)
        {
            EXPECT_TRUE (tab.key ("CTRL+A"));
            EXPECT_TRUE (tab.key (juce::KeyPress::rightKey));
        },
        [] (Tab&, const std::vector<PatternNote>& notes)
        {
            // The selection stops as a whole at the last tick and keeps its shape.
            ASSERT_EQ (notes.size(), 2u);
            // The first note ended at tickMax - 1, so there is room for one tick, and both notes
            // move by just that.
            EXPECT_EQ (notes[0].end, tickMax);
            EXPECT_EQ (notes[0].end - notes[0].start, 47);
            EXPECT_EQ (notes[1].end - notes[1].start, 100);
            EXPECT_EQ (notes[0].start - notes[1].start, 152);
        } },

    { "NudgesTheTopRowsUpByTheHeldKeys", Project::atTheTop, {}, intMax,
        [] (Tab& tab)
        {
            EXPECT_TRUE (tab.key ("CTRL+A"));
            // With intMax held keys the step is intMax rows, so 2 + intMax would overflow. Unlike
            // the sideways nudge, the distance between the notes is given up.
            EXPECT_TRUE (tab.key (juce::KeyPress::upKey, ctrl));
        },
        [] (Tab&, const std::vector<PatternNote>& notes)
        {
            // Each note stops at the top row.
            ASSERT_EQ (notes.size(), 2u);
            EXPECT_EQ (notes[0].data.noteNumber, intMax);
            EXPECT_EQ (notes[1].data.noteNumber, intMax);
        } },

    { "CopiesAndPastesTheWidestNoteAtTheMouse", Project::widest, {}, 0,
        [] (Tab& tab)
        {
            EXPECT_TRUE (tab.key ("CTRL+A"));
            EXPECT_TRUE (tab.key ("CTRL+C"));
            // The enter and the move put the mouse over the grid, as the paste is meant to land
            // there.
            tab.grid.mouseEnter (mouseAt (tab.grid, 400, tab.rowY (3)));
            tab.hover (400, tab.rowY (3));
            EXPECT_TRUE (tab.key ("CTRL+V"));
            tab.show();
        },
        [] (Tab& tab, const std::vector<PatternNote>& notes)
        {
            ASSERT_EQ (notes.size(), 2u);
            // Strictly less: the copy may be shortened but not reduced to nothing.
            EXPECT_LT (notes[1].start, notes[1].end);
            EXPECT_EQ (tab.grid.selectedNotes, (std::set<juce::uint64> { 1 }));
        } },

    { "PastesTheTopNotesAtTwiceTheTimebase", Project::atTheTop, {}, 0,
        [] (Tab& tab)
        {
            EXPECT_TRUE (tab.key ("CTRL+A"));
            EXPECT_TRUE (tab.key ("CTRL+C"));

            // A second, separate tab, so the copied notes have to reach it from the first one.
            Tab other;
            other.load (Project::widest, {}, 0, 2 * Pattern::defaultTimebase);
            EXPECT_TRUE (other.key ("CTRL+V"));
            other.show();
            // The test body looks only at the first tab, so the second one's notes are checked
            // here: one loaded and two pasted. At twice the timebase the copied ticks double,
            // which would take them far past tickMax.
            const auto pasted = notesOf (other.processor);
            ASSERT_EQ (pasted.size(), 3u);
            for (const auto& note : pasted)
                EXPECT_LE (note.start, note.end);
            EXPECT_EQ (pasted[1].end, tickMax);
        },
        [] (Tab&, const std::vector<PatternNote>&) {} },

    { "DuplicatesTheTopNotes", Project::atTheTop, {}, 0,
        [] (Tab& tab)
        {
            EXPECT_TRUE (tab.key ("CTRL+A"));
            EXPECT_TRUE (tab.key ("CTRL+D"));
            tab.show();
        },
        [] (Tab&, const std::vector<PatternNote>& notes)
        {
            ASSERT_EQ (notes.size(), 4u);
            // Copies keep the order of their originals, so index 2 is the copy of the note 47
            // ticks long. Both lengths survive although there is almost no room left after the
            // originals.
            EXPECT_EQ (notes[2].end, tickMax);
            EXPECT_EQ (notes[2].end - notes[2].start, 47);
            EXPECT_EQ (notes[3].end - notes[3].start, 100);
        } },

    { "DuplicatesTheWidestNote", Project::widest, {}, 0,
        [] (Tab& tab)
        {
            EXPECT_TRUE (tab.key ("CTRL+A"));
            EXPECT_TRUE (tab.key ("CTRL+D"));
            tab.show();
        },
        [] (Tab&, const std::vector<PatternNote>& notes)
        {
            ASSERT_EQ (notes.size(), 2u);
            // Only the end is fixed here, since the original's length cannot be held; the test
            // body checks that the start does not lie after it.
            EXPECT_EQ (notes[1].end, tickMax);
        } },

    { "DragsTheLoopStartInFromTheFirstTick", Project::widest, {}, 0,
        [] (Tab& tab)
        {
            tab.press (2, tab.rowY (5));
            // The same empty row as in the selection stretch, but nothing is selected here, so the
            // left edge belongs to the loop.
            EXPECT_EQ (tab.grid.dragAction, DragAction::resizeLoopStart);
            tab.dragTo (301, tab.rowY (5));
            tab.release (301, tab.rowY (5));
            tab.show();
        },
        [] (Tab& tab, const std::vector<PatternNote>&)
        {
            // Dropping at x = 301 gives tick 288, as in the selection stretch.
            EXPECT_EQ (tab.processor.getPattern().loopStart, 288);
            EXPECT_EQ (tab.processor.getPattern().loopEnd, tickMax);
        } },

    { "ChangesTheWidestNotesVelocity", Project::widest, {}, 0,
        [] (Tab& tab)
        {
            tab.hover (300, tab.rowY (0));
            tab.wheelAt (300, tab.rowY (0), alt, 0.0f, -1.0f);
        },
        [] (Tab& tab, const std::vector<PatternNote>& notes)
        {
            ASSERT_EQ (notes.size(), 1u);
            EXPECT_DOUBLE_EQ (notes[0].data.velocity, 0.7);
            // Changing the velocity also records the note's length, which is held at tickMax
            // because the real one does not fit.
            EXPECT_EQ (tab.state.lastNoteLength, tickMax);
        } },
};

class PatternEditorRangeTest : public ::testing::TestWithParam<Case>
{
};

TEST_P (PatternEditorRangeTest, GesturesKeepNotesOrderedAndMakeAtMostOneStep)
{
    const auto& c = GetParam();
    Tab tab;
    tab.load (c.project, c.view, c.numInputNotes);
    // A failed ASSERT inside load() returns only from load(), so without this the gesture would
    // run on a wrong project.
    if (::testing::Test::HasFatalFailure())
        return;
    // Taken after loading and before the gesture; this is what undo has to bring back.
    const auto before = PatternChange::capture (tab.processor);

    c.gesture (tab);
    const auto notes = notesOf (tab.processor);
    c.check (tab, notes);

    // Equal ends are allowed, so a note squeezed to nothing passes but a reversed one does not.
    for (const auto& note : notes)
        EXPECT_LE (note.start, note.end);

    // The result shows too, and the gesture comes back whole with one undo.
    tab.show();
    auto& history = tab.processor.getUndoManager();
    // Zero steps is fine for cases that only paint, scroll, zoom or select.
    EXPECT_LE (history.getUndoDescriptions().size(), 1);
    if (history.canUndo())
    {
        // Goes through the grid's own key handling rather than calling the undo manager directly.
        EXPECT_TRUE (tab.key ("CTRL+Z"));
        EXPECT_TRUE (PatternChange::same (PatternChange::capture (tab.processor), before));
        // Undo can remove notes the grid had selected, such as index 1 after the paste, so the tab
        // is painted once more in that state.
        tab.show();
    }
}

// The prefix is empty and the suffix is the case's name instead of a number, so a single case can
// be picked with a test filter.
INSTANTIATE_TEST_SUITE_P (, PatternEditorRangeTest, ::testing::ValuesIn (cases),
    [] (const ::testing::TestParamInfo<Case>& info)
    { return std::string (info.param.name); });
} // namespace
