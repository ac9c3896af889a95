#include "PatternTestSupport.h"

#include "gui/Palette.h"

#include <tuple>

using namespace patterntest;

namespace
{
constexpr int slotA = 0;
constexpr int slotB = 1;
constexpr int slotC = 2;

// The pattern tab with its slot buttons, at the default size.
class SlotButtonsTest : public ::testing::Test
{
protected:
    SlotButtonsTest()
    {
        // At the default zoom, which the tests place the mouse by.
        processor.getEditorState().fitPending = false;
        view.setVisible (true);
        view.setBounds (0, 0, 640, 480);
    }

    // A press and release on the slot's button.
    void click (int slot, int modifiers = 0)
    {
        const auto at = slots.getSlotBounds (slot).getCentre();
        slots.mouseDown (mouseAt (slots, at.x, at.y, left | modifiers));
        slots.mouseUp (mouseAt (slots, at.x, at.y, left | modifiers));
    }

    // A click on empty space of the grid draws a note there, as one step. The default loop ends
    // at x 101.
    void drawNote (int x, int row)
    {
        const auto y = grid.rowToY (row) + 4;
        grid.mouseMove (mouseAt (grid, x, y));
        grid.mouseDown (mouseAt (grid, x, y, left));
        grid.mouseUp (mouseAt (grid, x, y, left));
    }

    std::vector<PatternNote> notesOfSlot (int slot)
    {
        auto& pattern = processor.getPattern (slot);
        const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
        return pattern.notes;
    }

    Kestrova processor;
    EditorState& state = processor.getEditorState();
    PatternEditorView view { processor, state };
    PatternEditor& grid = view.getPatternEditor();
    SlotButtons& slots = view.getSlotButtons();
};

bool sameNotes (const std::vector<PatternNote>& a, const std::vector<PatternNote>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const PatternNote& x, const PatternNote& y)
        { return x.start == y.start && x.end == y.end && x.data.noteNumber == y.data.noteNumber; });
}
} // namespace

TEST_F (SlotButtonsTest, AClickEditsTheSlotAndTheGridThenEditsItsNotesOnly)
{
    drawNote (20, 0);
    const auto notesOfA = notesOfSlot (slotA);
    ASSERT_EQ (notesOfA.size(), 1u);

    // A selection in A means nothing in B.
    const auto noteOfA = grid.getNoteBounds (notesOfA[0]).getCentre();
    grid.mouseMove (mouseAt (grid, noteOfA.x, noteOfA.y));
    grid.mouseDown (mouseAt (grid, noteOfA.x, noteOfA.y, left | ctrl));
    grid.mouseUp (mouseAt (grid, noteOfA.x, noteOfA.y, left | ctrl));
    ASSERT_EQ (grid.selectedNotes.size(), 1u);
    ASSERT_TRUE (view.getNoteInspector().isEnabled());

    click (slotB);
    EXPECT_EQ (processor.getEditedSlot(), slotB);
    EXPECT_TRUE (grid.selectedNotes.empty());
    EXPECT_FALSE (view.getNoteInspector().isEnabled());
    EXPECT_EQ (processor.getPatternSlotParameter().getIndex(), slotA) << "a plain click changes nothing that plays";

    // The grid draws into B, and what it shows under the mouse is B's.
    drawNote (60, 2);
    ASSERT_EQ (notesOfSlot (slotB).size(), 1u);
    EXPECT_EQ (notesOfSlot (slotB)[0].data.noteNumber, 2);
    EXPECT_TRUE (sameNotes (notesOfSlot (slotA), notesOfA));
    const auto noteOfB = grid.getNoteBounds (notesOfSlot (slotB)[0]).getCentre();
    grid.mouseMove (mouseAt (grid, noteOfA.x, noteOfA.y));
    EXPECT_EQ (grid.dragAction, DragAction::none) << "A's note is not under the mouse in B";

    // Back to A: its note is there to move, B's is not.
    click (slotA);
    grid.mouseMove (mouseAt (grid, noteOfB.x, noteOfB.y));
    EXPECT_EQ (grid.dragAction, DragAction::none);
    grid.mouseMove (mouseAt (grid, noteOfA.x, noteOfA.y));
    EXPECT_EQ (grid.dragAction, DragAction::moveNotes);

    // A release away from the pressed slot is no click.
    const auto b = slots.getSlotBounds (slotB).getCentre();
    slots.mouseDown (mouseAt (slots, b.x, b.y, left));
    slots.mouseUp (mouseAt (slots, slots.getSlotBounds (slotC).getCentreX(), b.y, left));
    EXPECT_EQ (processor.getEditedSlot(), slotA);

    // The right button opens the slot's menu and edits nothing.
    slots.mouseDown (mouseAt (slots, b.x, b.y, right));
    slots.mouseUp (mouseAt (slots, b.x, b.y, right));
    EXPECT_EQ (processor.getEditedSlot(), slotA);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages();
}

TEST_F (SlotButtonsTest, ASlotChangeDuringADragEndsItWithoutTouchingEitherSlotFurther)
{
    drawNote (20, 0);
    const auto before = notesOfSlot (slotA);
    const auto from = grid.getNoteBounds (before[0]).getCentre();

    grid.mouseMove (mouseAt (grid, from.x, from.y));
    grid.mouseDown (mouseAt (grid, from.x, from.y, left));
    grid.mouseDrag (dragAt (grid, from.x + 25, from.y, from.x, left));
    const auto dragged = notesOfSlot (slotA);
    ASSERT_NE (dragged[0].start, before[0].start);

    // As a restored project would, while the button is still down; B holds the same notes, so
    // only the slot tells them apart.
    processor.setPattern (slotB, processor.getPattern (slotA));
    processor.setEditedSlot (slotB);
    grid.mouseDrag (dragAt (grid, from.x + 50, from.y, from.x, left));
    grid.mouseUp (mouseAt (grid, from.x + 50, from.y));

    EXPECT_TRUE (sameNotes (notesOfSlot (slotB), dragged));
    EXPECT_TRUE (sameNotes (notesOfSlot (slotA), dragged));
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Draw note") << "the cut-off drag is no step";
    EXPECT_EQ (grid.dragAction, DragAction::none);
}

TEST_F (SlotButtonsTest, AltOrCtrlClickAlsoAsksTheHostParameterForTheSlot)
{
    struct Case
    {
        int modifiers;
        int slot;
        int playing; // the parameter's slot afterwards
    };
    const Case cases[] = {
        { alt, slotC, slotC },
        { 0, slotB, slotC },
        { ctrl, slotB, slotB },
        { shift, slotA, slotB },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slot);
        click (c.slot, c.modifiers);
        EXPECT_EQ (processor.getEditedSlot(), c.slot);
        EXPECT_EQ (processor.getPatternSlotParameter().getIndex(), c.playing);
    }
}

TEST_F (SlotButtonsTest, CopyToCopiesTheEditedSlotAndOneUndoRestoresAndShowsTheTarget)
{
    setPattern (processor, { makeNote (0, 24, 0), makeNote (48, 72, 1) });
    const std::vector<PatternNote> notesOfC { makeNote (96, 120, 3) };
    {
        auto pattern = processor.getPattern (slotC);
        pattern.notes = notesOfC;
        processor.setPattern (slotC, pattern);
    }

    // The other seven slots, those with notes marked.
    const auto menu = slots.createCopyMenu();
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
    EXPECT_EQ (items.joinIntoString ("|"), "2 B|3 C (has notes)|4 D|5 E|6 F|7 G|8 H");

    // Shown before, so its view was kept; the copy is then shown fitted.
    click (slotC);
    click (slotA);
    state.pixelsPerBeat = 32;
    slots.copyMenuItemChosen (slotC + 1);
    EXPECT_EQ (processor.getEditedSlot(), slotC);
    EXPECT_TRUE (sameNotes (notesOfSlot (slotC), notesOfSlot (slotA)));
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Copy to C");
    EXPECT_GE (grid.ticksToX (384) - grid.ticksToX (0), 0.7 * grid.getWidth());

    // Back to A, then undo: C has its notes again and is shown.
    click (slotA);
    view.undo();
    EXPECT_EQ (processor.getEditedSlot(), slotC);
    EXPECT_TRUE (sameNotes (notesOfSlot (slotC), notesOfC));
    EXPECT_TRUE (sameNotes (notesOf (processor), notesOfC));
    EXPECT_TRUE (slots.getSlotState (slotC).edited);
    EXPECT_EQ (notesOfSlot (slotA).size(), 2u);

    // A dismissed menu and the edited slot itself copy nothing.
    slots.copyMenuItemChosen (0);
    slots.copyMenuItemChosen (slotC + 1);
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

TEST_F (SlotButtonsTest, ClearFromTheSlotMenuIsOneStepAndUndoBringsTheNotesBack)
{
    setPattern (processor, { makeNote (0, 24, 0) });
    slots.refresh();

    // Only a slot with notes can be cleared.
    for (const auto& [slot, enabled, text] : { std::tuple { slotA, true, "Clear slot A" }, std::tuple { slotB, false, "Clear slot B" } })
    {
        const auto menu = slots.createSlotMenu (slot);
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, text);
        EXPECT_EQ (it.getItem().itemID, SlotButtons::clearItemId);
        EXPECT_EQ (it.getItem().isEnabled, enabled) << slot;
    }

    // Clearing another slot than the edited one shows it, empty.
    click (slotB);
    slots.slotMenuItemChosen (slotA, SlotButtons::clearItemId);
    EXPECT_TRUE (notesOfSlot (slotA).empty());
    EXPECT_EQ (processor.getEditedSlot(), slotA);
    EXPECT_FALSE (slots.getSlotState (slotA).hasNotes);
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Clear A");

    view.undo();
    EXPECT_EQ (notesOfSlot (slotA).size(), 1u);
    EXPECT_TRUE (slots.getSlotState (slotA).hasNotes);
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

TEST_F (SlotButtonsTest, UndoAndRedoOfAnotherSlotsStepShowThatSlot)
{
    drawNote (20, 0);
    click (slotB);
    drawNote (60, 1);
    click (slotA);
    const auto noteOfA = grid.getNoteBounds (notesOfSlot (slotA)[0]).getCentre();
    grid.mouseMove (mouseAt (grid, noteOfA.x, noteOfA.y));
    ASSERT_EQ (grid.dragAction, DragAction::moveNotes);

    // Through the grid's keys and through the toolbar alike.
    EXPECT_TRUE (grid.undo());
    EXPECT_EQ (processor.getEditedSlot(), slotB);
    EXPECT_TRUE (notesOfSlot (slotB).empty());
    EXPECT_EQ (notesOfSlot (slotA).size(), 1u);
    EXPECT_TRUE (slots.getSlotState (slotB).edited);
    EXPECT_EQ (grid.dragAction, DragAction::none) << "the hover of A's note is gone";

    click (slotA);
    view.redo();
    EXPECT_EQ (processor.getEditedSlot(), slotB);
    EXPECT_EQ (notesOf (processor).size(), 1u);
    EXPECT_EQ (notesOf (processor)[0].data.noteNumber, 1);

    // A restored project shows the slot it was editing.
    Kestrova saved;
    saved.setEditedSlot (slotC);
    juce::MemoryBlock block;
    saved.getStateInformation (block);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_TRUE (slots.getSlotState (slotC).edited);
    EXPECT_TRUE (notesOf (processor).empty());
}

TEST_F (SlotButtonsTest, ButtonsShowTheEditedPlayingAndQueuedSlotsAndThoseWithNotes)
{
    using State = SlotButtons::SlotState;
    setPattern (processor, { makeNote (0, 24, 0) });
    {
        auto pattern = processor.getPattern (slotC);
        pattern.notes = { makeNote (0, 24, 0) };
        processor.setPattern (slotC, pattern);
    }
    TestPlayHead head;
    playBlock (processor, head, 0.0, { 60 }, 4, 4, 64);
    click (slotB);
    view.audioUpdate();

    struct Expected
    {
        int slot;
        State state;
    };
    const auto expectStates = [&] (std::initializer_list<Expected> expected)
    {
        for (const auto& e : expected)
        {
            const auto shown = slots.getSlotState (e.slot);
            EXPECT_EQ (shown, e.state) << "slot " << e.slot << ": edited " << shown.edited << " playing " << shown.playing
                                       << " queued " << shown.queued << " notes " << shown.hasNotes;
        }
    };

    //                                  edited playing queued notes
    expectStates ({ { slotA, State { false, true, false, true } },
        { slotB, State { true, false, false, false } },
        { slotC, State { false, false, false, true } } });

    // Asked to play at the next bar, C waits, then plays.
    slots.slotClicked (slotC, true);
    playBlock (processor, head, 1.0, {}, 4, 4, 64);
    view.audioUpdate();
    expectStates ({ { slotA, State { false, true, false, true } },
        { slotB, State { false, false, false, false } },
        { slotC, State { true, false, true, true } } });

    playBlock (processor, head, 4.0, {}, 4, 4, 64);
    view.audioUpdate();
    expectStates ({ { slotA, State { false, false, false, true } },
        { slotC, State { true, true, false, true } } });

    // A note drawn into an empty slot marks it at once.
    click (slotB);
    drawNote (20, 0);
    EXPECT_TRUE (slots.getSlotState (slotB).hasNotes);

    // What shows is what the state says: the edited slot filled, the others not, the playing one
    // underlined, the queued one outlined.
    const auto image = render (slots);
    const auto pixel = [&] (int slot, int dx, int dy)
    {
        const auto area = slots.getSlotBounds (slot);
        return image.getPixelAt (area.getX() + dx, area.getY() + dy);
    };
    EXPECT_TRUE (colourNear (pixel (slotB, 4, 12), SLOT_EDITED_COLOUR));
    EXPECT_TRUE (colourNear (pixel (slotA, 4, 12), SLOT_COLOUR));
    EXPECT_TRUE (colourNear (pixel (slotC, 12, 20), SLOT_PLAYING_COLOUR));
    EXPECT_TRUE (colourNear (pixel (slotA, 12, 20), SLOT_COLOUR));

    processor.playSlot (slotA);
    playBlock (processor, head, 5.0, {}, 4, 4, 64);
    view.audioUpdate();
    EXPECT_TRUE (slots.getSlotState (slotA).queued);
    EXPECT_TRUE (colourNear (render (slots).getPixelAt (slots.getSlotBounds (slotA).getX() + 12, 1), SLOT_QUEUED_COLOUR));
}
