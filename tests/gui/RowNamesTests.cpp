#include "PatternTestSupport.h"

#include "gui/Palette.h"
#include "gui/RowNames.h"

#include <set>

using namespace patterntest;

namespace
{
class RowNamesTest : public ::testing::Test
{
protected:
    RowNamesTest()
    {
        // At the default zoom, which the tests place the mouse by.
        processor.getEditorState().fitPending = false;
        view.setVisible (true);
        view.setBounds (0, 0, 640, 480);
    }

    std::vector<juce::String> namesOf (std::initializer_list<int> rows)
    {
        std::vector<juce::String> names;
        for (const auto row : rows)
            names.push_back (view.getRowNames().nameOfRow (row));
        return names;
    }

    Kestrova processor;
    PatternEditorView view { processor, processor.getEditorState() };
    TestPlayHead head;
};

TEST_F (RowNamesTest, NamesFollowTheHeldKeysAndTheOctaveSettingOnTheEditorsUpdates)
{
    using Names = std::vector<juce::String>;
    EXPECT_EQ (namesOf ({ -1, 0, 1, 5 }), (Names { "-1", "0", "1", "5" }));

    playBlock (processor, head, 0.0, { 67, 60, 64 });
    EXPECT_EQ (processor.getHeldNoteNumbers(), (std::vector<int> { 60, 64, 67 }));

    // Held keys show on the next refresh of the editor, not before.
    EXPECT_EQ (namesOf ({ 0 }), (Names { "0" }));
    view.audioUpdate();
    EXPECT_EQ (namesOf ({ -1, 0, 1, 2, 3, 4 }), (Names { "G3", "C4", "E4", "G4", "C5", "E5" }));

    processor.setOctaves (false);
    view.audioUpdate();
    EXPECT_EQ (namesOf ({ -1, 0, 3, 4 }), (Names { "G4", "C4", "C4", "E4" }));

    // Released, the rows show their numbers again.
    releaseKeys (processor, { 60, 64, 67 });
    view.audioUpdate();
    EXPECT_EQ (namesOf ({ 0, 3 }), (Names { "0", "3" }));
}

// Keys pressed G4, C4, E4.
TEST_F (RowNamesTest, NamesFollowTheRowOrderFromTheNextBlockOn)
{
    using Names = std::vector<juce::String>;
    processor.setRowOrder (Kestrova::RowOrder::played);
    playBlock (processor, head, 0.0, { 67, 60, 64 });
    view.audioUpdate();
    EXPECT_EQ (namesOf ({ -1, 0, 1, 2, 3 }), (Names { "E3", "G4", "C4", "E4", "G5" }));

    processor.setRowOrder (Kestrova::RowOrder::pitch);
    view.audioUpdate();
    EXPECT_EQ (namesOf ({ 0 }), (Names { "G4" }));
    playBlock (processor, head, 0.0);
    view.audioUpdate();
    EXPECT_EQ (namesOf ({ -1, 0, 1, 2, 3 }), (Names { "G3", "C4", "E4", "G4", "C5" }));
}

// D dorian (D E F G A B C) over C4 E4 G4: above G4 come A4, B4, C5; below C4, B3 and A3.
TEST_F (RowNamesTest, RowsBeyondTheChordAreNamedFromTheScaleWhileItIsOn)
{
    using Names = std::vector<juce::String>;
    playBlock (processor, head, 0.0, { 60, 64, 67 });
    processor.setScaleRows (true);
    processor.setScaleRoot (2);
    processor.setScaleMode (Scale::modeNames().indexOf ("dorian"));
    view.audioUpdate();
    EXPECT_EQ (namesOf ({ -2, -1, 0, 2, 3, 4, 5 }), (Names { "A3", "B3", "C4", "G4", "A4", "B4", "C5" }));

    processor.setScaleMode (Scale::modeNames().indexOf ("minor pentatonic")); // D F G A C
    view.audioUpdate();
    EXPECT_EQ (namesOf ({ -1, 3, 4 }), (Names { "A3", "A4", "C5" }));

    processor.setScaleRows (false);
    view.audioUpdate();
    EXPECT_EQ (namesOf ({ -1, 3 }), (Names { "G3", "C5" }));
}

// Every row, held or beyond, is spelled for the scale's key; octave rows keep their sharps.
TEST_F (RowNamesTest, NamesAreSpelledForTheKeyOfTheScale)
{
    using Names = std::vector<juce::String>;
    const auto setScale = [this] (int root, const char* mode)
    {
        processor.setScaleRoot (root);
        processor.setScaleMode (Scale::modeNames().indexOf (mode));
        view.audioUpdate();
    };

    playBlock (processor, head, 0.0, { 60, 63, 67 });
    processor.setScaleRows (true);
    setScale (0, "dorian"); // C D Eb F G A Bb
    EXPECT_EQ (namesOf ({ -5, -1, 0, 1, 2, 3, 4, 7 }), (Names { "Eb3", "Bb3", "C4", "Eb4", "G4", "A4", "Bb4", "Eb5" }));

    // Chromatic takes the key of its root: the same notes, spelled anew.
    setScale (0, "chromatic");
    EXPECT_EQ (namesOf ({ 1, 3 }), (Names { "D#4", "G#4" }));
    setScale (5, "chromatic");
    EXPECT_EQ (namesOf ({ 1, 3 }), (Names { "Eb4", "Ab4" }));

    setScale (0, "dorian");
    processor.setScaleRows (false);
    view.audioUpdate();
    EXPECT_EQ (namesOf ({ -2, 1, 4 }), (Names { "D#3", "D#4", "D#5" }));

    releaseKeys (processor, { 60, 63, 67 });
    playBlock (processor, head, 0.0, { 64, 68, 71 });
    processor.setScaleRows (true);
    setScale (4, "major"); // E F# G# A B C# D#
    EXPECT_EQ (namesOf ({ -2, -1, 1, 3, 4, 5 }), (Names { "C#4", "D#4", "G#4", "C#5", "D#5", "E5" }));
}

// With octave transposition row 3 over C9 E9 G9 would play C10 (132): a dim dash, as the grid
// shades it; the menu names the row by its number only.
TEST_F (RowNamesTest, RowsBeyondMidisRangeShowADimDash)
{
    playBlock (processor, head, 0.0, { 120, 124, 127 });
    view.audioUpdate();
    EXPECT_EQ (namesOf ({ -1, 2, 3, 4 }), (std::vector<juce::String> { "G8", "G9", RowNames::beyondRangeName, RowNames::beyondRangeName }));
    EXPECT_EQ (view.getRowNames().rowLabel (3), "Row 3");

    // The dash in its dim colour: no pixel of its row brighter than that, while a name is
    // brighter.
    const auto& grid = view.getPatternEditor();
    const auto image = render (view.getRowNames());
    const auto brightness = [] (juce::Colour c)
    { return c.getRed() + c.getGreen() + c.getBlue(); };
    const auto brightestIn = [&] (int row)
    {
        int brightest = 0;
        for (int y = grid.rowToY (row); y < grid.rowToY (row - 1); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                brightest = juce::jmax (brightest, brightness (image.getPixelAt (x, y)));
        return brightest;
    };
    EXPECT_LE (brightestIn (3), brightness (BEYOND_RANGE_NAME_COLOUR) + 3);
    EXPECT_GT (brightestIn (3), brightness (BEAT_BAR_BACKGROUND_COLOUR) + 20);
    EXPECT_GT (brightestIn (2), brightness (BEYOND_RANGE_NAME_COLOUR) + 60);
}

TEST_F (RowNamesTest, EachNameIsDrawnInItsGridRowAtAnyZoomAndScroll)
{
    auto& grid = view.getPatternEditor();
    auto& names = view.getRowNames();
    ASSERT_EQ (names.getY(), grid.getY());
    ASSERT_EQ (names.getHeight(), grid.getHeight());

    // Text pixels of the column's image, by the grid row they lie in.
    const auto rowsWithText = [&]
    {
        // Any pixel that differs from the background counts as text, so a separator line drawn in
        // the column would break this.
        const auto image = render (names);
        std::set<int> rows;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != BEAT_BAR_BACKGROUND_COLOUR)
                    rows.insert (grid.yToRow (y));
        return rows;
    };

    for (const auto& [pixelsPerNote, offsetY] : { std::pair { 16, 0 }, std::pair { 24, -200 }, std::pair { 12, 150 } })
    {
        SCOPED_TRACE (juce::String (pixelsPerNote) + " " + juce::String (offsetY));
        processor.getEditorState().pixelsPerNote = pixelsPerNote;
        processor.getEditorState().editorOffsetY = offsetY;

        // Text only in rows that show, and in every row that shows whole ("-3", "12", ...).
        const auto drawn = rowsWithText();
        int wholeRows = 0;
        // Row numbers grow upwards, so the loop starts below the bottom edge. The 64 pixel margins
        // bring in rows that are out of sight.
        for (int row = grid.yToRow (grid.getHeight() + 64); row <= grid.yToRow (-64); ++row)
        {
            const auto top = grid.rowToY (row);
            const auto bottom = grid.rowToY (row - 1);
            // A row cut by an edge meets neither condition and isn't checked, since its text may
            // or may not show.
            if (bottom <= 0 || top >= grid.getHeight())
            {
                EXPECT_EQ (drawn.count (row), 0u) << row;
            }
            else if (top >= 0 && bottom <= grid.getHeight())
            {
                ++wholeRows;
                EXPECT_EQ (drawn.count (row), 1u) << row;
            }
        }
        // Keeps the loop from passing without having checked whole rows. Whatever the scroll, a
        // height of 400 at 24 pixels a row would show at least 400 / 24 - 1 = 15 of them.
        EXPECT_GE (wholeRows, grid.getHeight() / pixelsPerNote - 1);
    }
}
} // namespace

namespace
{
//==============================================================================
// The right button's menu on a row's name: the row's own loop, as one step of the history each.
class RowLoopMenuTest : public RowNamesTest
{
protected:
    RowLoopMenuTest()
    {
        processor.getPattern().loopEnd = 384; // sixteen steps of the default snap
        processor.getUndoManager().clearUndoHistory();
    }

    RowNames& names() { return view.getRowNames(); }
    juce::int64 rowLoop (int row) { return processor.getPattern().getRowLoop (row); }

    bool loopWithPatternEnabled (int row)
    {
        const auto menu = names().createRowMenu (row);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == RowNames::loopWithPatternItemId)
                return it.getItem().isEnabled;
        ADD_FAILURE() << "no such item";
        return false;
    }

    // Fills in the open dialog and closes it with the button of the result.
    void answer (const juce::String& text, int unitIndex, int result = 1)
    {
        auto* dialog = names().getRowLoopDialog();
        ASSERT_NE (dialog, nullptr);
        dialog->getTextEditor (RowNames::lengthFieldName)->setText (text);
        dialog->getComboBoxComponent (RowNames::unitBoxName)->setSelectedItemIndex (unitIndex);
        dialog->exitModalState (result);
        pumpMessages();
    }
};

TEST_F (RowLoopMenuTest, RowLoopAsksForALengthInStepsOrBeats)
{
    EXPECT_FALSE (loopWithPatternEnabled (2));

    // Without a loop of its own the row shows the pattern's.
    names().rowMenuItemChosen (2, RowNames::rowLoopItemId);
    ASSERT_NE (names().getRowLoopDialog(), nullptr);
    EXPECT_EQ (names().getRowLoopDialog()->getTextEditorContents (RowNames::lengthFieldName), "16");

    struct Case
    {
        const char* text;
        int unitIndex;
        juce::int64 ticks; // 0: asked again, nothing changed
    };

    // Steps of 24 ticks, beats of 96.
    const Case cases[] { { "3", 0, 72 }, { "1.5", 1, 144 }, { " 0.01 ", 1, 1 }, { "abc", 0, 0 }, { "0", 0, 0 },
        { "-2", 0, 0 }, { "1.2.3", 1, 0 }, { ".", 0, 0 }, { "1e30", 1, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto before = rowLoop (2);
        const auto steps = processor.getUndoManager().getUndoDescriptions().size();
        answer (c.text, c.unitIndex);

        if (c.ticks == 0)
        {
            EXPECT_EQ (rowLoop (2), before);
            EXPECT_EQ (processor.getUndoManager().getUndoDescriptions().size(), steps);
            ASSERT_NE (names().getRowLoopDialog(), nullptr);
            EXPECT_TRUE (names().getRowLoopProblem() == RowNames::unreadableLengthMessage);
            EXPECT_EQ (names().getRowLoopDialog()->getTextEditorContents (RowNames::lengthFieldName), c.text);
            continue;
        }

        EXPECT_EQ (rowLoop (2), c.ticks);
        EXPECT_EQ (processor.getUndoManager().getUndoDescriptions().size(), steps + 1);
        EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Row loop");
        EXPECT_EQ (names().getRowLoopDialog(), nullptr);
        names().rowMenuItemChosen (2, RowNames::rowLoopItemId);
    }

    // The dialog shows the row's loop: a whole number of steps as steps, anything else in beats.
    answer ("5", 0);
    names().rowMenuItemChosen (2, RowNames::rowLoopItemId);
    EXPECT_EQ (names().getRowLoopDialog()->getTextEditorContents (RowNames::lengthFieldName), "5");
    answer ("0.3", 1);
    names().rowMenuItemChosen (2, RowNames::rowLoopItemId);
    EXPECT_EQ (names().getRowLoopDialog()->getTextEditorContents (RowNames::lengthFieldName), "0.302");
    EXPECT_EQ (names().getRowLoopDialog()->getComboBoxComponent (RowNames::unitBoxName)->getSelectedItemIndex(), 1);

    // Cancel changes nothing.
    answer ("7", 0, 0);
    EXPECT_EQ (rowLoop (2), 29);
    EXPECT_EQ (names().getRowLoopDialog(), nullptr);
    EXPECT_TRUE (loopWithPatternEnabled (2));
}

// The items name their row as the row names do.
TEST_F (RowLoopMenuTest, TheMenuAndTheDialogNameTheRow)
{
    const auto itemTexts = [this] (int row)
    {
        juce::StringArray texts;
        const auto menu = names().createRowMenu (row);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);
        return texts.joinIntoString (" | ");
    };

    EXPECT_EQ (itemTexts (2), "Row 2: loop... | Row 2: loop with the pattern");

    playBlock (processor, head, 0.0, { 60, 64, 67 });
    view.audioUpdate();
    EXPECT_EQ (itemTexts (1), "Row 1 (E4): loop... | Row 1 (E4): loop with the pattern");
    EXPECT_EQ (itemTexts (-1), "Row -1 (G3): loop... | Row -1 (G3): loop with the pattern");
}

TEST_F (RowLoopMenuTest, TheDialogIsCentredInsideTheEditor)
{
    juce::Component editor;
    editor.setBounds (200, 100, 640, 480);
    editor.addAndMakeVisible (view);
    view.setBounds (editor.getLocalBounds());

    names().rowMenuItemChosen (2, RowNames::rowLoopItemId);
    ASSERT_NE (names().getRowLoopDialog(), nullptr);
    const auto dialog = names().getRowLoopDialog()->getScreenBounds();
    const auto area = editor.getScreenBounds();
    EXPECT_TRUE (area.contains (dialog)) << dialog.toString() << " in " << area.toString();
    EXPECT_LE (dialog.getCentre().getDistanceFrom (area.getCentre()), 1) << dialog.toString() << " in " << area.toString();
    answer ("3", 0, 0);
}

TEST_F (RowLoopMenuTest, LoopWithThePatternRemovesTheRowsLoopAndUndoes)
{
    processor.getPattern().setRowLoop (-1, 72);
    processor.getPattern().setRowLoop (3, 48);
    EXPECT_TRUE (loopWithPatternEnabled (-1));

    names().rowMenuItemChosen (-1, RowNames::loopWithPatternItemId);
    EXPECT_EQ (rowLoop (-1), 0);
    EXPECT_EQ (rowLoop (3), 48);
    EXPECT_FALSE (loopWithPatternEnabled (-1));
    ASSERT_EQ (processor.getUndoManager().getUndoDescriptions().size(), 1);
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Loop with the pattern");

    // A dismissed menu does nothing.
    names().rowMenuItemChosen (3, 0);
    EXPECT_EQ (rowLoop (3), 48);

    EXPECT_TRUE (view.getPatternEditor().undo());
    EXPECT_EQ (rowLoop (-1), 72);
    EXPECT_TRUE (view.getPatternEditor().redo());
    EXPECT_EQ (rowLoop (-1), 0);
}
} // namespace
