/*
 * Drives the pattern grid with made-up mouse, wheel and key events and checks what comes out:
 * notes and loops in the processor's pattern, the selection, the undo history, the areas repainted
 * and the pixels drawn. The base fixture owns a processor, its editor state, the view and a
 * recording grid; the fixtures derived from it add history and pixel helpers. A gesture runs in a
 * fixed order: a hover picks the drag action and records the notes it concerns, the press starts
 * it, drags apply it and the release ends it. Expected numbers rest on 96 ticks and 100 pixels per
 * beat, 12-pixel rows and a grid step of 24 ticks unless a test sets others.
 */
#include "GuiTestSupport.h"
#include "PatternTestSupport.h"

#include "gui/EmptyGridHint.h"
#include "gui/NoteDrawing.h"
#include "gui/Palette.h"
#include "gui/RowRangeHint.h"

#include <cmath>

using namespace patterntest;

namespace
{
// Mask of the three buttons. Hover and release strip it from the modifiers they are given, because
// a moving or released mouse holds no button, while Shift, Ctrl and Alt must still get through.
constexpr int buttonFlags = left | right | middle;

// The members are built in the order they are declared, and each needs those before it: the state
// is a reference into the processor, and the view and the grid hold on to both.
class PatternEditorTest : public ::testing::Test
{
protected:
    PatternEditorTest()
    {
        // The grid's size fixes all the coordinates below. With a height of 480 and no scrolling,
        // row 0 is drawn at y 235 to 246, so a mouse at y 240 is on row 0.
        grid.setBounds (0, 0, 800, 480);
        load ({});
    }

    // Notes put in place as a preset load does it, so the grid knows them.
    void load (std::vector<PatternNote> notes, juce::int64 loopStart = 0, juce::int64 loopEnd = 384)
    {
        // The pattern goes in first and the grid is told afterwards, so that it drops indices into
        // the old notes. The repaint list is emptied last, which leaves only what the test itself
        // causes.
        setPattern (processor, std::move (notes), loopStart, loopEnd);
        grid.patternReplaced();
        grid.repainted.clear();
    }

    // The position that chooses the drag action. Tests call it alone to look at that choice, or to
    // make the wheel act on the note under the mouse.
    void hover (int x, int y, int mods = 0) { grid.mouseMove (mouseAt (grid, x, y, mods & ~buttonFlags)); }

    // A press comes after the mouse has moved there, as with a real mouse.
    void press (int x, int y, int mods = left)
    {
        // The hover must come first: it sets the action and the records of the notes to drag,
        // which the press then uses. It sees the same Shift, Ctrl and Alt as the press.
        hover (x, y, mods);
        grid.mouseDown (mouseAt (grid, x, y, mods));
    }

    // Drags keep the button in their modifiers. The modifiers are read anew with each drag, so a
    // test may press with Shift and go on without it.
    void drag (int x, int y, int mods = left) { grid.mouseDrag (mouseAt (grid, x, y, mods)); }
    void release (int x, int y, int mods = 0) { grid.mouseUp (mouseAt (grid, x, y, mods & ~buttonFlags)); }

    // Takes JUCE's text form of a shortcut, such as "CTRL+SHIFT+Z". The result tells whether the
    // grid took the key, which is not the same as whether anything changed.
    bool key (const char* description) { return grid.keyPressed (juce::KeyPress::createFromDescription (description)); }
    bool key (int code, int mods = 0) { return grid.keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); }

    Kestrova processor;
    EditorState& state = processor.getEditorState();
    PatternEditorView view { processor, state };
    // Keeps the areas the grid asks to have repainted in a list, so tests can compare them without
    // a window on screen.
    RecordingGrid grid { processor, state, view };
};

//==============================================================================
TEST_F (PatternEditorTest, TicksMapToPixelsAndBack)
{
    // A beat of 96 ticks is 100 pixels wide and tick 0 sits at x 1, so tick t is drawn at 1 + t ×
    // 100 / 96, less any scrolling. Tick 96 gives 101.
    EXPECT_EQ (grid.ticksToX (0), 1);
    EXPECT_EQ (grid.ticksToX (96), 101);
    // The pixel of the end line belongs to the note: 48 ticks are 50 pixels, which makes the width
    // 51. A note that ends where it starts keeps 1 pixel, and one that ends before its start gets
    // 0, never a negative width.
    EXPECT_EQ (grid.getNoteBounds (makeNote (0, 48)).getWidth(), 51);
    EXPECT_EQ (grid.getNoteBounds (makeNote (96, 96)).getWidth(), 1);
    EXPECT_EQ (grid.getNoteBounds (makeNote (96, 95)).getWidth(), 0);
    EXPECT_EQ (grid.getNoteBounds (makeNote (96, 0)).getWidth(), 0);

    struct Case
    {
        int x;
        bool snap, useFloor;
        juce::int64 ticks;
    };

    for (const auto& c : { Case { 190, true, true, 168 }, Case { 190, true, false, 192 }, Case { 190, false, false, 182 },
             Case { -50, true, false, 0 }, Case { 0, false, false, 0 } })
        EXPECT_EQ (grid.xToTicks (c.x, c.snap, c.useFloor), c.ticks) << "x " << c.x;

    // Scrolling is added to the mouse position and taken off drawn positions: x 90 scrolled by 100
    // reads like x 190, and tick 96 moves from x 101 to x 1.
    state.editorOffsetX = 100;
    EXPECT_EQ (grid.xToTicks (90, true, true), 168);
    EXPECT_EQ (grid.getNoteBounds (makeNote (96, 144)).getX(), 1);
}

TEST_F (PatternEditorTest, RowsMapToPixelsAndBack)
{
    // Rows count upwards while y counts downwards, so row 1 lies 12 pixels above row 0 and row -1
    // lies 12 pixels below it.
    EXPECT_EQ (grid.rowToY (0), 235);
    EXPECT_EQ (grid.rowToY (1), 223);
    EXPECT_EQ (grid.rowToY (-1), 247);

    // The mouse reads rows one pixel higher than they are drawn. Row 0 is painted from y 235 to
    // 246 but is hit from y 234 to 245, so y 246 already belongs to row -1.
    for (int y = 222; y <= 246; ++y)
        EXPECT_EQ (grid.yToRow (y), y <= 233 ? 1 : (y <= 245 ? 0 : -1)) << "y " << y;

    // A negative vertical offset moves the rows down the screen: -24 takes row 0 from y 235 to
    // 259, two rows lower.
    state.editorOffsetY = -24;
    EXPECT_EQ (grid.rowToY (0), 259);
    EXPECT_EQ (grid.yToRow (259), 0);
}

TEST_F (PatternEditorTest, GridStepFollowsTheDivisor)
{
    // The step is a beat divided into whole ticks: 96 / 4 = 24 and 96 / 3 = 32, while 96 / 5 =
    // 19.2 becomes 19.
    for (const auto& [divisor, step] : { std::pair { 4, 24 }, std::pair { 3, 32 }, std::pair { 5, 19 } })
    {
        state.divisor = divisor;
        // One pixel right of the line of tick 3 × step (floor snapping keeps it).
        EXPECT_EQ (grid.xToTicks (grid.ticksToX (3 * step), true, true), 3 * step) << divisor;
        // With step 19, tick 57 is drawn at x 60, which reads back as 57.6 ticks and floors to 57.
        // Two pixels further left, x 58 is 55.68 ticks, still short of the line, and floors to 38.
        EXPECT_EQ (grid.xToTicks (grid.ticksToX (3 * step) - 2, true, true), 2 * step) << divisor;
    }
}

// Building the view fills in a missing note length from the divisor, here 96 / 3 = 32 ticks.
TEST (PatternEditorConstruction, GivesNewNotesOneGridStepWhenNoLengthIsSet)
{
    Kestrova processor;
    auto& state = processor.getEditorState();
    state.divisor = 3;
    PatternEditorView view (processor, state);
    EXPECT_EQ (state.lastNoteLength, 32);

    // A length that is already set has to survive the building of a grid, or reopening the editor
    // would lose the user's last note length.
    state.lastNoteLength = 50;
    PatternEditor grid (processor, state, view);
    EXPECT_EQ (state.lastNoteLength, 50);
    EXPECT_TRUE (grid.isOpaque());
    EXPECT_TRUE (grid.getWantsKeyboardFocus());
}

//==============================================================================
TEST_F (PatternEditorTest, PressOnEmptySpaceCreatesANoteOnTheGridLineLeftOfTheMouse)
{
    // Length and velocity differ from the defaults, so the test can tell that a new note takes
    // them from the editor state.
    state.lastNoteLength = 60;
    state.lastNoteVelocity = 0.5;
    press (190, 240);

    const auto notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 1u);
    // x 190 is tick 182.4. A new note starts on the line to its left, 168, although 192 is nearer,
    // so the note begins under or before the mouse. Its end is 168 + 60 = 228.
    EXPECT_EQ (notes[0].start, 168);
    EXPECT_EQ (notes[0].end, 228);
    EXPECT_EQ (notes[0].data.noteNumber, 0);
    EXPECT_DOUBLE_EQ (notes[0].data.velocity, 0.5);
    EXPECT_EQ (grid.dragAction, DragAction::moveNotes);

    // The drag that follows moves the new note.
    drag (290, 216);
    release (290, 216);
    EXPECT_EQ (notesOf (processor)[0].start, 264);
    EXPECT_EQ (notesOf (processor)[0].data.noteNumber, 2);
}

TEST_F (PatternEditorTest, ShiftPressDrawsOneGridStepAndTheDragSetsTheEnd)
{
    // Set to 60 to show that a Shift press ignores the last length: the note gets one step of 24
    // ticks, and that becomes the last length.
    state.lastNoteLength = 60;
    press (190, 240, left | shift);
    ASSERT_EQ (notesOf (processor).size(), 1u);
    EXPECT_EQ (notesOf (processor)[0].end - notesOf (processor)[0].start, 24);
    EXPECT_EQ (state.lastNoteLength, 24);
    EXPECT_EQ (grid.dragAction, DragAction::resizeNoteEnd);

    // x 301 is tick 288.96 and snaps to 288. The start stays at 168, so the length is 288 - 168 =
    // 120, and the last length follows the drag.
    drag (301, 240);
    EXPECT_EQ (notesOf (processor)[0].end, 288);
    EXPECT_EQ (state.lastNoteLength, 120);

    // Never shorter than one grid step while snapping, or one tick with Alt held.
    drag (20, 240);
    EXPECT_EQ (notesOf (processor)[0].end, 192);
    drag (20, 240, left | alt);
    // x 20 lies far left of the start. The end stops at start + 1 = 169 without snapping, where it
    // stopped at 168 + 24 = 192 with it, and the start itself does not give way.
    EXPECT_EQ (notesOf (processor)[0].end, 169);
    EXPECT_EQ (notesOf (processor)[0].start, 168);
}

TEST_F (PatternEditorTest, HoverChoosesTheActionCursorAndTooltip)
{
    // Note 0 covers x 101 to 151 and note 1 covers x 201 to 251, both on row 0. Setting the
    // selected indices by hand does not set the selected range, so the range is given as well.
    load ({ makeNote (96, 144), makeNote (192, 240, 0) });
    grid.selectedNotes = { 1 };
    grid.selectionStart = 192;
    grid.selectionEnd = 240;

    struct Case
    {
        int x;
        DragAction action;
        juce::MouseCursor::StandardCursorType cursor;
        const char* tooltip;
    };

    // Notes come before the selection's edges: x 205 is 4 pixels from the selection's start at 201
    // but lies on the note, so it resizes the note. At 196 and 256, off the note, the same
    // distance gives a stretch. The loop's edges lie at x 1 and 401 and are caught a few pixels to
    // the side too.
    const Case cases[] = {
        { 109, DragAction::resizeNoteStart, juce::MouseCursor::LeftEdgeResizeCursor, "Drag to change this note's size" },
        { 125, DragAction::moveNotes, juce::MouseCursor::DraggingHandCursor, "Drag to move this note" },
        { 144, DragAction::resizeNoteEnd, juce::MouseCursor::RightEdgeResizeCursor, "Drag to change this note's size" },
        { 230, DragAction::moveNotes, juce::MouseCursor::DraggingHandCursor, "Drag to move the selected notes" },
        { 205, DragAction::resizeNoteStart, juce::MouseCursor::LeftEdgeResizeCursor, "Drag to change the selected notes' size" },
        { 196, DragAction::stretchSelectionStart, juce::MouseCursor::LeftRightResizeCursor, "Drag to stretch the selection" },
        { 256, DragAction::stretchSelectionEnd, juce::MouseCursor::LeftRightResizeCursor, "Drag to stretch the selection" },
        { 3, DragAction::resizeLoopStart, juce::MouseCursor::LeftRightResizeCursor, "Drag to resize the loop" },
        { 398, DragAction::resizeLoopEnd, juce::MouseCursor::LeftRightResizeCursor, "Drag to resize the loop" },
        { 300, DragAction::none, juce::MouseCursor::NormalCursor, "" },
    };

    for (const auto& c : cases)
    {
        hover (c.x, 240);
        EXPECT_EQ (grid.dragAction, c.action) << "x " << c.x;
        EXPECT_TRUE (grid.getMouseCursor() == c.cursor) << "x " << c.x;
        EXPECT_EQ (grid.getTooltip(), juce::String (c.tooltip)) << "x " << c.x;
    }

    // A hovered selected note drags the whole selection; an unselected one only itself.
    grid.selectedNotes = { 0, 1 };
    // The records follow the order of the selected indices, so the first one is note 0 even though
    // the mouse is over note 1. The hovered note is kept separately.
    hover (230, 240);
    ASSERT_EQ (grid.noteDrags.size(), 2u);
    EXPECT_EQ (grid.noteDrags[0].noteIndex, 0u);
    EXPECT_EQ (grid.hoverNote, 1u);
    grid.selectedNotes = { 0 };
    hover (230, 240);
    ASSERT_EQ (grid.noteDrags.size(), 1u);
    EXPECT_EQ (grid.noteDrags[0].noteIndex, 1u);
    // x 230 is tick 220.8, snapped to 216. The offsets are the note's start and end relative to
    // that tick, here -24 and 24; a drag adds them to the new mouse tick, so the note does not
    // jump to the mouse.
    EXPECT_EQ (grid.noteDrags[0].startOffset, 192 - 216);
    EXPECT_EQ (grid.noteDrags[0].endOffset, 240 - 216);
}

// The left zone reaches 8 pixels past the note's first pixel and wins over the right zone. In a
// note of 12 pixels, x 101 to 109 resize the start and 110 to 112 the end, which leaves no room
// for moving.
TEST_F (PatternEditorTest, NarrowNoteHasNoMoveZone)
{
    load ({ makeNote (96, 107) });
    const auto bounds = grid.getNoteBounds (notesOf (processor)[0]);
    ASSERT_EQ (bounds.getWidth(), 12);

    for (int x = bounds.getX(); x < bounds.getRight(); ++x)
    {
        hover (x, 240);
        EXPECT_EQ (grid.dragAction, x <= bounds.getX() + 8 ? DragAction::resizeNoteStart : DragAction::resizeNoteEnd) << x;
    }
}

// x 125 is tick 120, 24 ticks into the note. Dragged to x -40 the mouse tick is held at 0 and the
// start would be -24; the whole note shifts to 0 to 48 instead of losing its front.
TEST_F (PatternEditorTest, DraggingANoteLeftStopsAtTickZeroAndKeepsItsLength)
{
    load ({ makeNote (96, 144, 3) });
    press (125, grid.rowToY (3) + 4);
    drag (-40, grid.rowToY (3) + 4);

    const auto note = notesOf (processor)[0];
    EXPECT_EQ (note.start, 0);
    EXPECT_EQ (note.end, 48);
    EXPECT_EQ (note.data.noteNumber, 3);
}

TEST_F (PatternEditorTest, ModifiersDecideWhatADragMoves)
{
    struct Case
    {
        int mods;
        juce::int64 start;
        int row;
        bool snapping;
    };

    // Hover at tick 120 row 0, drag to x 231 (tick 221.76, snapped 216) and row 2.
    const Case cases[] = {
        { 0, 192, 2, true },
        { ctrl, 96, 2, true },
        { shift, 192, 0, true },
        { shift | ctrl, 96, 0, false },
        { alt, 198, 2, false },
    };

    for (const auto& c : cases)
    {
        load ({ makeNote (96, 144) });
        grid.selectedNotes.clear();
        hover (125, 240);
        // The press itself has no modifiers, since there they mean other things: Ctrl selects and
        // Shift leaves a copy behind. Only the drag that follows carries the modifiers under test.
        grid.mouseDown (mouseAt (grid, 125, 240, left));
        drag (231, 216, left | c.mods);

        const auto note = notesOf (processor)[0];
        EXPECT_EQ (note.start, c.start) << c.mods;
        EXPECT_EQ (note.end - note.start, 48) << c.mods;
        EXPECT_EQ (note.data.noteNumber, c.row) << c.mods;
        EXPECT_EQ (grid.snapEnabled, c.snapping) << c.mods;
        release (231, 216);
    }
}

// Snapping is decided anew with each drag event. The same x gives 222 - 24 = 198 with Alt and 216
// - 24 = 192 without it, with no new press in between.
TEST_F (PatternEditorTest, ReleasingAltSnapsAgainFromTheNextEvent)
{
    load ({ makeNote (96, 144) });
    press (125, 240);
    drag (231, 240, left | alt);
    EXPECT_EQ (notesOf (processor)[0].start, 198);
    drag (231, 240);
    EXPECT_EQ (notesOf (processor)[0].start, 192);
}

TEST_F (PatternEditorTest, ShiftPressOnANoteLeavesACopyBehind)
{
    load ({ makeNote (96, 144), makeNote (192, 240, 1) });
    press (125, 240, left | shift);
    // The drag goes without Shift, which would otherwise hold the row during the move.
    drag (231, 240);

    auto notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 3u);
    // The note that was pressed is the one that moves, so index 0 is now at 192, and the copy at
    // the old place is appended as index 2. Indices held by the drag therefore stay valid.
    EXPECT_EQ (notes[0].start, 192);
    EXPECT_EQ (notes[2].start, 96);
    EXPECT_EQ (notes[1].start, 192);
    release (231, 240);

    // With the selection hovered, every selected note is copied.
    load ({ makeNote (96, 144), makeNote (192, 240, 1) });
    EXPECT_TRUE (key ("CTRL+A"));
    press (125, 240, left | shift);
    // x 325 is tick 312, which is 192 ticks after the press at 120. Both notes move by that much,
    // 96 to 288 and 192 to 384, and their copies follow at the end of the list in the same order.
    drag (125 + 200, 240);
    notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_EQ (notes[0].start, 288);
    EXPECT_EQ (notes[1].start, 384);
    EXPECT_EQ (notes[2].start, 96);
    EXPECT_EQ (notes[3].start, 192);
}

TEST_F (PatternEditorTest, PressOnAnUnselectedNoteTakesItsLengthAndVelocity)
{
    // The note is 156 - 96 = 60 ticks long with a velocity of 0.3, both unlike the defaults.
    // Pressing it hands both to the next note drawn and adds no note.
    load ({ makeNote (96, 156, 0, 0.3) });
    press (125, 240);
    EXPECT_EQ (state.lastNoteLength, 60);
    EXPECT_DOUBLE_EQ (state.lastNoteVelocity, 0.3);
    EXPECT_EQ (notesOf (processor).size(), 1u);
}

// Indices in the selection are positions in the pattern's note list. A Ctrl click starts a new
// selection, and with Shift as well it adds the note or takes it out again.
TEST_F (PatternEditorTest, CtrlClicksSelectAndToggleNotes)
{
    load ({ makeNote (0, 24), makeNote (96, 144), makeNote (192, 240) });
    press (130, 240, left | ctrl);
    EXPECT_EQ (grid.selectedNotes, (std::set<juce::uint64> { 1 }));
    EXPECT_EQ (grid.selectionStart, 96);
    EXPECT_EQ (grid.selectionEnd, 144);

    press (225, 240, left | ctrl | shift);
    // Adding a note widens the range to hold it: 96 to 144 becomes 96 to 240.
    EXPECT_EQ (grid.selectedNotes, (std::set<juce::uint64> { 1, 2 }));
    EXPECT_EQ (grid.selectionEnd, 240);

    // Removing a note keeps the range.
    press (130, 240, left | ctrl | shift);
    EXPECT_EQ (grid.selectedNotes, (std::set<juce::uint64> { 2 }));
    EXPECT_EQ (grid.selectionStart, 96);
    EXPECT_EQ (grid.selectionEnd, 240);

    // A plain press on empty space clears the selection and draws.
    press (500, 240);
    EXPECT_TRUE (grid.selectedNotes.empty());
    EXPECT_EQ (notesOf (processor).size(), 4u);
}

TEST_F (PatternEditorTest, RubberBandSelectsTheNotesItTouches)
{
    load ({ makeNote (0, 24, 0), makeNote (96, 144, 1), makeNote (192, 240, 5) });
    // y 250 is on row -1, below the notes, so the Ctrl press hits no note and starts a band
    // instead of selecting or drawing one.
    press (60, 250, left | ctrl);
    EXPECT_EQ (grid.dragAction, DragAction::selectArea);
    EXPECT_EQ (notesOf (processor).size(), 3u);

    drag (170, 215);
    EXPECT_EQ (grid.selectionBand, juce::Rectangle<int> (60, 215, 110, 35));
    // The band spans x 60 to 170 and y 215 to 250. It meets note 1 on row 1; note 0 ends at x 26
    // and note 2 lies up on row 5. The edges are ticks 57.6 and 163.2, whose nearest lines are 48
    // and 168.
    EXPECT_EQ (grid.selectedNotes, (std::set<juce::uint64> { 1 }));
    EXPECT_EQ (grid.selectionStart, 48); // the band's left edge, snapped
    EXPECT_EQ (grid.selectionEnd, 168); // the band's right edge, snapped

    // Without Shift every step starts the selection over.
    drag (10, 222);
    EXPECT_EQ (grid.selectedNotes, (std::set<juce::uint64> { 0 }));
    EXPECT_EQ (grid.selectionStart, 0);
    EXPECT_EQ (grid.selectionEnd, 48);

    release (10, 222);
    // The release takes away the band but leaves what it selected.
    EXPECT_TRUE (grid.selectionBand.isEmpty());
    EXPECT_EQ (grid.selectedNotes.size(), 1u);

    // With Shift a new band adds to the selection.
    press (280, 170, left | ctrl | shift);
    ASSERT_EQ (grid.dragAction, DragAction::selectArea);
    // The band covers x 230 to 280 and y 170 to 180. Row 5 starts at y 175, so its note is touched
    // and joins note 0 from the first band.
    drag (230, 180, left | shift);
    EXPECT_EQ (grid.selectedNotes, (std::set<juce::uint64> { 0, 2 }));
}

TEST_F (PatternEditorTest, StretchScalesTheSelectionAndMayMirrorIt)
{
    load ({ makeNote (96, 144), makeNote (192, 240, 1) });
    EXPECT_TRUE (key ("CTRL+A"));
    EXPECT_EQ (grid.selectionStart, 96);
    EXPECT_EQ (grid.selectionEnd, 240);

    // The selection ends at tick 240, drawn at x 251. x 254 is past the last note's end but close
    // enough to the edge to take hold of it.
    press (254, 240);
    EXPECT_EQ (grid.dragAction, DragAction::stretchSelectionEnd);
    drag (401, 240);

    auto notes = notesOf (processor);
    // x 401 snaps to tick 384, so the range grows from 144 to 288 ticks and distances from its
    // start at 96 double. The second note starts 96 ticks in, so it goes to 96 + 192 = 288.
    EXPECT_EQ (notes[0].start, 96);
    EXPECT_EQ (notes[0].end, 192);
    EXPECT_EQ (notes[1].start, 288);
    EXPECT_EQ (notes[1].end, 384);
    EXPECT_EQ (grid.selectionEnd, 384);

    // Every step scales from the positions at hover time; past the start the notes mirror.
    drag (51, 240);
    notes = notesOf (processor);
    // x 51 snaps to tick 48, so the range is 48 - 96 = -48 ticks, a factor of -1/3 on the first
    // length of 144. The note end at 144 was 48 ticks in and goes to 96 - 16 = 80, now before its
    // start.
    EXPECT_EQ (grid.selectionEnd, 48);
    EXPECT_EQ (notes[0].start, 96);
    EXPECT_EQ (notes[0].end, 80);
    EXPECT_EQ (notes[1].start, 64);
    EXPECT_EQ (notes[1].end, 48);

    // Mirrored notes draw with no width and hit nothing.
    EXPECT_EQ (grid.getNoteBounds (notes[0]).getWidth(), 0);
    // Drawing and hovering with mirrored notes must simply get through. There is nothing to
    // compare afterwards.
    render (grid);
    release (51, 240);
    hover (90, 240);
}

TEST_F (PatternEditorTest, StretchOfAnEmptyRangeIsRefused)
{
    load ({ makeNote (96, 144), makeNote (192, 240, 1) });
    EXPECT_TRUE (key ("CTRL+A"));

    // Collapse the range onto its start.
    press (254, 240);
    // x 101 is tick 96, the start of the range. The factor is 0, so the starts and ends of both
    // notes land on 96.
    drag (101, 240);
    release (101, 240);
    ASSERT_EQ (grid.selectionStart, 96);
    ASSERT_EQ (grid.selectionEnd, 96);
    const auto collapsed = notesOf (processor);
    EXPECT_EQ (collapsed[0].start, 96);
    EXPECT_EQ (collapsed[1].end, 96);

    // y 300 is far below the collapsed notes, so only the selection's edge can be hit. Both edges
    // now lie at x 101, and the start edge is the one taken.
    press (104, 300);
    EXPECT_EQ (grid.dragAction, DragAction::stretchSelectionStart);
    // Scaling from a range of 0 ticks would divide by zero. The two drags go to either side of the
    // range, and neither may change a note or the range.
    drag (400, 300);
    drag (20, 300);
    release (20, 300);

    const auto after = notesOf (processor);
    ASSERT_EQ (after.size(), 2u);
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_EQ (after[i].start, collapsed[i].start);
        EXPECT_EQ (after[i].end, collapsed[i].end);
    }
    EXPECT_EQ (grid.selectionStart, 96);
    EXPECT_EQ (grid.selectionEnd, 96);
}

TEST_F (PatternEditorTest, ResizingNoteStartsAndEndsKeepsAMinimumLength)
{
    load ({ makeNote (96, 192) });
    press (103, 240);
    ASSERT_EQ (grid.dragAction, DragAction::resizeNoteStart);
    drag (52, 240);
    // x 52 is tick 49.92 and snaps to 48. The end stays at 192, so the length that new notes will
    // take becomes 192 - 48 = 144.
    EXPECT_EQ (notesOf (processor)[0].start, 48);
    EXPECT_EQ (state.lastNoteLength, 144);
    drag (400, 240);
    // A start dragged past the end stops one step before it, 192 - 24 = 168. With Alt it stops one
    // tick before, at 191.
    EXPECT_EQ (notesOf (processor)[0].start, 168);
    drag (400, 240, left | alt);
    EXPECT_EQ (notesOf (processor)[0].start, 191);
    release (400, 240);

    load ({ makeNote (96, 192) });
    press (198, 240);
    ASSERT_EQ (grid.dragAction, DragAction::resizeNoteEnd);
    drag (250, 240);
    EXPECT_EQ (notesOf (processor)[0].end, 240);
    drag (0, 240);
    // The same rule holds for the end: dragged to x 0 it stops at 96 + 24 = 120.
    EXPECT_EQ (notesOf (processor)[0].end, 120);
}

// A row's own loop end is a handle on that row alone, before the pattern's loop end it covers.
TEST_F (PatternEditorTest, RowLoopHandleDragsAlongItsRowToTheSnap)
{
    load ({ makeNote (0, 24), makeNote (0, 24, 1) });
    // Row 0 gets a loop end of its own at tick 96, drawn at x 101. Row 1's is at 384, on the same
    // x as the pattern's loop end, to show which of the two is taken there.
    processor.getPattern().setRowLoop (0, 96);
    processor.getPattern().setRowLoop (1, 384);

    struct Hover
    {
        int x, y;
        DragAction action;
        int row;
    };

    // x 105 is 4 pixels off the handle and still catches it. The same x on row 1 finds nothing,
    // because that handle belongs to row 0. At x 401 row 1 has its own handle, but y 252 is on row
    // -1, which has none, so the pattern's loop end is taken.
    for (const auto& h : { Hover { 101, 240, DragAction::resizeRowLoop, 0 }, Hover { 105, 240, DragAction::resizeRowLoop, 0 },
             Hover { 101, 228, DragAction::none, 0 }, Hover { 401, 228, DragAction::resizeRowLoop, 1 },
             Hover { 401, 252, DragAction::resizeLoopEnd, 0 } })
    {
        SCOPED_TRACE (juce::String (h.x) + ", " + juce::String (h.y));
        hover (h.x, h.y);
        EXPECT_EQ (grid.dragAction, h.action);
        if (h.action == DragAction::resizeRowLoop)
        {
            // The row is compared only when a row's loop is being resized; for the other actions
            // the expected row in the table has no meaning.
            EXPECT_EQ (grid.rowLoopRow, h.row);
        }
    }

    struct Step
    {
        int x, mods;
        juce::int64 length;
    };

    // 160 px is tick 154, snapped to 144; to the left of the loop start the loop keeps one step,
    // or one tick without snapping; past the loop end it goes on.
    press (101, 240);
    // x 11 with Alt is tick 10.56 and rounds to 11. x 601 is tick 576.96 and snaps to 576, well
    // past the pattern's loop end of 384, which does not limit a row's own loop.
    for (const auto& s : { Step { 160, left, 144 }, Step { -50, left, 24 }, Step { 11, left | alt, 11 }, Step { 0, left | alt, 1 }, Step { 601, left, 576 } })
    {
        SCOPED_TRACE (s.x);
        drag (s.x, 240, s.mods);
        EXPECT_EQ (processor.getPattern().getRowLoop (0), s.length);
    }
    release (601, 240);

    EXPECT_EQ (processor.getPattern().getRowLoop (1), 384);
    EXPECT_EQ (processor.getPattern().loopEnd, 384);
    // Five drags between one press and one release make a single step, so one undo goes back to
    // the length from before the press.
    EXPECT_EQ (processor.getUndoManager().getUndoDescriptions().size(), 1);
    EXPECT_TRUE (key ("CTRL+Z"));
    EXPECT_EQ (processor.getPattern().getRowLoop (0), 96);
}

// Each loop edge is held by the other. The start dragged to tick 576 stops at the loop end, 384,
// and the end dragged to about tick 19 stops at the loop start, by then 96. The loop may become
// empty but not turned round.
TEST_F (PatternEditorTest, LoopBoundsDragWithinEachOther)
{
    press (1, 240);
    ASSERT_EQ (grid.dragAction, DragAction::resizeLoopStart);
    drag (600, 240);
    EXPECT_EQ (processor.getPattern().loopStart, 384);
    drag (-50, 240);
    EXPECT_EQ (processor.getPattern().loopStart, 0);
    drag (101, 240);
    EXPECT_EQ (processor.getPattern().loopStart, 96);
    release (101, 240);

    press (399, 240);
    ASSERT_EQ (grid.dragAction, DragAction::resizeLoopEnd);
    drag (20, 240);
    EXPECT_EQ (processor.getPattern().loopEnd, 96);
    drag (501, 240);
    EXPECT_EQ (processor.getPattern().loopEnd, 480);
    // Taking hold of a loop edge must not count as a press on empty space, which would draw a
    // note.
    EXPECT_TRUE (notesOf (processor).empty());
}

TEST_F (PatternEditorTest, RightDragErasesOneTouchedNotePerEvent)
{
    load ({ makeNote (0, 24), makeNote (48, 72), makeNote (96, 120), makeNote (0, 24, 4) });
    // Index 3 would name nothing once the first press has left three notes, so erasing has to
    // clear the selection.
    grid.selectedNotes = { 3 };
    press (10, 240, right);
    EXPECT_TRUE (grid.selectedNotes.empty());
    EXPECT_EQ (notesOf (processor).size(), 3u);
    EXPECT_EQ (grid.dragAction, DragAction::none);

    drag (30, 240, right);
    // x 30 lies between the first note, which ends at x 26, and the next, which starts at x 51. An
    // event over a gap erases nothing and does not end the gesture.
    EXPECT_EQ (notesOf (processor).size(), 3u);
    drag (60, 240, right);
    drag (110, 240, right);

    const auto notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].data.noteNumber, 4);
}

TEST_F (PatternEditorTest, KeysDeleteShiftSelectAndDeselect)
{
    load ({ makeNote (0, 24, 0), makeNote (24, 48, 1), makeNote (48, 72, 2), makeNote (72, 96, 3), makeNote (96, 120, 4) });

    // An arrow key with nothing selected is still taken, so it returns true, but no note moves.
    EXPECT_TRUE (key (juce::KeyPress::upKey));
    EXPECT_EQ (notesOf (processor)[0].data.noteNumber, 0);

    grid.selectedNotes = { 1, 3 };
    // Shift+Delete, Ctrl+Delete and the other combinations below are not the grid's. They return
    // false, so that something else may act on them, and leave the notes alone.
    EXPECT_FALSE (key (juce::KeyPress::deleteKey, shift));
    EXPECT_FALSE (key (juce::KeyPress::deleteKey, ctrl));
    EXPECT_EQ (notesOf (processor).size(), 5u);
    EXPECT_FALSE (key ("CTRL+SHIFT+A"));
    EXPECT_FALSE (key ("B"));

    // Shift with an arrow moves by one row, as the arrow alone does, and only the selected notes 1
    // and 3 move.
    EXPECT_TRUE (key (juce::KeyPress::downKey, shift));
    EXPECT_EQ (notesOf (processor)[1].data.noteNumber, 0);
    EXPECT_EQ (notesOf (processor)[3].data.noteNumber, 2);
    EXPECT_TRUE (key (juce::KeyPress::upKey, ctrl)); // no held notes: by 0 rows
    EXPECT_EQ (notesOf (processor)[1].data.noteNumber, 0);

    // The last note moves into each freed place, largest index first.
    EXPECT_TRUE (key (juce::KeyPress::deleteKey));
    auto notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 3u);
    // Removing index 3 puts the last note, on row 4, in its place; removing index 1 then moves
    // that same note to index 1. The rows end as 0, 4, 2. Starting with the smallest index could
    // move a note that is still to be deleted.
    EXPECT_EQ (notes[0].data.noteNumber, 0);
    EXPECT_EQ (notes[1].data.noteNumber, 4);
    EXPECT_EQ (notes[2].data.noteNumber, 2);
    EXPECT_TRUE (grid.selectedNotes.empty());

    EXPECT_TRUE (key ("CTRL+A"));
    EXPECT_EQ (grid.selectedNotes.size(), 3u);
    EXPECT_EQ (grid.selectionStart, 0);
    EXPECT_EQ (grid.selectionEnd, 120);
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_TRUE (grid.selectedNotes.empty());
    // Escape empties the selected indices but leaves the range standing, so a range alone does not
    // mean that anything is selected.
    EXPECT_EQ (grid.selectionEnd, 120);
}

// Three held keys make a group of three rows, so Ctrl with an arrow moves notes by a whole group:
// 1 - 3 = -2, and back up to 1. Shift held as well makes no difference.
TEST_F (PatternEditorTest, CtrlUpMovesByTheHeldNoteCount)
{
    load ({ makeNote (0, 96, 1) });
    TestPlayHead head;
    playBlock (processor, head, 0.5, { 60, 64, 67 });
    ASSERT_EQ (processor.getNumInputNotes(), 3);

    grid.selectedNotes = { 0 };
    EXPECT_TRUE (key (juce::KeyPress::downKey, ctrl));
    EXPECT_EQ (notesOf (processor)[0].data.noteNumber, -2);
    EXPECT_TRUE (key (juce::KeyPress::upKey, ctrl | shift));
    EXPECT_EQ (notesOf (processor)[0].data.noteNumber, 1);
}

TEST_F (PatternEditorTest, AltWheelChangesTheDraggedNotesVelocity)
{
    load ({ makeNote (96, 144, 0, 0.5), makeNote (192, 240, 0, 0.95), makeNote (300, 310, 0, 0.5) });
    grid.selectedNotes = { 0, 1 };

    // The wheel changes the notes the last hover recorded. Over note 0, which is selected, these
    // are notes 0 and 1; note 2 is not selected and must keep its value.
    hover (125, 240);
    grid.mouseWheelMove (mouseAt (grid, 125, 240, alt), wheel (0.0f, 1.0f));
    auto notes = notesOf (processor);
    // A turn of 1 is worth 0.1 of velocity, and each note changes from its own value: 0.5 becomes
    // 0.6, while 0.95 stops at 1.
    EXPECT_DOUBLE_EQ (notes[0].data.velocity, 0.6);
    EXPECT_DOUBLE_EQ (notes[1].data.velocity, 1.0);
    EXPECT_DOUBLE_EQ (notes[2].data.velocity, 0.5);

    grid.mouseWheelMove (mouseAt (grid, 125, 240, alt), wheel (0.0f, -8.0f));
    notes = notesOf (processor);
    // A turn of -8 is worth -0.8. The first note would fall to -0.2 and is held at 0; the second
    // goes from 1.0 to 0.2.
    EXPECT_DOUBLE_EQ (notes[0].data.velocity, 0.0);
    EXPECT_DOUBLE_EQ (notes[1].data.velocity, 0.2);

    // One unselected note also becomes what the next drawn note gets.
    grid.selectedNotes.clear();
    hover (225, 240);
    grid.mouseWheelMove (mouseAt (grid, 225, 240, alt), wheel (0.0f, 2.0f));
    EXPECT_DOUBLE_EQ (notesOf (processor)[1].data.velocity, 0.4);
    // The length comes along with the velocity: the hovered note is 240 - 192 = 48 ticks long, so
    // the next note drawn gets both values from it.
    EXPECT_DOUBLE_EQ (state.lastNoteVelocity, 0.4);
    EXPECT_EQ (state.lastNoteLength, 48);

    // Over empty space nothing changes.
    hover (600, 240);
    grid.mouseWheelMove (mouseAt (grid, 600, 240, alt), wheel (0.0f, 2.0f));
    EXPECT_DOUBLE_EQ (notesOf (processor)[1].data.velocity, 0.4);
}

TEST_F (PatternEditorTest, ShiftWheelStepsChanceAndShiftAltWheelTheRatchetOfTheHoveredNote)
{
    struct Case
    {
        const char* what;
        int mods;
        float deltaX, deltaY;
        double chanceBefore;
        int ratchetBefore;
        double chanceAfter;
        int ratchetAfter;
    };

    // Chance goes to the next multiple of 0.05 in the direction of the turn, even for a small
    // turn: 0.33 goes up to 0.35 or down to 0.30, and 0.35 goes a whole step to 0.40. It is held
    // within 0 to 1 and the ratchet within 1 to 8. A turn of zero changes neither.
    const Case cases[] = {
        { "chance down a step", shift, 0.0f, -1.0f, 1.0, 1, 0.95, 1 },
        { "chance held at 1", shift, 0.0f, 1.0f, 1.0, 1, 1.0, 1 },
        { "chance onto 0", shift, 0.0f, -0.2f, 0.03, 1, 0.0, 1 },
        { "chance held at 0", shift, 0.0f, -1.0f, 0.0, 1, 0.0, 1 },
        { "chance up to the next 5 %", shift, 0.0f, 0.3f, 0.33, 1, 0.35, 1 },
        { "chance down to the next 5 %", shift, 0.0f, -0.3f, 0.33, 1, 0.30, 1 },
        { "chance from 0.35 up", shift, 0.0f, 1.0f, 0.35, 1, 0.40, 1 },
        { "chance by a sideways wheel", shift, -1.0f, 0.0f, 0.5, 1, 0.45, 1 },
        { "no turn, no change", shift, 0.0f, 0.0f, 0.5, 3, 0.5, 3 },
        { "ratchet up", shift | alt, 0.0f, 1.0f, 1.0, 1, 1.0, 2 },
        { "ratchet down", shift | alt, 0.0f, -1.0f, 0.6, 5, 0.6, 4 },
        { "ratchet held at 8", shift | alt, 0.0f, 3.0f, 1.0, 8, 1.0, 8 },
        { "ratchet held at 1", shift | alt, 0.0f, -1.0f, 1.0, 1, 1.0, 1 },
    };

    for (const auto& c : cases)
    {
        // Names the row in each failure below, as the checks themselves do not say which case they
        // belong to.
        SCOPED_TRACE (c.what);
        auto note = makeNote (96, 144, 0, 0.5);
        note.data.chance = c.chanceBefore;
        note.data.ratchet = c.ratchetBefore;
        load ({ note });
        state.editorOffsetX = 0;
        state.editorOffsetY = 0;

        // The modifiers are there during the hover too, because the wheel works on what that hover
        // found.
        hover (125, 240, c.mods);
        grid.mouseWheelMove (mouseAt (grid, 125, 240, c.mods), wheel (c.deltaX, c.deltaY));

        const auto after = notesOf (processor).at (0);
        EXPECT_DOUBLE_EQ (after.data.chance, c.chanceAfter);
        EXPECT_EQ (after.data.ratchet, c.ratchetAfter);
        // Nothing else moves: not the velocity, not the note, not the view.
        EXPECT_DOUBLE_EQ (after.data.velocity, 0.5);
        EXPECT_EQ (after.start, 96);
        EXPECT_EQ (after.end, 144);
        EXPECT_EQ (state.editorOffsetX, 0);
        EXPECT_EQ (state.editorOffsetY, 0);
    }
}

TEST_F (PatternEditorTest, ChanceAndRatchetWheelsChangeTheWholeSelection)
{
    // Values near their limits, so that two turns run into them: chance goes 0.1, 0.05, 0 and the
    // ratchet 7, 8, 8, while the second note, starting from 1.0 and 1, goes to 0.9 and 3.
    auto quiet = makeNote (96, 144, 0, 0.5);
    quiet.data.chance = 0.1;
    quiet.data.ratchet = 7;
    load ({ quiet, makeNote (192, 240, 0, 0.7), makeNote (300, 340, 0, 0.9) });
    grid.selectedNotes = { 0, 1 };

    // Over a selected note every selected note changes, each from its own value.
    hover (125, 240, shift);
    grid.mouseWheelMove (mouseAt (grid, 125, 240, shift), wheel (0.0f, -1.0f));
    grid.mouseWheelMove (mouseAt (grid, 125, 240, shift), wheel (0.0f, -1.0f));
    hover (125, 240, shift | alt);
    grid.mouseWheelMove (mouseAt (grid, 125, 240, shift | alt), wheel (0.0f, 1.0f));
    grid.mouseWheelMove (mouseAt (grid, 125, 240, shift | alt), wheel (0.0f, 1.0f));

    auto notes = notesOf (processor);
    EXPECT_DOUBLE_EQ (notes[0].data.chance, 0.0);
    EXPECT_EQ (notes[0].data.ratchet, 8);
    EXPECT_DOUBLE_EQ (notes[1].data.chance, 0.9);
    EXPECT_EQ (notes[1].data.ratchet, 3);
    EXPECT_DOUBLE_EQ (notes[2].data.chance, 1.0);
    EXPECT_EQ (notes[2].data.ratchet, 1);
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_DOUBLE_EQ (notes[i].data.velocity, i == 0 ? 0.5 : (i == 1 ? 0.7 : 0.9)) << i;

    // The edit is the grid's own: the selection stays.
    EXPECT_EQ (grid.selectedNotes, (std::set<juce::uint64> { 0, 1 }));

    // Over an unselected note only that one changes.
    hover (320, 240, shift);
    grid.mouseWheelMove (mouseAt (grid, 320, 240, shift), wheel (0.0f, -1.0f));
    notes = notesOf (processor);
    EXPECT_DOUBLE_EQ (notes[2].data.chance, 0.95);
    EXPECT_DOUBLE_EQ (notes[1].data.chance, 0.9);

    // Over empty space Shift+wheel still scrolls sideways and Shift+Alt+wheel does nothing.
    state.editorOffsetX = 300;
    hover (600, 240, shift);
    grid.mouseWheelMove (mouseAt (grid, 600, 240, shift), wheel (0.0f, 0.4f));
    // With no note under the mouse, Shift turns the wheel's vertical movement sideways: 0.4 × 250
    // pixels = 100, so 300 becomes 200.
    EXPECT_EQ (state.editorOffsetX, 200);
    hover (600, 240, shift | alt);
    grid.mouseWheelMove (mouseAt (grid, 600, 240, shift | alt), wheel (0.0f, 0.4f));
    EXPECT_EQ (state.editorOffsetX, 200);
    // Compared with the values read before the mouse went over empty space, to show that neither
    // scrolling nor the idle turn touched a note.
    const auto unchanged = notesOf (processor);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (unchanged[i].data.chance, notes[i].data.chance) << i;
        EXPECT_EQ (unchanged[i].data.ratchet, notes[i].data.ratchet) << i;
    }
}

TEST_F (PatternEditorTest, WheelScrollsAndZoomsThroughTheTab)
{
    state.editorOffsetX = 300;
    grid.mouseWheelMove (mouseAt (grid, 10, 10), wheel (0.5f, 0.2f));
    // A full turn scrolls by 250 pixels: 300 - 0.5 × 250 = 175 sideways and 0 - 0.2 × 250 = -50 up
    // and down. Both directions count in the same event.
    EXPECT_EQ (state.editorOffsetX, 175);
    EXPECT_EQ (state.editorOffsetY, -50);

    grid.mouseWheelMove (mouseAt (grid, 10, 10, shift), wheel (0.0f, 0.4f));
    EXPECT_EQ (state.editorOffsetX, 75);

    grid.mouseWheelMove (mouseAt (grid, 10, 10, ctrl), wheel (0.0f, 0.1f));
    // Ctrl zooms the time axis, from 100 to 108 pixels per beat for a turn of 0.1. With Shift as
    // well it zooms the rows instead, from 12 to 42 pixels, and leaves the beats as they are.
    EXPECT_EQ (state.pixelsPerBeat, 108);
    grid.mouseWheelMove (mouseAt (grid, 10, 10, ctrl | shift), wheel (0.0f, 1.0f));
    EXPECT_EQ (state.pixelsPerNote, 42);
    EXPECT_EQ (state.pixelsPerBeat, 108);
}

TEST_F (PatternEditorTest, MiddleButtonResetsTheViewOrWithAltTheVelocity)
{
    load ({ makeNote (96, 144, 0, 0.3) });
    // Both the note and the last velocity start away from 0.8, so the reset has something to
    // change in each.
    state.lastNoteVelocity = 0.1;
    press (125, 240, middle | alt);
    EXPECT_DOUBLE_EQ (notesOf (processor)[0].data.velocity, 0.8);
    EXPECT_DOUBLE_EQ (state.lastNoteVelocity, 0.8);

    state.editorOffsetX = 40;
    state.editorOffsetY = -30;
    // With the left button held as well, the press neither resets the view nor draws a note; the
    // count at the end covers the drawing.
    press (600, 240, middle | left);
    EXPECT_EQ (state.editorOffsetX, 40);
    press (600, 240, middle);
    EXPECT_EQ (state.editorOffsetX, 0);
    EXPECT_EQ (state.editorOffsetY, 0);
    EXPECT_EQ (notesOf (processor).size(), 1u);
}

//==============================================================================
TEST_F (PatternEditorTest, PatternReplacedFromOutsideDropsEveryIndex)
{
    load ({ makeNote (0, 24), makeNote (96, 144), makeNote (192, 240) });
    EXPECT_TRUE (key ("CTRL+A"));
    hover (230, 240);
    ASSERT_EQ (grid.noteDrags.size(), 3u);

    // As a state restore by the host does it in the middle of a drag: same note count, other notes.
    grid.mouseDown (mouseAt (grid, 230, 240, left));
    // A replacement with the same number of notes cannot be noticed by its count, and the old
    // indices 0 to 2 would all still be in range. Moving the new notes with the old records would
    // spoil the restored pattern.
    Pattern restored (96);
    restored.loopEnd = 384;
    restored.notes = { makeNote (300, 330, 7), makeNote (340, 380, 7), makeNote (400, 440, 7) };
    // The grid is not told here, unlike in load(). It has to notice the change by itself at the
    // next event.
    processor.setPattern (restored);

    drag (330, 200);
    EXPECT_TRUE (grid.selectedNotes.empty());
    EXPECT_EQ (grid.dragAction, DragAction::none);
    auto notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].start, 300);
    EXPECT_EQ (notes[2].start, 400);
    EXPECT_EQ (notes[2].data.noteNumber, 7);
    release (330, 200);

    // Fewer notes: nothing names a missing note, whatever event comes first.
    EXPECT_TRUE (key ("CTRL+A"));
    // Note 2 covers ticks 400 to 440, about x 418 to 459, so the mouse is in its move zone and the
    // grid records drags for three notes before only one is left.
    hover (440, grid.rowToY (7) + 3);
    ASSERT_EQ (grid.dragAction, DragAction::moveNotes);
    restored.notes = { makeNote (0, 24) };
    processor.setPattern (restored);

    // This time painting is the first thing to happen after the change, so it too has to drop the
    // old indices before it uses any.
    render (grid);
    EXPECT_TRUE (grid.selectedNotes.empty());
    EXPECT_TRUE (grid.noteDrags.empty());
    EXPECT_EQ (grid.dragAction, DragAction::none);
    EXPECT_TRUE (key (juce::KeyPress::deleteKey));
    grid.mouseWheelMove (mouseAt (grid, 10, 10, alt), wheel (0.0f, 1.0f));
    ASSERT_EQ (notesOf (processor).size(), 1u);
    EXPECT_DOUBLE_EQ (notesOf (processor)[0].data.velocity, 0.8);
}

// A stretch works from positions recorded when the mouse went over the edge. With two notes
// recorded and one in the new pattern, going on would write over or past the new notes.
TEST_F (PatternEditorTest, PatternReplacedDuringAStretchDoesNotStretch)
{
    load ({ makeNote (96, 144), makeNote (192, 240) });
    EXPECT_TRUE (key ("CTRL+A"));
    press (254, 240);
    ASSERT_EQ (grid.dragAction, DragAction::stretchSelectionEnd);

    Pattern restored (96);
    restored.notes = { makeNote (10, 20) };
    processor.setPattern (restored);

    drag (500, 240);
    EXPECT_EQ (notesOf (processor)[0].start, 10);
    EXPECT_EQ (notesOf (processor)[0].end, 20);
}

//==============================================================================
TEST_F (PatternEditorTest, AudioUpdateRepaintsThePlayLineStripsAndTheNotesThatStartOrStopSounding)
{
    // Note 0 sounds over ticks 96 to 192, note 1 over 288 to 300; note 2 lies outside the loop
    // and never lights.
    load ({ makeNote (96, 192), makeNote (288, 300, 2), makeNote (400, 480, 4) });
    // Reads the notes anew with each call, so the expected areas follow the loaded pattern.
    const auto bounds = [this] (size_t i)
    { return grid.getNoteBounds (notesOf (processor)[i]); };
    TestPlayHead head;

    struct Step
    {
        double ppq;
        std::vector<juce::Rectangle<int>> expected;
    };

    // The areas are compared in order: the strip the play line leaves, the strip it moves to, then
    // the notes that start or stop sounding. In the last moving step 4.25 beats are tick 408,
    // which the loop of 384 folds to 24, at x 26.
    const Step steps[] = {
        { 1.0, { { 0, 0, 1, 480 }, { 101, 0, 1, 480 }, bounds (0) } }, // 0 → 101: note 0 starts
        { 1.5, { { 101, 0, 1, 480 }, { 151, 0, 1, 480 } } }, // within note 0
        { 3.0, { { 151, 0, 1, 480 }, { 301, 0, 1, 480 }, bounds (0), bounds (1) } }, // 0 stops, 1 starts
        { 4.25, { { 301, 0, 1, 480 }, { 26, 0, 1, 480 }, bounds (1) } }, // wraps to 24
        { 4.25, {} }, // nothing moved
    };

    for (const auto& step : steps)
    {
        playBlock (processor, head, step.ppq);
        // Cleared after the block is played and before the update, so that only the update's own
        // areas are compared.
        grid.repainted.clear();
        grid.audioUpdate();
        EXPECT_EQ (grid.repainted, step.expected) << step.ppq;
    }

    // A change of the held-note count repaints everything once.
    playBlock (processor, head, 4.5, { 60 });
    grid.repainted.clear();
    grid.audioUpdate();
    ASSERT_EQ (grid.repainted.size(), 1u);
    EXPECT_EQ (grid.repainted[0], grid.getLocalBounds());
}

// What a refresh during playback may cost: at most 5 % of the grid's area, however many notes.
TEST_F (PatternEditorTest, RefreshDuringPlaybackRepaintsAtMostAOneTwentiethOfTheGrid)
{
    // At 80 pixels per beat the 16 beats fill the 1280 pixels exactly, so the notes are spread
    // over the full visible width.
    grid.setBounds (0, 0, 1280, 800);
    state.pixelsPerBeat = 80;

    for (const auto numNotes : { 16, 1000 })
    {
        std::vector<PatternNote> notes;
        // The fixed seed gives the same notes in each run, so a failure can be repeated.
        juce::Random random (42);
        for (int i = 0; i < numNotes; ++i)
        {
            const auto start = random.nextInt (96 * 16 - 24);
            notes.push_back (makeNote (start, start + 6 + random.nextInt (42), random.nextInt (16) - 4));
        }
        load (std::move (notes), 0, 96 * 16);

        TestPlayHead head;
        playBlock (processor, head, 0.0);
        // The first update sets the starting position and what sounds there; its areas are left
        // out of the measurement.
        grid.audioUpdate();

        // Every refresh over the first bars, at the 2 ticks a 512-sample block plays at 120 bpm.
        for (int step = 1; step <= 200; ++step)
        {
            playBlock (processor, head, step * 2.0 / 96.0);
            grid.repainted.clear();
            grid.audioUpdate();

            // A rectangle list holds overlapping areas once, so pixels shared by two notes are not
            // counted twice. Clipping to the grid leaves out what cannot be seen.
            juce::RectangleList<int> dirty;
            for (const auto& area : grid.repainted)
                dirty.add (area.getIntersection (grid.getLocalBounds()));
            dirty.consolidate();

            juce::int64 pixels = 0;
            for (const auto& area : dirty)
                pixels += (juce::int64)area.getWidth() * area.getHeight();

            // Multiplying by 20 keeps the 5 % limit in whole numbers: 1280 × 800 / 20 = 51200
            // pixels for a refresh.
            ASSERT_LE (pixels * 20, (juce::int64)1280 * 800) << numNotes << " notes, refresh " << step;
        }
    }
}

TEST_F (PatternEditorTest, PlayPositionFoldsByTheLoopReset)
{
    load ({ makeNote (0, 96) }, 0, 288);
    TestPlayHead head;

    struct Case
    {
        double resetBeats;
        int playX;
    };

    // Position 408: a reset of 4 beats folds it to 24 first; none leaves it; a reset below one
    // tick rounds up to one, as playback does, and holds the cursor at the loop start.
    for (const auto& c : { Case { 4.0, 26 }, Case { 0.0, 126 }, Case { 0.005, 1 } })
    {
        processor.setLoopReset (c.resetBeats);
        playBlock (processor, head, 4.25);
        ASSERT_EQ (processor.getLastPosition(), 408);
        grid.audioUpdate();
        EXPECT_EQ (grid.lastPlayX, c.playX) << c.resetBeats;
    }

    // An empty loop has no play position.
    load ({ makeNote (0, 96) }, 96, 96);
    grid.audioUpdate();
    EXPECT_EQ (grid.lastPlayX, 0);
}

//==============================================================================
// Every edit of the grid is one step of the instance's history, which the grid's keys walk.
class PatternEditorHistoryTest : public PatternEditorTest
{
protected:
    // Captures what a history step restores, so a gesture can be judged by comparing the states on
    // either side of it.
    PatternChange::State now() { return PatternChange::capture (processor); }
    juce::UndoManager& history() { return processor.getUndoManager(); }

    ::testing::AssertionResult same (const PatternChange::State& a, const PatternChange::State& b)
    {
        // On failure both patterns are written out as XML, since a bare false would not show which
        // value differs.
        if (PatternChange::same (a, b))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << a.pattern.toValueTree().toXmlString() << "\nis not\n"
                                             << b.pattern.toValueTree().toXmlString();
    }

    // Selection indices must name notes after any step; drawing and hovering must not fail.
    void expectConsistent (const char* context)
    {
        const auto count = notesOf (processor).size();
        for (const auto index : grid.selectedNotes)
            EXPECT_LT (index, count) << context;
        // Checked before the hover below, which fills these records again if a note lies under the
        // mouse. After an undo they would describe notes as they no longer are.
        EXPECT_TRUE (grid.noteDrags.empty()) << context;
        render (grid);
        hover (125, 240);
    }
};

TEST_F (PatternEditorHistoryTest, EveryGestureAndKeyIsOneStepThatUndoesAndRedoes)
{
    // A velocity of 0.5 leaves room for each edit to show, the reset to 0.8 and the wheel's step
    // up included. Note 1 lies on row 1, so row 0 stays free around tick 192 for the row loop's
    // handle.
    const auto twoNotes = [this]
    { load ({ makeNote (96, 144, 0, 0.5), makeNote (192, 240, 1, 0.5) }); };
    const auto twoSelected = [this, twoNotes]
    {
        twoNotes();
        EXPECT_TRUE (key ("CTRL+A"));
        // With the mouse out of the grid, a paste goes by the selection and not by an old mouse
        // position.
        grid.mouseExit (mouseAt (grid, 900, 900));
    };

    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        std::function<void()> gesture;
    };

    // The names are the descriptions the history must report. Gestures with several drags show
    // that the drags between a press and its release join into one step.
    const Case cases[] = {
        { "Draw note", [this]
            { load ({}); },
            [this]
            { press (190, 240); drag (290, 216); drag (330, 216); release (330, 216); } },
        { "Move notes", twoNotes, [this]
            { press (125, 240); drag (231, 216); drag (331, 204); release (331, 204); } },
        { "Duplicate notes", twoNotes, [this]
            { press (125, 240, left | shift); drag (331, 240); release (331, 240); } },
        { "Resize notes", twoNotes, [this]
            { press (148, 240); drag (200, 240); drag (250, 240); release (250, 240); } },
        { "Resize notes", twoNotes, [this]
            { press (103, 240); drag (52, 240); release (52, 240); } },
        { "Stretch selection", [this, twoNotes]
            { twoNotes(); key ("CTRL+A"); },
            [this]
            { press (254, 240); drag (401, 240); drag (451, 240); release (451, 240); } },
        { "Erase notes", [this]
            { load ({ makeNote (0, 24), makeNote (48, 72), makeNote (96, 120) }); },
            [this]
            { press (10, 240, right); drag (60, 240, right); drag (110, 240, right); release (110, 240, right); } },
        { "Resize loop", twoNotes, [this]
            { press (399, 240); drag (301, 240); drag (501, 240); release (501, 240); } },
        { "Resize loop", twoNotes, [this]
            { press (1, 240); drag (101, 240); release (101, 240); } },
        { "Resize row loop", [this, twoNotes]
            { twoNotes(); processor.getPattern().setRowLoop (0, 192); },
            [this]
            { press (201, 240); drag (260, 240); drag (301, 240); release (301, 240); } },
        { "Reset velocity", twoNotes, [this]
            { press (125, 240, middle | alt); release (125, 240); } },
        { "Change velocity", twoNotes, [this]
            { hover (125, 240); grid.mouseWheelMove (mouseAt (grid, 125, 240, alt), wheel (0.0f, 1.0f)); } },
        { "Change chance", twoNotes, [this]
            { hover (125, 240); grid.mouseWheelMove (mouseAt (grid, 125, 240, shift), wheel (0.0f, -1.0f)); } },
        { "Change ratchets", twoNotes, [this]
            { hover (125, 240); grid.mouseWheelMove (mouseAt (grid, 125, 240, shift | alt), wheel (0.0f, 1.0f)); } },
        { "Delete notes", twoSelected, [this]
            { EXPECT_TRUE (key (juce::KeyPress::deleteKey)); } },
        { "Delete notes", twoSelected, [this]
            { EXPECT_TRUE (key (juce::KeyPress::backspaceKey)); } },
        { "Move notes", twoSelected, [this]
            { EXPECT_TRUE (key (juce::KeyPress::upKey)); } },
        { "Move notes", twoSelected, [this]
            { EXPECT_TRUE (key (juce::KeyPress::downKey)); } },
        { "Move notes", twoSelected, [this]
            { EXPECT_TRUE (key (juce::KeyPress::leftKey)); } },
        { "Move notes", twoSelected, [this]
            { EXPECT_TRUE (key (juce::KeyPress::rightKey)); } },
        { "Cut notes", twoSelected, [this]
            { EXPECT_TRUE (key ("CTRL+X")); } },
        { "Paste notes", twoSelected, [this]
            { EXPECT_TRUE (key ("CTRL+C")); EXPECT_TRUE (key ("CTRL+V")); } },
        { "Duplicate notes", twoSelected, [this]
            { EXPECT_TRUE (key ("CTRL+D")); } },
    };

    for (const auto& c : cases)
    {
        c.setUp();
        // Setting up may have left steps behind. From here the history must hold exactly the one
        // step the gesture makes.
        history().clearUndoHistory();
        grid.repainted.clear();
        const auto before = now();

        c.gesture();
        const auto after = now();
        SCOPED_TRACE (c.name);
        // Without this check a gesture that missed its target would pass the comparison after the
        // undo, as nothing would have changed.
        EXPECT_FALSE (PatternChange::same (before, after));
        ASSERT_TRUE (history().canUndo());
        EXPECT_EQ (history().getUndoDescription(), c.name);
        EXPECT_EQ (history().getUndoDescriptions().size(), 1);

        EXPECT_TRUE (key ("CTRL+Z"));
        EXPECT_TRUE (same (now(), before));
        EXPECT_FALSE (history().canUndo());
        // An undo may change anything in the pattern, so the whole grid has to be repainted and
        // not only the area of the last edit.
        EXPECT_NE (std::find (grid.repainted.begin(), grid.repainted.end(), grid.getLocalBounds()), grid.repainted.end());
        expectConsistent ("after the undo");

        EXPECT_TRUE (key ("CTRL+SHIFT+Z"));
        EXPECT_TRUE (same (now(), after));
        EXPECT_TRUE (key ("CTRL+Z"));
        // Undone once more so that the second redo shortcut, Ctrl+Y, can be tried on the same
        // step.
        EXPECT_TRUE (key ("CTRL+Y"));
        EXPECT_TRUE (same (now(), after));
        expectConsistent ("after the redo");
        EXPECT_FALSE (history().canRedo());
    }
}

// Clicks, selecting, copying and edits that end where they began must leave the history empty, or
// an undo would seem to do nothing.
TEST_F (PatternEditorHistoryTest, WhatChangesNothingMakesNoStep)
{
    load ({ makeNote (96, 144), makeNote (192, 240, 1) });

    press (125, 240, left | ctrl); // selects
    release (125, 240);
    press (600, 100, left | ctrl); // a band over nothing
    drag (650, 150, left | ctrl);
    release (650, 150);
    press (125, 240); // a click on a note without moving it
    release (125, 240);
    press (700, 400, right); // erases nothing
    release (700, 400);
    // Selecting all and copying come before Escape on purpose: the keys after it then find no
    // selection, though the clipboard is full.
    EXPECT_TRUE (key ("CTRL+A"));
    EXPECT_TRUE (key ("CTRL+C"));
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_TRUE (key (juce::KeyPress::deleteKey)); // nothing selected
    EXPECT_TRUE (key (juce::KeyPress::upKey));
    EXPECT_TRUE (key ("CTRL+D"));
    hover (125, 240);
    grid.mouseWheelMove (mouseAt (grid, 125, 240, shift | alt), wheel (0.0f, -1.0f)); // ratchet already 1

    EXPECT_FALSE (history().canUndo());
    EXPECT_EQ (notesOf (processor).size(), 2u);

    // With nothing to undo or redo the keys are still taken, so the host does not act on them.
    EXPECT_TRUE (key ("CTRL+Z"));
    EXPECT_TRUE (key ("CTRL+Y"));
    // The methods tell whether a step was walked, while the keys just above return true either
    // way.
    EXPECT_FALSE (grid.undo());
    EXPECT_FALSE (grid.redo());
    EXPECT_EQ (notesOf (processor).size(), 2u);
}

TEST_F (PatternEditorHistoryTest, StepsUndoInOrderAndTheSelectionIsClampedToTheNotesLeft)
{
    load ({});
    press (190, 240); // note 0 at 168
    release (190, 240);
    press (390, 240); // note 1 at 360
    release (390, 240);
    EXPECT_TRUE (key ("CTRL+A"));
    EXPECT_TRUE (key ("CTRL+D"));
    ASSERT_EQ (notesOf (processor).size(), 4u);
    // The copies are appended and become the selection, so it names exactly the two notes the undo
    // is about to take away.
    EXPECT_EQ (grid.selectedNotes, (std::set<juce::uint64> { 2, 3 }));
    // Descriptions come newest first, which is also the order in which undo takes the steps.
    EXPECT_EQ (history().getUndoDescriptions(), (juce::StringArray { "Duplicate notes", "Draw note", "Draw note" }));

    // The copies go; indices 2 and 3 would name nothing.
    EXPECT_TRUE (grid.undo());
    EXPECT_EQ (notesOf (processor).size(), 2u);
    EXPECT_TRUE (grid.selectedNotes.empty());
    EXPECT_TRUE (grid.redo());
    EXPECT_EQ (notesOf (processor).size(), 4u);
    EXPECT_TRUE (key ("CTRL+Z"));
    EXPECT_TRUE (key ("CTRL+Z"));
    EXPECT_EQ (notesOf (processor).size(), 1u);
    EXPECT_EQ (notesOf (processor)[0].start, 168);

    // A new edit after an undo drops what could be redone.
    press (590, 240);
    release (590, 240);
    EXPECT_FALSE (history().canRedo());
    EXPECT_EQ (notesOf (processor).size(), 2u);
    // x 590 is tick 566.4, and drawing takes the line to its left: 23 × 24 = 552.
    EXPECT_EQ (notesOf (processor)[1].start, 552);
}

// The part of the drag already made becomes a step of its own when the undo comes, so it can be
// undone at once and redone later.
TEST_F (PatternEditorHistoryTest, UndoInTheMiddleOfADragUndoesWhatTheDragDidSoFar)
{
    load ({ makeNote (96, 144) });
    press (125, 240);
    drag (231, 240);
    ASSERT_EQ (notesOf (processor)[0].start, 192);

    EXPECT_TRUE (key ("CTRL+Z"));
    EXPECT_EQ (notesOf (processor)[0].start, 96);
    drag (331, 240); // the drag lost its records with the undo and moves nothing
    release (331, 240);
    EXPECT_EQ (notesOf (processor)[0].start, 96);
    // The release must not add an empty step either. The undone move has to stay available for a
    // redo, and a new step would drop it.
    EXPECT_EQ (history().getUndoDescriptions().size(), 0);
    EXPECT_TRUE (history().canRedo());
}

TEST_F (PatternEditorHistoryTest, APatternReplacedDuringADragKeepsTheDragOutOfTheHistory)
{
    load ({ makeNote (96, 144) });
    press (125, 240);
    drag (231, 240);

    Pattern restored (96);
    restored.loopEnd = 384;
    restored.notes = { makeNote (0, 24, 5) };
    // A preset loaded as an undoable step while the mouse is still down. Its starting state is the
    // pattern as the drag had left it, with the note at 192.
    processor.changePattern (restored, 0.0, "Load preset");

    drag (331, 240);
    release (331, 240);
    // The drag's release must not make a step as well: its starting state is from the pattern that
    // was replaced, and undoing it would bring that pattern's notes back out of order.
    EXPECT_EQ (history().getUndoDescriptions(), (juce::StringArray { "Load preset" }));
    EXPECT_TRUE (key ("CTRL+Z"));
    ASSERT_EQ (notesOf (processor).size(), 1u);
    EXPECT_EQ (notesOf (processor)[0].start, 192); // as the drag had left it
}

TEST_F (PatternEditorHistoryTest, NoteInspectorEditsAreStepsButFoldIntoARunningGesture)
{
    load ({ makeNote (96, 144, 0, 0.5) });
    // Edits a note by its index, outside any mouse gesture, so it makes a step of its own.
    grid.editNotes ({ 0 }, [] (NoteData& data)
        { data.velocity = 0.25; });
    EXPECT_EQ (history().getUndoDescription(), "Change notes");

    // During a drag the gesture's step takes the edit up: one undo restores both.
    press (125, 240);
    grid.editNotes ({ 0 }, [] (NoteData& data)
        { data.chance = 0.5; });
    drag (231, 240);
    release (231, 240);
    EXPECT_EQ (history().getUndoDescriptions(), (juce::StringArray { "Move notes", "Change notes" }));
    // Takes back the move and the chance together. The velocity of 0.25 stays, because it belongs
    // to the earlier step.
    EXPECT_TRUE (key ("CTRL+Z"));
    EXPECT_EQ (notesOf (processor)[0].start, 96);
    EXPECT_DOUBLE_EQ (notesOf (processor)[0].data.chance, 1.0);
    EXPECT_DOUBLE_EQ (notesOf (processor)[0].data.velocity, 0.25);
}

// A hostile view state draws notes of infinite velocity, and a state may hold such notes. The
// pattern's tree then differed from its own copy: clicks that change nothing became steps, and
// the pattern redone never compared equal to the one edited.
TEST_F (PatternEditorHistoryTest, InfiniteVelocitiesUndoAndRedoToTheSamePattern)
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* name;
        double newNoteVelocity;
        double loadedVelocity;
    };

    // The two ways such a value gets in: by drawing with it as the last velocity, and by loading a
    // note that already has it next to a normal one.
    const Case cases[] = {
        { "a note drawn with an infinite velocity", infinity, 0.8 },
        { "beside a loaded note of velocity -inf", 0.8, -infinity },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        load ({ makeNote (0, 24, 0, c.loadedVelocity) });
        state.lastNoteVelocity = c.newNoteVelocity;
        history().clearUndoHistory();
        const auto restored = now();

        press (190, 240); // draws a note
        release (190, 240);
        press (400, 100, middle); // resets the view
        release (400, 100);
        EXPECT_TRUE (key (juce::KeyPress::leftKey)); // nothing selected
        const auto edited = now();
        // Only the drawing counts. Resetting the view and pressing an arrow key with nothing
        // selected leave the pattern as it was, which must hold for infinite values too.
        EXPECT_EQ (history().getUndoDescriptions(), (juce::StringArray { "Draw note" }));

        // Walks back until undo() returns false, so the comparison is with the state before all
        // steps, whatever their number.
        while (grid.undo())
        {
        }
        EXPECT_TRUE (same (now(), restored));

        while (grid.redo())
        {
        }
        EXPECT_TRUE (same (now(), edited));
    }
}

//==============================================================================
TEST_F (PatternEditorTest, ArrowKeysMoveTheSelectionByOneGridStepOrRow)
{
    struct Case
    {
        int code, mods;
        juce::int64 firstStart;
        int firstRow;
    };

    // Notes at 24 and 96; the grid step is 24 ticks (a quarter beat).
    const Case cases[] = {
        { juce::KeyPress::rightKey, 0, 48, 0 },
        { juce::KeyPress::leftKey, 0, 0, 0 },
        { juce::KeyPress::upKey, 0, 24, 1 },
        { juce::KeyPress::downKey, 0, 24, -1 },
    };

    for (const auto& c : cases)
    {
        // The notes lie 72 ticks and 2 rows apart. The checks below hold these distances fixed, so
        // the selection has to move as one block, its range included.
        load ({ makeNote (24, 48), makeNote (96, 120, 2) });
        EXPECT_TRUE (key ("CTRL+A"));
        EXPECT_TRUE (key (c.code, c.mods));
        const auto notes = notesOf (processor);
        EXPECT_EQ (notes[0].start, c.firstStart) << c.code;
        EXPECT_EQ (notes[0].end - notes[0].start, 24) << c.code;
        EXPECT_EQ (notes[1].start - notes[0].start, 72) << c.code;
        EXPECT_EQ (notes[0].data.noteNumber, c.firstRow) << c.code;
        EXPECT_EQ (notes[1].data.noteNumber - notes[0].data.noteNumber, 2) << c.code;
        EXPECT_EQ (grid.selectionStart, c.firstStart) << c.code;
    }

    // At tick 0 the selection stops as a whole; unselected notes never move.
    load ({ makeNote (0, 24), makeNote (96, 120), makeNote (200, 210) });
    grid.selectedNotes = { 0, 1 };
    // The first selected note is already at 0, so the second stays at 96 too; moving it alone
    // would change the distance between them.
    EXPECT_TRUE (key (juce::KeyPress::leftKey));
    EXPECT_EQ (notesOf (processor)[1].start, 96);
    EXPECT_TRUE (key (juce::KeyPress::rightKey));
    EXPECT_EQ (notesOf (processor)[0].start, 24);
    EXPECT_EQ (notesOf (processor)[1].start, 120);
    EXPECT_EQ (notesOf (processor)[2].start, 200);
}

TEST_F (PatternEditorTest, PasteGoesToTheMouseOrAfterTheSelectionOrAfterTheCopiedNotes)
{
    struct Case
    {
        const char* where;
        std::function<void()> before;
        juce::int64 firstStart;
    };

    // The copied notes span ticks 96 to 240; the mouse at x 290 snaps to tick 288.
    const Case cases[] = {
        { "mouse over the grid", [this]
            { grid.mouseEnter (mouseAt (grid, 290, 100)); hover (290, 100); },
            288 },
        { "selection", [this]
            { grid.mouseExit (mouseAt (grid, 900, 900)); grid.selectedNotes = { 2 }; grid.selectionStart = 300; grid.selectionEnd = 330; },
            330 },
        { "neither", [this]
            { grid.mouseExit (mouseAt (grid, 900, 900)); key (juce::KeyPress::escapeKey); },
            240 },
    };

    for (const auto& c : cases)
    {
        load ({ makeNote (96, 144, 0, 0.3), makeNote (192, 240, 3), makeNote (300, 330, 7) });
        grid.selectedNotes = { 0, 1 };
        EXPECT_TRUE (key ("CTRL+C"));
        // Runs after the copy, because Escape in the last case empties the selection the copy
        // needs. It also decides the target: a mouse over the grid wins, then the end of the
        // selected range at 330, then the end of the copied notes at 240.
        c.before();
        EXPECT_TRUE (key ("CTRL+V"));

        const auto notes = notesOf (processor);
        ASSERT_EQ (notes.size(), 5u) << c.where;
        EXPECT_EQ (notes[3].start, c.firstStart) << c.where;
        EXPECT_EQ (notes[3].end, c.firstStart + 48) << c.where;
        // Only the first note goes to the target. The second keeps its distance of 192 - 96 = 96
        // ticks from it.
        EXPECT_EQ (notes[4].start, c.firstStart + 96) << c.where;
        // Rows and playing values come along unchanged.
        EXPECT_EQ (notes[4].data.noteNumber, 3) << c.where;
        EXPECT_DOUBLE_EQ (notes[3].data.velocity, 0.3) << c.where;
        EXPECT_EQ (grid.selectedNotes, (std::set<juce::uint64> { 3, 4 })) << c.where;
        EXPECT_EQ (grid.selectionStart, c.firstStart) << c.where;
    }
}

TEST_F (PatternEditorTest, CutRemovesDuplicatePlacesRightAfterAndTheClipboardCrossesInstances)
{
    load ({ makeNote (96, 144), makeNote (192, 240, 3), makeNote (300, 330, 7) });
    EXPECT_TRUE (key ("CTRL+A"));
    EXPECT_TRUE (key ("CTRL+D"));
    auto notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 6u);
    // The range 96 to 330 is 234 ticks long: the copies start where it ends.
    EXPECT_EQ (notes[3].start, 330);
    // Each copy is shifted by 234 ticks, so the third goes from 300 to 534. The new range starts
    // where the old one ended, so that duplicating again goes on from there.
    EXPECT_EQ (notes[5].start, 534);
    EXPECT_EQ (grid.selectedNotes, (std::set<juce::uint64> { 3, 4, 5 }));
    EXPECT_EQ (grid.selectionStart, 330);

    // Leaves only the note at 192 to 240 on the clipboard, which the second instance pastes below.
    grid.selectedNotes = { 1 };
    EXPECT_TRUE (key ("CTRL+X"));
    notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 5u);
    for (const auto& note : notes)
        EXPECT_NE (note.start, 192);

    // Another instance, at twice the timebase, pastes the cut note in its own ticks.
    Kestrova other;
    other.setPattern (Pattern (192));
    PatternEditorView otherView (other, other.getEditorState());
    PatternEditor otherGrid (other, other.getEditorState(), otherView);
    otherGrid.setBounds (0, 0, 800, 480);
    // This grid has seen no mouse and has no selection, so the paste goes right after the copied
    // note. Ticks are doubled for its timebase of 192: the end at 240 becomes 480, and the length
    // of 48 becomes 96.
    EXPECT_TRUE (otherGrid.keyPressed (juce::KeyPress::createFromDescription ("CTRL+V")));
    const auto pasted = notesOf (other);
    ASSERT_EQ (pasted.size(), 1u);
    EXPECT_EQ (pasted[0].start, 480); // right after where it was: 240 at 96 ticks a beat
    EXPECT_EQ (pasted[0].end, 576);
    EXPECT_EQ (pasted[0].data.noteNumber, 3);
}

TEST_F (PatternEditorTest, EmptyGridShowsAHintUntilTheFirstNote)
{
    const auto hintArea = EmptyGridHint::getArea (grid.getLocalBounds());
    const auto hintShown = [this, hintArea]
    {
        // The hint's panel darkens most of the grid behind it.
        const auto image = render (grid);
        const auto panel = GRID_BACKGROUND_COLOUR.overlaidWith (BACKGROUND_COLOUR.withAlpha (0.8f));
        // Counts pixels close to the panel's colour and asks for more than half of the area, so
        // the hint's text and the grid lines behind it do not matter.
        int dark = 0;
        for (int y = hintArea.getY(); y < hintArea.getBottom(); ++y)
            for (int x = hintArea.getX(); x < hintArea.getRight(); ++x)
                dark += colourNear (image.getPixelAt (x, y), panel, 8) ? 1 : 0;
        return dark * 2 > hintArea.getWidth() * hintArea.getHeight();
    };

    load ({});
    EXPECT_TRUE (hintShown());

    // The first note repaints the hint's area, and the hint is gone.
    press (190, 240);
    release (190, 240);
    // A repaint of the new note alone would leave the rest of the hint on screen, so the whole
    // hint area has to be in the list.
    EXPECT_NE (std::find (grid.repainted.begin(), grid.repainted.end(), hintArea), grid.repainted.end());
    EXPECT_FALSE (hintShown());

    // Undone, the grid is empty again and shows it.
    grid.repainted.clear();
    EXPECT_TRUE (key ("CTRL+Z"));
    EXPECT_TRUE (hintShown());
    EXPECT_FALSE (grid.repainted.empty());
}

// C4 E4 G4 held with octave transposition: row 18 would play C10 (132), beyond MIDI's range.
TEST_F (PatternEditorTest, APressOnARowBeyondMidisRangeDrawsNoNoteAndSaysWhy)
{
    TestPlayHead head;
    playBlock (processor, head, 0.0, { 60, 64, 67 });
    grid.mouseEnter (mouseAt (grid, 150, grid.rowToY (18) + 6));
    const auto hintArea = RowRangeHint::getArea (grid.getLocalBounds());
    // Samples a spot near the hint's left edge, at half its height, where its background shows.
    // Each call draws the grid again.
    const auto hintPixel = [&]
    { return render (grid).getPixelAt (hintArea.getX() + 4, hintArea.getCentreY()); };
    const auto withoutHint = hintPixel();

    // Three held keys make groups of three rows, an octave each: row 18 is the first key six
    // octaves up, 60 + 72 = 132, above MIDI's highest note 127.
    press (150, grid.rowToY (18) + 6);
    release (150, grid.rowToY (18) + 6);
    EXPECT_TRUE (notesOf (processor).empty());
    EXPECT_FALSE (processor.getUndoManager().canUndo());
    EXPECT_EQ (grid.rowHint, "Row 18 plays no note: beyond MIDI's range");
    EXPECT_TRUE (colourNear (hintPixel(), BACKGROUND_COLOUR));
    EXPECT_FALSE (colourNear (withoutHint, BACKGROUND_COLOUR));

    // Along its row the hint stays; on another row it goes, and a row in range draws.
    hover (250, grid.rowToY (18) + 2);
    EXPECT_EQ (grid.rowHint, "Row 18 plays no note: beyond MIDI's range");
    // Row 17 is the third key five octaves up, 67 + 60 = 127, the last note MIDI allows, so it
    // draws. The hover within the press already takes the hint away.
    press (150, grid.rowToY (17) + 6);
    release (150, grid.rowToY (17) + 6);
    EXPECT_TRUE (grid.rowHint.isEmpty());
    EXPECT_TRUE (colourNear (hintPixel(), withoutHint));
    ASSERT_EQ (notesOf (processor).size(), 1u);
    EXPECT_EQ (notesOf (processor)[0].data.noteNumber, 17);

    // Released, the row is a number again and takes a note.
    releaseKeys (processor, { 60, 64, 67 });
    press (150, grid.rowToY (18) + 6);
    release (150, grid.rowToY (18) + 6);
    EXPECT_TRUE (grid.rowHint.isEmpty());
    EXPECT_EQ (notesOf (processor).size(), 2u);
}

//==============================================================================
class PatternEditorDrawingTest : public PatternEditorTest
{
protected:
    // Draws the whole grid for each pixel asked for. Tests that look at many pixels keep one image
    // instead.
    juce::Colour pixel (int x, int y) { return render (grid).getPixelAt (x, y); }
};

TEST_F (PatternEditorDrawingTest, NotesTakeTheirColourFromLoopSelectionAndPlayback)
{
    // Row 3 is away from the held-note band; x 130 and 330 lie off every grid line.
    load ({ makeNote (96, 192, 3, 1.0), makeNote (288, 480, 5, 1.0) }, 0, 384);
    const auto y3 = grid.rowToY (3) + 6;
    const auto y5 = grid.rowToY (5) + 6;
    const auto outside = [] (juce::Colour c)
    { return c.overlaidWith (LOOP_SHADE_COLOUR); };

    EXPECT_TRUE (colourNear (pixel (130, y3), NOTE_COLOUR));
    EXPECT_TRUE (colourNear (pixel (330, y5), NOTE_OUTSIDE_LOOP_COLOUR));
    // Right of the loop end the note lies under the shade.
    EXPECT_TRUE (colourNear (pixel (420, y5), outside (NOTE_OUTSIDE_LOOP_COLOUR)));

    // The range is set along with the indices, because the fill over the selection is drawn from
    // the range.
    grid.selectedNotes = { 0, 1 };
    grid.selectionStart = 96;
    grid.selectionEnd = 480;
    EXPECT_TRUE (colourNear (pixel (130, y3), NOTE_SELECTED_COLOUR.overlaidWith (SELECTION_FILL_COLOUR)));
    EXPECT_TRUE (colourNear (pixel (330, y5), NOTE_OUTSIDE_LOOP_SELECTED_COLOUR.overlaidWith (SELECTION_FILL_COLOUR)));

    // Playing at tick 120: the note inside the loop lights, the one outside never does.
    TestPlayHead head;
    // The grid lights the notes as of its last refresh, as it draws the play line.
    playBlock (processor, head, 120.0 / 96.0);
    // The block has been played, but the grid has not been updated yet, so the note must still
    // look silent. Lighting it now would put it ahead of the play line, which also waits for the
    // update.
    EXPECT_TRUE (colourNear (pixel (130, y3), NOTE_SELECTED_COLOUR.overlaidWith (SELECTION_FILL_COLOUR)));
    grid.audioUpdate();
    EXPECT_TRUE (colourNear (pixel (130, y3), HIGHLIGHT_COLOUR.overlaidWith (SELECTION_FILL_COLOUR)));
    grid.selectedNotes.clear();
    // A sounding note is lit in one colour when selected and in another when not, and the
    // selection's fill is gone with the indices even though the range still stands.
    EXPECT_TRUE (colourNear (pixel (130, y3), ACCENT_LIGHT_COLOUR));
    playBlock (processor, head, 300.0 / 96.0);
    grid.audioUpdate();
    EXPECT_TRUE (colourNear (pixel (330, y5), NOTE_OUTSIDE_LOOP_COLOUR));
    EXPECT_TRUE (colourNear (pixel (130, y3), NOTE_COLOUR));

    // The outline darkens the note's edge.
    EXPECT_TRUE (colourNear (pixel (grid.ticksToX (96), y3), NOTE_COLOUR.overlaidWith (NOTE_OUTLINE_COLOUR), 4));
}

TEST_F (PatternEditorDrawingTest, VelocityFillsTheNoteFromTheBottomOverADimBase)
{
    // 12-px rows: velocity 0.5 leaves the top 6 pixels dim, 0.25 the top 9.
    load ({ makeNote (96, 192, 3, 0.5), makeNote (288, 384, 3, 0.25) });
    const auto top = grid.rowToY (3);
    const auto shaded = NOTE_COLOUR.overlaidWith (VELOCITY_SHADE_COLOUR);
    const auto image = render (grid);

    // At velocity 0.5 the lower 12 × 0.5 = 6 pixels are filled, so offsets 3 and 5 are dim and 7
    // is not. At 0.25 only 3 are filled: offset 8 is the last dim pixel and 9 the first filled
    // one.
    EXPECT_TRUE (colourNear (image.getPixelAt (130, top + 3), shaded));
    EXPECT_TRUE (colourNear (image.getPixelAt (130, top + 5), shaded));
    EXPECT_TRUE (colourNear (image.getPixelAt (130, top + 7), NOTE_COLOUR));
    EXPECT_TRUE (colourNear (image.getPixelAt (330, top + 8), shaded));
    EXPECT_TRUE (colourNear (image.getPixelAt (330, top + 9), NOTE_COLOUR));
}

TEST (NoteDrawing, ChanceSetsTheOpacityAndVelocityTheFilledHeight)
{
    EXPECT_FLOAT_EQ (NoteDrawing::fillAlpha (1.0), 1.0f);
    EXPECT_LE (NoteDrawing::fillAlpha (0.85), 0.85f);
    EXPECT_GE (NoteDrawing::fillAlpha (0.0), 0.15f);
    EXPECT_FLOAT_EQ (NoteDrawing::fillAlpha (std::nan ("")), 1.0f);
    // Each 5 % step must raise the opacity, so that a turn of the chance wheel shows on the note.
    for (int percent = 5; percent <= 100; percent += 5)
        EXPECT_GT (NoteDrawing::fillAlpha (percent / 100.0), NoteDrawing::fillAlpha ((percent - 5) / 100.0)) << percent;

    struct Case
    {
        int height;
        double velocity;
        int filled;
    };

    // Velocities outside 0 to 1 are held to the note's height, and one that is not a number fills
    // nothing. Fractions go to whole pixels: 24 × 0.8 = 19.2 gives 19.
    for (const auto& c : { Case { 12, 0.5, 6 }, Case { 12, 0.25, 3 }, Case { 12, 1.0, 12 }, Case { 12, 0.0, 0 },
             Case { 12, 1.5, 12 }, Case { 12, -1.0, 0 }, Case { 12, std::nan (""), 0 }, Case { 24, 0.8, 19 }, Case { 0, 1.0, 0 } })
        EXPECT_EQ (NoteDrawing::velocityHeight (c.height, c.velocity), c.filled) << c.height << " " << c.velocity;

    const juce::Rectangle<int> bounds (10, 0, 100, 12);
    // 100 pixels in four parts are 25 each, so lines fall at 10 + 25, 10 + 50 and 10 + 75. One
    // part needs none, and at a width of 15 the parts would be under 4 pixels, so the lines are
    // left out.
    EXPECT_EQ (NoteDrawing::ratchetSeparators (bounds, 4), (juce::Array<int> { 35, 60, 85 }));
    EXPECT_TRUE (NoteDrawing::ratchetSeparators (bounds, 1).isEmpty());
    EXPECT_TRUE (NoteDrawing::ratchetSeparators (bounds.withWidth (15), 4).isEmpty());
    EXPECT_EQ (NoteDrawing::ratchetTickLength (12), 6);
}

// Notes painted side by side on the grid's colour, one property changed from a plain note each.
TEST (NoteDrawing, PaintedNotesShowVelocityChanceAndRatchets)
{
    struct Look
    {
        double velocity;
        double chance;
        int ratchet;
    };

    const Look looks[] { { 1.0, 1.0, 1 }, { 0.5, 1.0, 1 }, { 1.0, 0.85, 1 }, { 1.0, 0.0, 1 }, { 1.0, 1.0, 2 } };
    constexpr int width = 40;
    constexpr int height = 12;
    juce::Image image (juce::Image::RGB, width * static_cast<int> (std::size (looks)), height, true);
    {
        // The drawing context lives only in this block, so the drawing is finished before the
        // image is written and its pixels are read.
        juce::Graphics g (image);
        g.fillAll (GRID_BACKGROUND_COLOUR);
        for (size_t i = 0; i < std::size (looks); ++i)
        {
            NoteData data;
            data.velocity = looks[i].velocity;
            data.chance = looks[i].chance;
            data.ratchet = looks[i].ratchet;
            NoteDrawing::paintNote (g, { static_cast<int> (i) * width, 0, width, height }, data, NOTE_COLOUR);
        }
    }
    // Enlarged four times for a person to look at; the checks below read the original image.
    EXPECT_TRUE (GuiTestSupport::writePng (image.rescaled (image.getWidth() * 4, height * 4, juce::Graphics::lowResamplingQuality), "note-looks"));

    // Inside the outline, left of any tick: the upper and the lower half.
    const auto upper = [&] (int note)
    { return image.getPixelAt (note * width + 8, 3); };
    const auto lower = [&] (int note)
    { return image.getPixelAt (note * width + 8, 8); };
    const auto brightness = [] (juce::Colour c)
    { return c.getRed() + c.getGreen() + c.getBlue(); };

    EXPECT_TRUE (colourNear (upper (0), NOTE_COLOUR));
    EXPECT_TRUE (colourNear (lower (0), NOTE_COLOUR));

    // Half the velocity: the upper half dim, the lower half the note's colour.
    EXPECT_TRUE (colourNear (upper (1), NOTE_COLOUR.overlaidWith (VELOCITY_SHADE_COLOUR)));
    EXPECT_TRUE (colourNear (lower (1), NOTE_COLOUR));
    // A minimum distance in brightness as well, because a match with the shade colour would still
    // pass if that shade were too weak to see.
    EXPECT_GT (brightness (upper (0)) - brightness (upper (1)), 120);

    // 85 % is plainly darker than a sure note over the grid; 0 % still stands out from the grid.
    EXPECT_GT (brightness (lower (0)) - brightness (lower (2)), 35);
    EXPECT_GT (brightness (lower (3)) - brightness (GRID_BACKGROUND_COLOUR), 30);

    // Two parts: one tick down from the top at the middle, not through the whole note.
    const auto middle = 4 * width + width / 2;
    // The tick of a ratchet of 2 sits at x 160 + 20 = 180 and is 6 pixels long in a 12-pixel note,
    // so it shows at y 3 and not at y 8. The samples beside it show that it is narrow.
    EXPECT_TRUE (colourNear (image.getPixelAt (middle, 3), NOTE_COLOUR.overlaidWith (NOTE_OUTLINE_COLOUR), 4));
    EXPECT_TRUE (colourNear (image.getPixelAt (middle, 8), NOTE_COLOUR));
    EXPECT_TRUE (colourNear (image.getPixelAt (middle - 3, 3), NOTE_COLOUR));
    EXPECT_TRUE (colourNear (image.getPixelAt (middle + 2, 3), NOTE_COLOUR));
}

TEST_F (PatternEditorDrawingTest, RatchetsDivideTheNoteAndLowChanceFadesIt)
{
    // Row 3 and row 5 lie off the held-note band, ticks 96 to 192 off every bar stripe.
    auto ratcheted = makeNote (96, 192, 3, 1.0);
    ratcheted.data.ratchet = 4;
    auto faint = makeNote (96, 192, 5, 1.0);
    faint.data.chance = 0.2;
    auto never = makeNote (96, 192, 7, 1.0);
    never.data.chance = 0.0;
    // The fourth note, on row 9, is plain: it has neither ratchets nor a lowered chance and serves
    // as the measure for the others.
    load ({ ratcheted, faint, never, makeNote (96, 192, 9, 1.0) });

    // Snap 16 would draw a grid line every 6 pixels; without snap lines the note is plain.
    state.divisor = 1;
    const auto image = render (grid);
    EXPECT_TRUE (GuiTestSupport::writePng (image, "grid-chance-and-ratchets"));

    // Just below the ratcheted note's top edge: three ticks in the outline's colour, where the
    // note divides into four equal parts. They reach half way down; below them the note is plain.
    const auto left = grid.ticksToX (96);
    const auto right = grid.ticksToX (192);
    const auto y = grid.rowToY (3) + 3;
    const auto separator = NOTE_COLOUR.overlaidWith (NOTE_OUTLINE_COLOUR);
    std::vector<int> runs;
    bool inRun = false;
    for (int x = left + 3; x < right - 3; ++x)
    {
        const bool dark = colourNear (image.getPixelAt (x, y), separator, 6);
        // Keeps only the first pixel of each dark stretch, so a tick more than one pixel wide
        // counts once. The loop leaves out 3 pixels at either end, where the note's outline is.
        if (dark && !inRun)
            runs.push_back (x);
        inRun = dark;
        if (!dark)
        {
            EXPECT_TRUE (colourNear (image.getPixelAt (x, y), NOTE_COLOUR)) << "x " << x;
        }
    }

    ASSERT_EQ (runs.size(), 3u);
    const auto width = right - left;
    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR (runs[(size_t)k - 1], left + width * k / 4, 1) << "separator " << k;

    // A plain note has no tick.
    for (const auto plainY : { grid.rowToY (3) + 8, grid.rowToY (9) + 3 })
        for (int x = left + 3; x < right - 3; ++x)
            EXPECT_TRUE (colourNear (image.getPixelAt (x, plainY), NOTE_COLOUR)) << "x " << x << " y " << plainY;

    // The lower the chance, the nearer the fill to the background; at 0 it still shows.
    const auto distance = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()); };
    const auto at = [&] (int row)
    { return image.getPixelAt (left + 20, grid.rowToY (row) + 6); };
    const auto background = GRID_BACKGROUND_COLOUR;

    EXPECT_TRUE (colourNear (at (5), background.overlaidWith (NOTE_COLOUR.withAlpha (NoteDrawing::fillAlpha (0.2))), 3));
    EXPECT_TRUE (colourNear (at (7), background.overlaidWith (NOTE_COLOUR.withAlpha (NoteDrawing::fillAlpha (0.0))), 3));
    // Ordered by chance: 0 is nearest to the background, then 0.2, then 1. The last check keeps
    // even a chance of 0 visible.
    EXPECT_LT (distance (at (7), background), distance (at (5), background));
    EXPECT_LT (distance (at (5), background), distance (at (9), background));
    EXPECT_GT (distance (at (7), background), 30);
}

TEST_F (PatternEditorDrawingTest, HeldNotesBandTheirRowsAndSeparateTheGroups)
{
    const auto background = GRID_BACKGROUND_COLOUR;
    const int x = 130;

    // No notes held: only row 0 is banded, no separators.
    auto image = render (grid);
    EXPECT_TRUE (colourNear (image.getPixelAt (x, 240), background.overlaidWith (INPUT_ROW_COLOUR)));
    EXPECT_TRUE (colourNear (image.getPixelAt (x, 228), background));
    EXPECT_TRUE (colourNear (image.getPixelAt (x, 216), background));

    load ({ makeNote (0, 24, 20) });
    TestPlayHead head;
    playBlock (processor, head, 0.5, { 60, 64, 67 });
    ASSERT_EQ (processor.getNumInputNotes(), 3);

    image = render (grid);
    const auto band = background.overlaidWith (INPUT_NOTES_BAND_COLOUR);
    for (const auto row : { 0, 1, 2 })
        EXPECT_TRUE (colourNear (image.getPixelAt (x, grid.rowToY (row) + 6), band)) << row;
    EXPECT_TRUE (colourNear (image.getPixelAt (x, grid.rowToY (3) + 6), background));
    EXPECT_TRUE (colourNear (image.getPixelAt (x, grid.rowToY (-1) + 6), background));

    // Black lines on the lowest pixel of row 0 and every 36 pixels from there.
    for (const auto y : { 246, 210, 282, 30 })
        EXPECT_EQ (image.getPixelAt (x, y), OCTAVE_LINE_COLOUR) << y;
    EXPECT_NE (image.getPixelAt (x, 222), OCTAVE_LINE_COLOUR);
}

// C4 E4 G4 held with octave transposition: row 18 would play C10 (132) and row -16 a note below 0.
TEST_F (PatternEditorDrawingTest, RowsBeyondMidisRangeAreShadedWithTheirNotes)
{
    const auto background = GRID_BACKGROUND_COLOUR;
    const auto shaded = background.overlaidWith (BEYOND_RANGE_ROW_COLOUR);
    const int x = 130;
    const auto at = [&] (const juce::Image& image, int row)
    { return image.getPixelAt (x, grid.rowToY (row) + 6); };
    load ({ makeNote (288, 384, 19, 1.0), makeNote (288, 384, 17, 1.0) });

    // Without held keys rows are only numbers: nothing is shaded.
    auto image = render (grid);
    for (const auto row : { 18, 17, -16 })
        EXPECT_TRUE (colourNear (at (image, row), background)) << row;

    TestPlayHead head;
    playBlock (processor, head, 0.5, { 60, 64, 67 });
    image = render (grid);
    EXPECT_TRUE (GuiTestSupport::writePng (image, "grid-beyond-range"));
    // Both ends of MIDI's range are tried. Row 17 plays 67 + 60 = 127 and row -15 plays 60 - 60 =
    // 0, the last ones allowed; row 18 would be 132 and row -16 would be 67 - 72 = -5.
    for (const auto& [row, colour] : { std::pair { 18, shaded }, std::pair { 19, shaded }, std::pair { 17, background },
             std::pair { -15, background }, std::pair { -16, shaded } })
        EXPECT_TRUE (colourNear (at (image, row), colour)) << row;

    // The note on row 19 stays, dimmed; the one on row 17 plays and is not.
    const auto noteX = grid.ticksToX (336);
    EXPECT_TRUE (colourNear (image.getPixelAt (noteX, grid.rowToY (19) + 8), NOTE_COLOUR.overlaidWith (BEYOND_RANGE_ROW_COLOUR)));
    EXPECT_TRUE (colourNear (image.getPixelAt (noteX, grid.rowToY (17) + 8), NOTE_COLOUR));
    // Shading only changes the look. The note on row 19 has to stay in the pattern, as other keys
    // may bring its row back into range.
    EXPECT_EQ (notesOf (processor).size(), 2u);
}

TEST_F (PatternEditorDrawingTest, EveryOtherBarIsShadedForAValidTimeSignature)
{
    // The loop ends at tick 2000, past the right edge, so the loop's shade does not mix with the
    // bar stripes.
    load ({ makeNote (0, 24, 20) }, 0, 2000);
    state.editorOffsetY = 100; // rows 0 and the band out of the sampled line
    TestPlayHead head;

    struct Case
    {
        int numerator, denominator;
        bool shaded;
    };

    // 3/4 at 100 px per beat: bars are 300 px, x 310..609 is the second bar.
    for (const auto& c : { Case { 3, 4, true }, Case { 3, 0, false }, Case { 3, 64, false } })
    {
        playBlock (processor, head, 0.5, {}, c.numerator, c.denominator);
        const auto image = render (grid);
        EXPECT_TRUE (colourNear (image.getPixelAt (262, 300), GRID_BACKGROUND_COLOUR)) << c.denominator;
        EXPECT_TRUE (colourNear (image.getPixelAt (362, 300), c.shaded ? GRID_BACKGROUND_COLOUR.overlaidWith (BAR_STRIPE_COLOUR) : GRID_BACKGROUND_COLOUR))
            << c.denominator;
        EXPECT_TRUE (colourNear (image.getPixelAt (662, 300), GRID_BACKGROUND_COLOUR)) << c.denominator;
    }
}

// A row's own loop shades its row from the handle to the loop end; one that reaches past the loop
// end lifts the loop's shade off its row up to where it ends.
TEST_F (PatternEditorDrawingTest, RowLoopsShadeWhatTheirRowLeavesOut)
{
    // The grid with nothing shaded: the loop reaches far past the right edge. A note far above
    // keeps the empty grid's hint away.
    const auto farNote = makeNote (0, 24, 12);
    load ({ farNote }, 0, 100000);
    // Keeps the colour each pixel has without shading. Row bands and bar stripes differ from place
    // to place, so each probe is compared with its own spot.
    const auto unshaded = render (grid);

    load ({ farNote }, 0, 192);
    auto& pattern = processor.getPattern();
    // One row loop shorter than the pattern's loop of 192 and one longer, set directly on the
    // pattern. Row 2 is left without one and shows the normal shade.
    pattern.setRowLoop (0, 96);
    pattern.setRowLoop (1, 288);
    const auto image = render (grid);

    struct Probe
    {
        int x, y;
        bool shaded;
    };

    // Row 0 lies at y 235 to 246, row 1 above it, row 2 above that; x 101 is tick 96, 201 the loop
    // end and 301 tick 288.
    for (const auto& p : { Probe { 80, 240, false }, Probe { 162, 240, true }, Probe { 262, 240, true },
             Probe { 162, 228, false }, Probe { 262, 228, false }, Probe { 312, 228, true },
             Probe { 162, 216, false }, Probe { 262, 216, true } })
    {
        SCOPED_TRACE (juce::String (p.x) + ", " + juce::String (p.y));
        const auto base = unshaded.getPixelAt (p.x, p.y);
        EXPECT_TRUE (colourNear (image.getPixelAt (p.x, p.y), p.shaded ? base.overlaidWith (LOOP_SHADE_COLOUR) : base));
    }

    // The handles, on their rows only.
    EXPECT_EQ (image.getPixelAt (102, 240), LOOP_MARKER_COLOUR);
    EXPECT_EQ (image.getPixelAt (302, 228), LOOP_MARKER_COLOUR);
    EXPECT_NE (image.getPixelAt (102, 228), LOOP_MARKER_COLOUR);
}

TEST_F (PatternEditorDrawingTest, LoopShadeMarkersAndPlaybackLine)
{
    load ({ makeNote (96, 120, 20) }, 96, 288);
    state.editorOffsetY = 100;
    TestPlayHead head;
    playBlock (processor, head, 0.5);
    grid.audioUpdate();
    // Half a beat is 48 ticks into playback, counted from the loop start: 96 + 48 = 144, and not
    // tick 48, which lies before the loop.
    ASSERT_EQ (grid.lastPlayX, grid.ticksToX (144));

    const auto image = render (grid);
    EXPECT_TRUE (colourNear (image.getPixelAt (40, 300), GRID_BACKGROUND_COLOUR.overlaidWith (LOOP_SHADE_COLOUR)));
    EXPECT_EQ (image.getPixelAt (102, 300), LOOP_MARKER_COLOUR);
    EXPECT_EQ (image.getPixelAt (302, 300), LOOP_MARKER_COLOUR);
    EXPECT_TRUE (colourNear (image.getPixelAt (162, 300), GRID_BACKGROUND_COLOUR));
    EXPECT_EQ (image.getPixelAt (grid.lastPlayX, 300), PLAYBACK_LINE_COLOUR);
    // Right of the loop, in the second (shaded) bar of 4/4.
    EXPECT_TRUE (colourNear (image.getPixelAt (512, 300),
        GRID_BACKGROUND_COLOUR.overlaidWith (BAR_STRIPE_COLOUR).overlaidWith (LOOP_SHADE_COLOUR)));
}
} // namespace
