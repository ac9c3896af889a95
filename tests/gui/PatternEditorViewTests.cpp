#include "PatternTestSupport.h"

#include "gui/Palette.h"

using namespace patterntest;

namespace
{
// Children in the order the view adds them.
enum ChildIndex
{
    loadButtonIndex,
    saveButtonIndex,
    beatBarIndex,
    gridIndex,
    loopResetSliderIndex,
    loopResetLabelIndex,
    snapSliderIndex,
    snapLabelIndex,
    statusLabelIndex
};

bool hasNoteOff (const juce::MidiBuffer& midi, int noteNumber)
{
    for (const auto metadata : midi)
        if (const auto message = metadata.getMessage(); message.isNoteOff() && message.getNoteNumber() == noteNumber)
            return true;

    return false;
}

bool hasNoteOn (const juce::MidiBuffer& midi, int noteNumber)
{
    for (const auto metadata : midi)
        if (const auto message = metadata.getMessage(); message.isNoteOn() && message.getNoteNumber() == noteNumber)
            return true;

    return false;
}

class PatternEditorViewTest : public ::testing::Test
{
protected:
    PatternEditorViewTest()
    {
        view.setVisible (true);
        view.setBounds (0, 0, 640, 480);
        folder.createDirectory();
    }

    ~PatternEditorViewTest() override { folder.deleteRecursively(); }

    template <typename Type>
    Type& child (int index)
    {
        auto* component = dynamic_cast<Type*> (view.getChildComponent (index));
        EXPECT_NE (component, nullptr) << "child " << index;
        return *component;
    }

    Kestrova processor;
    EditorState& state = processor.getEditorState();
    PatternEditorView view { processor, state };
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kestrova-view-" + juce::Uuid().toString());
};

TEST_F (PatternEditorViewTest, ChildrenAndTexts)
{
    ASSERT_EQ (view.getNumChildComponents(), 9);
    EXPECT_EQ (child<juce::TextButton> (loadButtonIndex).getButtonText(), "Load pattern...");
    EXPECT_EQ (child<juce::TextButton> (saveButtonIndex).getButtonText(), "Save pattern...");
    EXPECT_EQ (&child<BeatBar> (beatBarIndex), &view.getBeatBar());
    EXPECT_EQ (&child<PatternEditor> (gridIndex), &view.getPatternEditor());
    EXPECT_EQ (child<juce::Label> (loopResetLabelIndex).getText(), "Reset every (beats):");
    EXPECT_EQ (child<juce::Label> (snapLabelIndex).getText(), "Snap:");
    EXPECT_EQ (child<juce::Label> (snapLabelIndex).getJustificationType(), juce::Justification::centredRight);
    EXPECT_TRUE (view.getBeatBar().isOpaque());

    auto& snap = child<juce::Slider> (snapSliderIndex);
    EXPECT_EQ (snap.getSliderStyle(), juce::Slider::IncDecButtons);
    EXPECT_EQ (snap.getMinimum(), 1.0);
    EXPECT_EQ (snap.getMaximum(), 16.0);
    EXPECT_EQ (snap.getValue(), 4.0);
    EXPECT_TRUE (snap.isTextBoxEditable());
    EXPECT_EQ (snap.getTextBoxPosition(), juce::Slider::TextBoxLeft);

    auto& reset = child<juce::Slider> (loopResetSliderIndex);
    EXPECT_EQ (reset.getMaximum(), 65535.0);
    EXPECT_EQ (reset.getInterval(), 1.0);
}

TEST_F (PatternEditorViewTest, LaysOutToolbarBeatBarAndGridAt640By480)
{
    auto& label = child<juce::Label> (loopResetLabelIndex);
    const auto labelWidth = (int) std::ceil (label.getFont().getStringWidthFloat (label.getText())) + 8;

    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 8, labelWidth, 24));
    EXPECT_EQ (child<juce::Slider> (loopResetSliderIndex).getBounds(), juce::Rectangle<int> (8 + labelWidth, 8, 96, 24));
    EXPECT_EQ (child<juce::Slider> (snapSliderIndex).getBounds(), juce::Rectangle<int> (536, 8, 96, 24));
    EXPECT_EQ (child<juce::Label> (snapLabelIndex).getBounds(), juce::Rectangle<int> (472, 8, 64, 24));
    EXPECT_EQ (child<juce::TextButton> (loadButtonIndex).getBounds(), juce::Rectangle<int> (8, 40, 100, 24));
    EXPECT_EQ (child<juce::TextButton> (saveButtonIndex).getBounds(), juce::Rectangle<int> (108, 40, 100, 24));
    EXPECT_EQ (view.getBeatBar().getBounds(), juce::Rectangle<int> (8, 72, 624, 20));
    EXPECT_EQ (view.getPatternEditor().getBounds(), juce::Rectangle<int> (8, 92, 624, 380));

    // Hidden, the view does not lay out; shown again it catches up.
    view.setVisible (false);
    view.setBounds (0, 0, 300, 200);
    EXPECT_EQ (view.getPatternEditor().getHeight(), 380);
    view.setVisible (true);
    EXPECT_EQ (view.getPatternEditor().getBounds(), juce::Rectangle<int> (8, 92, 284, 100));

    // Too small for everything: the parts squeeze to nothing without failing.
    view.setBounds (0, 0, 10, 10);
    EXPECT_EQ (view.getPatternEditor().getWidth(), 0);
    EXPECT_EQ (view.getPatternEditor().getHeight(), 0);
}

TEST_F (PatternEditorViewTest, ZoomAndScrollKeepTheirLimits)
{
    auto& grid = view.getPatternEditor();
    grid.mouseWheelMove (mouseAt (grid, 50, 50, ctrl), wheel (0.0f, 0.1f));
    EXPECT_EQ (state.pixelsPerBeat, 108);

    view.zoom (-100.0f, -100.0f);
    EXPECT_EQ (state.pixelsPerBeat, 32);
    EXPECT_EQ (state.pixelsPerNote, 8);
    view.zoom (0.5f, 0.5f);
    EXPECT_EQ (state.pixelsPerBeat, 72);
    EXPECT_EQ (state.pixelsPerNote, 23);

    // Products below one pixel change nothing.
    view.zoom (0.01f, 0.02f);
    view.scroll (0.003f, 0.003f);
    EXPECT_EQ (state.pixelsPerBeat, 72);
    EXPECT_EQ (state.pixelsPerNote, 23);
    EXPECT_EQ (state.editorOffsetX, 0);
    EXPECT_EQ (state.editorOffsetY, 0);

    view.scroll (1.0f, 0.0f);
    EXPECT_EQ (state.editorOffsetX, 0);
    view.scroll (-1.5f, 2.0f);
    EXPECT_EQ (state.editorOffsetX, 375);
    EXPECT_EQ (state.editorOffsetY, -500);
    view.scroll (2.0f, -10.0f);
    EXPECT_EQ (state.editorOffsetX, 0);
    EXPECT_EQ (state.editorOffsetY, 2000);

    view.resetView();
    EXPECT_EQ (state.editorOffsetY, 0);
}

TEST_F (PatternEditorViewTest, SnapControlSetsTheGridStep)
{
    auto& snap = child<juce::Slider> (snapSliderIndex);
    auto& grid = view.getPatternEditor();

    for (const auto& [divisor, step] : { std::pair { 3, 32 }, std::pair { 5, 19 } })
    {
        snap.setValue (divisor, juce::sendNotificationSync);
        EXPECT_EQ (state.divisor, divisor);

        setPattern (processor, {});
        grid.mouseMove (mouseAt (grid, 300, 100));
        grid.mouseDown (mouseAt (grid, 300, 100, left | shift));
        grid.mouseUp (mouseAt (grid, 300, 100));

        const auto notes = notesOf (processor);
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_EQ (notes[0].end - notes[0].start, step) << divisor;
        EXPECT_EQ (notes[0].start % step, 0) << divisor;
    }
}

TEST_F (PatternEditorViewTest, LoopResetControlStopsSoundingNotes)
{
    setPattern (processor, { makeNote (0, 384) });
    TestPlayHead head;
    auto& reset = child<juce::Slider> (loopResetSliderIndex);

    reset.setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getLoopReset(), 4.0);

    EXPECT_TRUE (hasNoteOn (playBlock (processor, head, 0.0, { 60 }, 4, 4, 512), 60));
    EXPECT_FALSE (hasNoteOff (playBlock (processor, head, 1.0, { 60 }, 4, 4, 512), 60));

    // Turning the reset off still ends the sounding note at the next block.
    reset.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getLoopReset(), 0.0);
    EXPECT_TRUE (hasNoteOff (playBlock (processor, head, 1.5, { 60 }, 4, 4, 512), 60));
}

TEST (PatternEditorViewLoopReset, StoredFractionShowsAndBecomesTheWholeNumber)
{
    Kestrova processor;
    processor.setLoopReset (2.5);
    PatternEditorView view (processor, processor.getEditorState());

    auto* reset = dynamic_cast<juce::Slider*> (view.getChildComponent (loopResetSliderIndex));
    ASSERT_NE (reset, nullptr);
    EXPECT_EQ (reset->getValue(), 3.0);
    EXPECT_EQ (reset->getTextFromValue (reset->getValue()), "3");
    EXPECT_EQ (processor.getLoopReset(), 2.5);

    pumpMessages();
    EXPECT_EQ (processor.getLoopReset(), 3.0);
}

//==============================================================================
TEST_F (PatternEditorViewTest, PresetSavesOnlyThePatternAndLoadsBack)
{
    setPattern (processor, { makeNote (0, 48, 2, 0.4), makeNote (96, 120, -1, 1.0) }, 24, 312);
    const auto saved = processor.getPattern().toValueTree();
    const auto file = folder.getChildFile ("arp.kvpreset");

    view.savePresetTo (file);
    EXPECT_EQ (view.getStatusText(), "");
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "pattern");
    EXPECT_EQ (xml->getNumChildElements(), 1);
    EXPECT_NE (xml->getChildByName ("notes"), nullptr);

    // A selection made before the load names nothing afterwards.
    auto& grid = view.getPatternEditor();
    setPattern (processor, { makeNote (0, 24), makeNote (24, 48), makeNote (48, 72) }, 0, 96);
    grid.keyPressed (juce::KeyPress::createFromDescription ("CTRL+A"));
    ASSERT_EQ (grid.selectedNotes.size(), 3u);

    view.loadPresetFrom (file);
    EXPECT_EQ (view.getStatusText(), "");
    EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (saved));
    EXPECT_TRUE (grid.selectedNotes.empty());
}

TEST_F (PatternEditorViewTest, FailedLoadOrSaveTellsTheUserAndCancelShowsNothing)
{
    setPattern (processor, { makeNote (0, 48) });
    const auto before = processor.getPattern().toValueTree();

    const auto garbage = folder.getChildFile ("garbage.kvpreset");
    garbage.replaceWithText ("not a pattern <<<");

    for (const auto& file : { folder.getChildFile ("missing.kvpreset"), garbage })
    {
        view.loadPresetFrom (juce::File());
        EXPECT_EQ (view.getStatusText(), "");

        view.loadPresetFrom (file);
        EXPECT_TRUE (view.getStatusText().contains (file.getFileName())) << view.getStatusText();
        EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (before));
    }

    // A folder cannot be written as a preset.
    view.savePresetTo (folder);
    EXPECT_TRUE (view.getStatusText().contains ("save")) << view.getStatusText();
    EXPECT_TRUE (folder.isDirectory());

    view.savePresetTo (juce::File());
    EXPECT_EQ (view.getStatusText(), "");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

//==============================================================================
// The load menu over a user folder (the test home's) and a factory folder of the test's own.
class PatternEditorViewPresetMenuTest : public ::testing::Test
{
protected:
    PatternEditorViewPresetMenuTest()
    {
        systemFolder.createDirectory();
        userFolder.createDirectory();
    }

    ~PatternEditorViewPresetMenuTest() override
    {
        systemFolder.deleteRecursively();
        for (const auto& file : userFiles)
            file.deleteFile();
    }

    // Saves a one-note pattern on the given row, so that each file has a pattern of its own.
    juce::ValueTree savePreset (const juce::File& file, int row)
    {
        setPattern (processor, { makeNote (0, 24, row) });
        EXPECT_TRUE (processor.getPattern().saveToFile (file)) << file.getFullPathName();
        if (file.isAChildOf (userFolder))
            userFiles.push_back (file);

        return processor.getPattern().toValueTree();
    }

    struct Item
    {
        juce::String text;
        int id;
        bool isSeparator;
    };

    static std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.push_back ({ item.text, item.itemID, item.isSeparator });
        }
        return items;
    }

    static juce::String describe (const std::vector<Item>& items)
    {
        juce::StringArray texts;
        for (const auto& item : items)
            texts.add (item.isSeparator ? "--" : item.text);
        return texts.joinIntoString ("|");
    }

    static int idOf (const std::vector<Item>& items, const juce::String& text)
    {
        for (const auto& item : items)
            if (! item.isSeparator && item.text == text)
                return item.id;

        ADD_FAILURE() << "no menu item " << text;
        return 0;
    }

    Kestrova processor;
    juce::File userFolder = processor.getGlobalSettings().getPresetsDir();
    juce::File systemFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("kestrova-factory-" + juce::Uuid().toString());
    std::vector<juce::File> userFiles;
    PatternEditorView view { processor, processor.getEditorState(), systemFolder };
};

TEST_F (PatternEditorViewPresetMenuTest, ChoosingAnEntryLoadsThatPatternAndTheUsersCopyWins)
{
    const auto factoryUp = savePreset (systemFolder.getChildFile ("up.kvpreset"), 1);
    const auto factoryGate = savePreset (systemFolder.getChildFile ("gate.kvpreset"), 2);
    const auto ownUp = savePreset (userFolder.getChildFile ("up.kvpreset"), 3);
    const auto ownMine = savePreset (userFolder.getChildFile ("mine.kvpreset"), 4);
    ASSERT_FALSE (factoryUp.isEquivalentTo (ownUp));

    const auto items = itemsOf (view.createLoadMenu());
    EXPECT_EQ (describe (items), "mine|up|--|gate|--|Browse...");
    EXPECT_EQ (idOf (items, "Browse..."), PatternEditorView::browseItemId);

    struct Choice
    {
        const char* text;
        const juce::ValueTree& expected;
    };

    for (const auto& choice : { Choice { "gate", factoryGate }, Choice { "up", ownUp }, Choice { "mine", ownMine } })
    {
        SCOPED_TRACE (choice.text);
        setPattern (processor, {});
        view.loadMenuItemChosen (idOf (items, choice.text));
        EXPECT_EQ (view.getStatusText(), "");
        EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (choice.expected));
    }

    // A dismissed menu, or an id no menu item has, leaves the pattern as it is.
    for (const auto id : { 0, -1, 99 })
    {
        view.loadMenuItemChosen (id);
        EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (ownMine)) << id;
    }
}

TEST_F (PatternEditorViewPresetMenuTest, MenuFollowsTheFoldersAndAPresetThatWentAwaySaysSo)
{
    EXPECT_EQ (describe (itemsOf (view.createLoadMenu())), "Browse...");

    savePreset (systemFolder.getChildFile ("triplets.kvpreset"), 0);
    auto items = itemsOf (view.createLoadMenu());
    EXPECT_EQ (describe (items), "triplets|--|Browse...");

    const auto before = processor.getPattern().toValueTree();
    setPattern (processor, { makeNote (48, 96, 5) });
    const auto edited = processor.getPattern().toValueTree();
    ASSERT_TRUE (systemFolder.getChildFile ("triplets.kvpreset").deleteFile());

    view.loadMenuItemChosen (idOf (items, "triplets"));
    EXPECT_TRUE (view.getStatusText().contains ("triplets.kvpreset")) << view.getStatusText();
    EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (edited));
    EXPECT_FALSE (before.isEquivalentTo (edited));
}

TEST_F (PatternEditorViewPresetMenuTest, SavingNeverWritesTheFactoryFolder)
{
    setPattern (processor, { makeNote (0, 48, 1) });
    const auto target = systemFolder.getChildFile ("new.kvpreset");

    view.savePresetTo (target);
    EXPECT_TRUE (view.getStatusText().contains ("read-only")) << view.getStatusText();
    EXPECT_FALSE (target.exists());

    // The user's folder takes it, and the next menu lists it.
    const auto own = userFolder.getChildFile ("new.kvpreset");
    userFiles.push_back (own);
    view.savePresetTo (own);
    EXPECT_EQ (view.getStatusText(), "");
    EXPECT_TRUE (own.existsAsFile());
    EXPECT_EQ (describe (itemsOf (view.createLoadMenu())), "new|--|Browse...");
}

//==============================================================================
TEST_F (PatternEditorViewTest, RendersThePatternTab)
{
    setPattern (processor, { makeNote (0, 48, 0, 1.0), makeNote (48, 72, 1, 0.7), makeNote (96, 144, 2, 0.9),
                             makeNote (144, 168, 1, 0.5), makeNote (192, 288, 3, 1.0), makeNote (288, 312, 2, 0.6),
                             makeNote (336, 384, 0, 0.8), makeNote (408, 456, 1, 0.8) },
                0, 384);
    TestPlayHead head;
    playBlock (processor, head, 1.25, { 60, 64, 67 });
    auto& grid = view.getPatternEditor();
    grid.patternReplaced();
    grid.selectedNotes = { 4 };
    grid.selectionStart = 192;
    grid.selectionEnd = 288;
    view.audioUpdate();

    const auto image = render (view);
    const auto origin = grid.getPosition();

    // Selected note (row 3), playing note (row 2 at tick 120), an unselected note (row 0) and one
    // outside the loop (tick 408, under the shade).
    const auto at = [&] (juce::int64 tick, int row) { return image.getPixelAt (origin.x + grid.ticksToX (tick) + 10, origin.y + grid.rowToY (row) + 8); };
    EXPECT_TRUE (colourNear (at (192, 3), NOTE_SELECTED_COLOUR.overlaidWith (SELECTION_FILL_COLOUR)));
    EXPECT_TRUE (colourNear (at (96, 2), ACCENT_LIGHT_COLOUR));
    EXPECT_TRUE (colourNear (at (0, 0), NOTE_COLOUR));
    EXPECT_TRUE (colourNear (at (408, 1), NOTE_OUTSIDE_LOOP_COLOUR.overlaidWith (LOOP_SHADE_COLOUR)));
}
} // namespace
