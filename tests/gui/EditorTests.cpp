/*
 * Opens the plugin's editor window on a live processor and checks its size, layout, texts, colours
 * and the settings it reads and writes. The fixture owns one processor and at most one editor on
 * it, and clears the settings file around each test, because hiding an editor can write that file.
 * Most fixture tests set state on the processor, open the editor, fetch a tab's controls by child
 * index, drive them, and compare the processor's values. Work posted to JUCE's message loop takes
 * effect once the loop is served, so clicks and refreshes are followed by a dispatch before
 * anything is read. Settings restored into an open editor show after a processed block, apart from
 * the latch, which is a host parameter. The lifetime test at the end builds its own processor and
 * plays blocks on a second thread meanwhile.
 */
#include "GuiTestSupport.h"
#include "TestPlayHead.h"

#include "engine/Kestrova.h"
#include "gui/AboutBox.h"
#include "gui/AboutLinks.h"
#include "gui/KestrovaLookAndFeel.h"
#include "gui/MainEditor.h"
#include "gui/Palette.h"
#include "settings/UpdateChecker.h"
#include "settings/Version.h"

#include <limits>

#include <atomic>
#include <regex>
#include <thread>

using GuiTestSupport::childAt;
using GuiTestSupport::dispatchPendingMessages;

namespace
{
// Every test starts from the default settings and leaves no settings file behind: tests share
// one test home.
class EditorTest : public ::testing::Test
{
protected:
    // The processor comes first because the settings and their file path are reached through it.
    // Deleting the file alone would leave whatever this instance already holds in memory, so the
    // values are reset as well.
    void SetUp() override
    {
        processor = std::make_unique<Kestrova>();
        settingsFile = settings().getSettingsFile();
        settingsFile.deleteFile();
        settings().resetToDefaults();
    }

    // Restores the saved instance's state into the processor and plays a block, which tells the
    // open editor; the messages it leaves are served.
    void restoreAndPlayABlock (Kestrova& saved)
    {
        // The state travels as the bytes a host would store in its project, so this covers writing
        // and reading the state, not just a copy of fields between two instances.
        juce::MemoryBlock state;
        saved.getStateInformation (state);
        processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

        // Rate and block size are set without a prepareToPlay call. The 64 samples match the
        // buffer below, so the processor is told the same length it is then given.
        processor->setRateAndBufferSizeDetails (48000.0, 64);
        juce::AudioBuffer<float> buffer (1, 64);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        dispatchPendingMessages();
    }

    // The order matters. The editor works on the processor, so it goes first. The file is deleted
    // last because closing a visible editor can save changed settings, which would put the file
    // back for the next test in the shared home.
    void TearDown() override
    {
        closeEditor();
        processor.reset();
        settingsFile.deleteFile();
    }

    // Refers into the current processor. A test that replaces the processor has to call this again
    // instead of keeping the old reference.
    GlobalSettings& settings() { return processor->getGlobalSettings(); }

    // Also runs when no editor is open: openEditor calls it before the first editor exists, and
    // TearDown calls it after tests that have already closed theirs.
    void closeEditor() { GuiTestSupport::closeEditor (*processor, editor); }

    // Gives a fresh editor on each call and keeps ownership in the fixture; the reference returned
    // is good until the next openEditor or closeEditor. With visible false the editor is built but
    // not shown, which lets a test look at what happens before the first showing.
    MainEditor& openEditor (bool visible = true)
    {
        // JUCE hands back the active editor if there is one. Without this close, the reset below
        // would be given the pointer it already owns and would delete the very object it keeps.
        closeEditor();
        editor.reset (dynamic_cast<MainEditor*> (processor->createEditorIfNeeded()));
        // The cast gives null for another editor type as well as for no editor at all. Throwing
        // ends the test here, since a helper that returns a reference has nothing to return.
        if (editor == nullptr)
            throw std::logic_error ("the processor's editor is not a MainEditor");

        if (visible)
            editor->setVisible (true);

        // Showing the editor may leave messages queued; they are served here so that callers see a
        // settled window.
        dispatchPendingMessages();
        return *editor;
    }

    // Needs an open editor. The page belongs to the tab component, so the reference ends with the
    // editor. Choosing the tab already in front changes nothing in JUCE, which is why tests that
    // want a page to reload go to another tab and come back.
    juce::Component& showTab (int index)
    {
        editor->getTabs().setCurrentTabIndex (index);
        dispatchPendingMessages();
        return *editor->getTabs().getTabContentComponent (index);
    }

    // Declared before the editor on purpose: members are destroyed in reverse order, so even
    // without TearDown the editor would go before the processor it works on.
    std::unique_ptr<Kestrova> processor;
    // A copy of the path, kept here so that TearDown can still delete the file after the processor
    // and its settings are gone.
    juce::File settingsFile;
    std::unique_ptr<MainEditor> editor;
};

//==============================================================================
TEST_F (EditorTest, OpensOnThePatternTabWithTheFourTabsInOrder)
{
    auto& e = openEditor();

    const juce::StringArray expected { "Pattern Editor", "Behaviour", "Global settings", "About" };
    EXPECT_EQ (e.getTabs().getTabNames(), expected);
    EXPECT_EQ (e.getTabs().getCurrentTabIndex(), 0);
    EXPECT_EQ (e.getTabs().getTabbedButtonBar().getOrientation(), juce::TabbedButtonBar::TabsAtTop);
    EXPECT_EQ (e.getTabs().getTabBarDepth(), 30);
    // The tabs fill the default 640 x 480 window inside a margin of 8 on each side: 640 - 16 = 624
    // wide and 480 - 16 = 464 high. The other layout numbers in these tests build on this.
    EXPECT_EQ (e.getTabs().getBounds(), juce::Rectangle<int> (8, 8, 624, 464));

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (e.getTabs().getTabBackgroundColour (i), BACKGROUND_LIGHT_COLOUR) << "tab " << i;

    // Compares addresses, not looks: the default must be the shared instance itself, so components
    // that set no look and feel of their own get the editor's.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &KestrovaLookAndFeel::getInstance());
}

TEST_F (EditorTest, ADamagedSizeFromAProjectOpensAWindowOfAUsableSize)
{
    // Width and height are limited separately. In the first case both 0 and -5 rise to their
    // minimum; in the second the width comes down to the maximum while the height goes up to its
    // minimum. One maximum serves both directions.
    const struct
    {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {
        { 0, -5, MainEditor::minimumWidth, MainEditor::minimumHeight },
        { std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), MainEditor::maximumSize, MainEditor::minimumHeight },
        { 50000, 30000, MainEditor::maximumSize, MainEditor::maximumSize },
    };

    for (const auto& c : cases)
    {
        // Written straight into the state, past any check a setter could make, as a damaged
        // project would leave it.
        processor->getEditorState().width = c.width;
        processor->getEditorState().height = c.height;
        auto& e = openEditor (false);
        EXPECT_EQ (e.getWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ (e.getHeight(), c.expectedHeight) << c.height;
        closeEditor();
    }
}

TEST_F (EditorTest, SizeComesFromTheEditorStateAndIsStoredOnlyWhileVisible)
{
    EXPECT_EQ (openEditor().getBounds(), juce::Rectangle<int> (0, 0, 640, 480));
    closeEditor();

    // From here on the editor is created hidden. It takes 900 x 700 from the state at once,
    // although nothing has been shown yet.
    processor->getEditorState().width = 900;
    processor->getEditorState().height = 700;
    auto& e = openEditor (false);
    EXPECT_EQ (e.getWidth(), 900);
    EXPECT_EQ (e.getHeight(), 700);

    // A host resize of a hidden editor is neither stored nor laid out...
    e.setSize (1000, 800);
    EXPECT_EQ (processor->getEditorState().width, 900);
    EXPECT_EQ (processor->getEditorState().height, 700);
    EXPECT_TRUE (e.getTabs().getBounds().isEmpty());

    // ...until the editor is shown.
    e.setVisible (true);
    // Showing the editor makes up for the resize it ignored while hidden: 1000 x 800 is stored
    // now, and the tabs get 1000 - 16 = 984 by 800 - 16 = 784.
    EXPECT_EQ (processor->getEditorState().width, 1000);
    EXPECT_EQ (processor->getEditorState().height, 800);
    EXPECT_EQ (e.getTabs().getBounds(), juce::Rectangle<int> (8, 8, 984, 784));

    // A resize while visible is stored straight away, so after the close the next editor opens at
    // 720 x 520 instead of the 1000 x 800 stored before.
    e.setSize (720, 520);
    closeEditor();
    EXPECT_EQ (openEditor().getBounds(), juce::Rectangle<int> (0, 0, 720, 520));
}

TEST_F (EditorTest, TinyEditorLaysOutWithZeroWidths)
{
    auto& e = openEditor();
    // The margins alone need 16 pixels, so 12 - 16 would give -4. The layout has to stop at 0,
    // because a negative width or height is no usable rectangle; the position stays at the margin.
    e.setSize (12, 12);
    EXPECT_EQ (e.getTabs().getBounds(), juce::Rectangle<int> (8, 8, 0, 0));
    EXPECT_EQ (e.getUpdateButton().getWidth(), 0);
}

namespace
{
// One note in a two-beat loop.
void giveTwoBeatFigure (Kestrova& instance, juce::int64 start, juce::int64 end)
{
    auto& pattern = instance.getPattern();
    // The notes are shared with the code that plays and draws them, so they are changed under the
    // pattern's own mutex. The lock lasts until the end of the function and so covers the loop end
    // too.
    const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
    PatternNote note;
    note.start = start;
    note.end = end;
    pattern.getNotes().push_back (note);
    // A beat is 96 ticks, so two beats end at 192. The loop is set apart from the notes: a note
    // ending at 24 or 96 does not by itself tell the pattern how long its loop is.
    pattern.loopEnd = 192;
}

// The width a label's text needs inside its border.
int textWidthInside (const juce::Label& label)
{
    // Rounded up before the border is added, since a label a fraction of a pixel too narrow
    // already shortens its text. A text of 61.2 pixels with 5 on either side needs 62 + 10 = 72.
    return (int)std::ceil (label.getFont().getStringWidthFloat (label.getText())) + label.getBorderSize().getLeftAndRight();
}
} // namespace

TEST_F (EditorTest, PatternTabGivesTheGridMostOfTheWindowAndNoControlOverlapsOrCutsItsText)
{
    // A note selected, so the inspector floats over the grid and is checked too.
    giveTwoBeatFigure (*processor, 0, 24);

    auto& e = openEditor();
    showTab (0);
    auto& view = e.getPatternEditorView();
    auto& grid = view.getPatternEditor();
    // The entry is an index into the pattern's notes, here the one just added. Assigning the
    // selection directly tells nobody, so the change callback is called by hand; without it the
    // inspector would not come up and the visibility check below would stop the test.
    grid.selectedNotes = { 0 };
    grid.onInspectedNotesChanged();

    // A freshly made state carries the default window size, so the list of sizes follows the
    // defaults if they change. It runs from the smallest window allowed to one far larger than the
    // default.
    const EditorState defaults;
    for (const auto& [width, height] : { std::pair { MainEditor::minimumWidth, MainEditor::minimumHeight },
             std::pair { defaults.width, defaults.height }, std::pair { 1200, 800 }, std::pair { 1920, 1200 } })
    {
        SCOPED_TRACE (juce::String (width) + "x" + juce::String (height));
        e.setSize (width, height);
        dispatchPendingMessages();

        // The beat bar and the rows take at least 60 % of the editor's height.
        EXPECT_GE (view.getBeatBar().getHeight() + grid.getHeight(), 0.6 * height);

        // Every control lies inside the tab, apart from the others; only the inspector and its
        // button float over the grid.
        auto controls = view.getToolbarControls();
        // The inspector has to come after the grid in this list. The overlap check below exempts
        // the pair with the grid first and the inspector second, and would report it in the other
        // order.
        controls.push_back (&view.getRowNames());
        controls.push_back (&grid);
        controls.push_back (&view.getBeatBar());
        controls.push_back (&view.getNoteInspector());

        ASSERT_TRUE (view.getNoteInspector().isVisible());
        EXPECT_TRUE (grid.getBounds().contains (view.getNoteInspector().getBounds()));
        // The button for a new variation is not in the list, as it would overlap both grid and
        // inspector; being inside the inspector is what is asked of it instead.
        EXPECT_TRUE (view.getNoteInspector().getBounds().contains (view.getNewVariationButton().getBounds()));

        for (size_t i = 0; i < controls.size(); ++i)
        {
            const auto bounds = controls[i]->getBounds();
            EXPECT_TRUE (view.getLocalBounds().contains (bounds)) << controls[i]->getName() << " " << bounds.toString();
            EXPECT_FALSE (bounds.isEmpty()) << "control " << i;

            // Starting at i + 1 compares each pair once and leaves out a control against itself,
            // which would of course overlap.
            for (size_t j = i + 1; j < controls.size(); ++j)
            {
                // The one overlap allowed. The inspector against the toolbar, row names or beat
                // bar still counts as a mistake.
                const auto floating = controls[j] == &view.getNoteInspector() && controls[i] == &grid;
                if (!floating)
                    EXPECT_FALSE (bounds.intersects (controls[j]->getBounds())) << "controls " << i << " and " << j << ": "
                                                                                << bounds.toString() << " and " << controls[j]->getBounds().toString();
            }

            // The casts sort the controls by kind, as each kind needs its own room around the
            // text. A label with no text falls through to the other casts, matches none of them
            // and gets no width check, so labels that are empty for now do no harm. A toggle needs
            // its text at 15 pixels plus a square as wide as the control is high for the tick box.
            if (const auto* label = dynamic_cast<const juce::Label*> (controls[i]); label != nullptr && label->getText().isNotEmpty())
                EXPECT_GE (label->getWidth(), textWidthInside (*label)) << label->getText();
            else if (auto* button = dynamic_cast<juce::TextButton*> (controls[i]))
                EXPECT_GE (button->getWidth(), button->getBestWidthForHeight (button->getHeight())) << button->getButtonText();
            else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (controls[i]))
                EXPECT_GE (toggle->getWidth(), (int)std::ceil (juce::Font (15.0f).getStringWidthFloat (toggle->getButtonText())) + toggle->getHeight())
                    << toggle->getButtonText();
            else if (auto* box = dynamic_cast<juce::ComboBox*> (controls[i]))
            {
                // Every item fits beside the arrow.
                const auto font = box->getLookAndFeel().getComboBoxFont (*box);
                // Checks the whole list and not just the chosen item, because a longer choice made
                // later must fit as well. The arrow is counted as a square of the box's height: an
                // 80 pixel text in a box 24 high needs 104.
                for (int item = 0; item < box->getNumItems(); ++item)
                    EXPECT_GE (box->getWidth(), std::ceil (font.getStringWidthFloat (box->getItemText (item))) + box->getHeight())
                        << box->getItemText (item);
            }
        }

        // The inspector's own labels, and the longest of the texts that come and go beside Record.
        for (const auto field : { NoteInspector::velocity, NoteInspector::chance, NoteInspector::ratchet })
            EXPECT_GE (view.getNoteInspector().getLabel (field).getWidth(), textWidthInside (view.getNoteInspector().getLabel (field)));

        // The status text depends on recording being on, so the parameter is switched on and the
        // view is refreshed directly rather than through a played block. Both steps are undone at
        // the end of the pass, so the next window size starts with recording off again.
        processor->getRecordParameter().setValueNotifyingHost (1.0f);
        view.audioUpdate();
        const auto& recordStatus = view.getRecordStatusLabel();
        // Makes sure the label really shows the current status before its width is measured; a
        // stale or empty text would pass the width check without proving anything.
        EXPECT_EQ (recordStatus.getText(), view.getRecordStatusText());
        EXPECT_GE (recordStatus.getWidth(), textWidthInside (recordStatus)) << recordStatus.getText();
        processor->getRecordParameter().setValueNotifyingHost (0.0f);
        view.audioUpdate();
    }
}

// A project reopens with the zoom it saved; one that saved no view, and a new instance, open on
// their pattern fitted.
TEST_F (EditorTest, ARestoredViewKeepsItsZoomAndOneWithoutAViewOpensFitted)
{
    const auto twoBeats = [] (Kestrova& instance)
    { giveTwoBeatFigure (instance, 48, 96); };
    // The share of the grid's width that ticks 0 to 192, the whole loop, take up. It looks up the
    // current editor on each call, so it can be used again after the editor was replaced, but
    // needs one to be open. A loop drawn 560 pixels wide in a grid of 800 gives 0.7.
    const auto loopShare = [this]
    {
        const auto& grid = editor->getPatternEditorView().getPatternEditor();
        return (grid.ticksToX (192) - grid.ticksToX (0)) / static_cast<double> (grid.getWidth());
    };

    // A new instance.
    twoBeats (*processor);
    // Nothing has set a zoom in this processor, so the view is fitted to the two beats on opening,
    // and they must fill at least 70 % of the grid.
    openEditor();
    EXPECT_GE (loopShare(), 0.7);
    closeEditor();

    // A saved view.
    Kestrova saved;
    twoBeats (saved);
    // At 40 pixels a beat the loop is just 80 pixels wide, far from a fitted view, so a fit that
    // wrongly ran on opening would change this number. The offset of 7 catches a view that keeps
    // its zoom but loses its place.
    saved.getEditorState().pixelsPerBeat = 40;
    saved.getEditorState().editorOffsetX = 7;
    juce::MemoryBlock block;
    saved.getStateInformation (block);

    // Replaces the processor that the first part used. Its editor was closed just before, which
    // has to happen first because an editor must not outlive its processor.
    processor = std::make_unique<Kestrova>();
    processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    openEditor();
    EXPECT_EQ (processor->getEditorState().pixelsPerBeat, 40);
    EXPECT_EQ (processor->getEditorState().editorOffsetX, 7);
    closeEditor();

    // The same project without its view, restored into an instance whose editor is open.
    auto tree = saved.toValueTree();
    // Taking the view's subtree out leaves a project that is otherwise the same, pattern included,
    // so the missing view is the one difference the restore can react to.
    tree.removeChild (tree.getChildWithName (EditorState::treeType), nullptr);
    juce::MemoryBlock withoutView;
    {
        // The inner block matters: a JUCE memory stream writing to an outside block grows it in
        // advance and trims it to the written length when the stream is destroyed or flushed.
        // Reading the size while the stream still lived could include unused bytes.
        juce::MemoryOutputStream stream (withoutView, false);
        stream.writeString (tree.toXmlString());
    }

    processor = std::make_unique<Kestrova>();
    // With no fit pending, the 40 set here survives the opening, which the check after it
    // confirms. The fit seen later can then come from nothing but the restored state.
    processor->getEditorState().fitPending = false;
    processor->getEditorState().pixelsPerBeat = 40;
    openEditor();
    EXPECT_EQ (processor->getEditorState().pixelsPerBeat, 40);
    processor->setStateInformation (withoutView.getData(), static_cast<int> (withoutView.getSize()));
    // Runs the editor's pending update directly instead of waiting for the message loop. The
    // restored pattern is the same two beats, so a share of 0.7 means the view was fitted and left
    // the 40 pixels a beat.
    editor->handleAsyncUpdate();
    EXPECT_GE (loopShare(), 0.7);
}

TEST_F (EditorTest, GuiScaleScalesTheWindowNotTheComponent)
{
    settings().setGuiScaleFactor (1.5f);
    settings().save(); // the editor reloads the file when it is shown

    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 640);
    EXPECT_EQ (e.getHeight(), 480);
    // The scale is a transform on the editor, so its own size stays 640 x 480 while the area it
    // covers in its parent grows to 640 x 1.5 = 960 by 480 x 1.5 = 720. The state keeps the
    // unscaled width; storing 960 would make the window grow with each opening.
    EXPECT_EQ (e.getTransform(), juce::AffineTransform::scale (1.5f));
    EXPECT_EQ (e.getBoundsInParent(), juce::Rectangle<int> (0, 0, 960, 720));
    EXPECT_EQ (processor->getEditorState().width, 640);
}

TEST_F (EditorTest, UpdateBannerShowsAKnownRelease)
{
    auto& e = openEditor();
    EXPECT_FALSE (e.getUpdateButton().isVisible());

    processor->setUpdateInfo ({ true, 0x020300, "Kestrova 2.3", "https://kestrova.example/releases/2.3" });
    // The banner is brought up to date when the editor is shown, so an editor already open has to
    // be hidden and shown again to pick up the release set above.
    e.setVisible (false);
    e.setVisible (true);

    auto& banner = e.getUpdateButton();
    EXPECT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.getButtonText(), "An update to Kestrova 2.3 is available!");
    EXPECT_EQ (banner.getURL().toString (false), "https://kestrova.example/releases/2.3");
    EXPECT_EQ (banner.getJustificationType().getFlags(), juce::Justification::centredRight);
    // Over the right end of the tab bar, in front of the tabs.
    EXPECT_EQ (banner.getBounds(), juce::Rectangle<int> (376, 8, 256, 24));
    // JUCE paints children in their order, later ones on top. The banner shares its area with the
    // tab bar, so a lower index would hide it behind the tabs and keep clicks from reaching it.
    EXPECT_GT (e.getIndexOfChildComponent (&banner), e.getIndexOfChildComponent (&e.getTabs()));
}

TEST_F (EditorTest, ShowingTheEditorChecksForUpdatesOnlyWhenEnabledAndDue)
{
    // Both cases must not download: the check is off, or the last check was just now and found
    // nothing. Either way the stored time of the last check stays.
    struct Case
    {
        bool checkForUpdates;
        juce::int64 lastCheck;
    };

    // Read once, before the loop, so the stored time can be compared exactly. The check would
    // overwrite it with a later time, which is how an unwanted check shows up here.
    const auto now = juce::Time::currentTimeMillis();
    for (const auto& c : { Case { false, 0 }, Case { true, now } })
    {
        settings().setCheckForUpdates (c.checkForUpdates);
        settings().setLastUpdateCheckTime (c.lastCheck);
        settings().setFoundUpdateOnLastCheck (false);
        // Has to come before opening: the editor reads the file when it is shown, and values that
        // were merely set in memory would be replaced by it.
        settings().save();

        openEditor();
        EXPECT_EQ (settings().getLastUpdateCheckTime(), c.lastCheck);
        EXPECT_FALSE (editor->getUpdateButton().isVisible());
        closeEditor();
    }
}

TEST_F (EditorTest, HidingTheEditorSavesChangedSettings)
{
    auto& e = openEditor();
    settings().setGuiScaleFactor (2.0f);
    // Changing a setting touches memory alone; the file appears when the editor is hidden. The
    // absence checked here makes sure the file found below was written by the hiding and not by
    // the setter.
    EXPECT_FALSE (settingsFile.existsAsFile());

    e.setVisible (false);
    ASSERT_TRUE (settingsFile.existsAsFile());

    // A second settings object takes its values from the file, so this shows what reached the
    // disk. Asking the processor's own settings would only repeat the value set above.
    GlobalSettings reread;
    EXPECT_FLOAT_EQ (reread.getGuiScaleFactor(), 2.0f);
}

//==============================================================================
TEST_F (EditorTest, BehaviourTabLoadsFromTheProcessorAndLaysOutRows)
{
    // Set before the editor opens, because the tab reads the processor when it is brought up.
    processor->setInputMidiChannel (0);
    processor->setOutputMidiChannel (7);
    processor->setOctaves (true);
    processor->setUsingInputVelocity (false);
    processor->setNonPlayingModeOverride (NonPlayingMode::SILENCE);

    openEditor();
    auto& page = showTab (1);

    // Controls are fetched by their place among the page's children. Adding one in the middle
    // shifts the later indices here and in the other tests of this tab. The two channel labels
    // stand before their sliders, while from the mode box on the label follows its box.
    auto& inputSlider = childAt<juce::Slider> (page, 1);
    auto& outputSlider = childAt<juce::Slider> (page, 3);
    auto& octaves = childAt<juce::ToggleButton> (page, 4);
    auto& velocity = childAt<juce::ToggleButton> (page, 5);
    auto& modeBox = childAt<juce::ComboBox> (page, 6);

    EXPECT_EQ (inputSlider.getValue(), 0.0);
    EXPECT_EQ (inputSlider.getTextFromValue (inputSlider.getValue()), "Any");
    EXPECT_EQ (outputSlider.getValue(), 7.0);
    EXPECT_TRUE (octaves.getToggleState());
    EXPECT_FALSE (velocity.getToggleState());
    EXPECT_EQ (modeBox.getText(), "Silence");

    const std::pair<int, const char*> labels[] = {
        { 0, "MIDI Input Channel" }, { 2, "MIDI Output Channel" }, { 7, "Non-playing mode" },
        { 9, "Latch" }, { 11, "Sustain pedal" }, { 13, "Program change" }, { 15, "Switch at" }
    };
    for (const auto& [index, text] : labels)
        EXPECT_EQ (childAt<juce::Label> (page, index).getText(), text);
    EXPECT_EQ (octaves.getButtonText(), "Octave transposition");
    EXPECT_EQ (velocity.getButtonText(), "Use input note velocity");

    const std::pair<int, juce::Rectangle<int>> bounds[] = {
        { 1, { 8, 8, 96, 24 } },
        { 0, { 104, 8, 512, 24 } },
        { 3, { 8, 36, 96, 24 } },
        { 4, { 8, 68, 608, 24 } },
        { 5, { 8, 92, 608, 24 } },
        { 6, { 8, 120, 128, 24 } },
        { 7, { 136, 120, 480, 24 } },
        { 8, { 8, 148, 128, 24 } },
        { 9, { 136, 148, 480, 24 } },
        { 10, { 8, 176, 128, 24 } },
        { 11, { 136, 176, 480, 24 } },
        { 12, { 8, 208, 128, 24 } },
        { 13, { 136, 208, 480, 24 } },
        { 14, { 8, 236, 128, 24 } },
        { 15, { 136, 236, 480, 24 } },
    };
    // In most rows the label starts where its control ends and runs to the right margin: 8 + 96 =
    // 104 and 104 + 512 = 616, which is the page width of 624 less the margin of 8. The box rows
    // come to the same edge, 136 + 480 = 616.
    for (const auto& [index, rect] : bounds)
        EXPECT_EQ (page.getChildComponent (index)->getBounds(), rect) << "child " << index;

    // Values changed elsewhere show when the tab is opened again.
    processor->setOutputMidiChannel (12);
    showTab (0);
    showTab (1);
    EXPECT_EQ (outputSlider.getValue(), 12.0);
}

TEST_F (EditorTest, BehaviourTabWritesThroughTheProcessor)
{
    openEditor();
    auto& page = showTab (1);

    auto& inputSlider = childAt<juce::Slider> (page, 1);
    auto& outputSlider = childAt<juce::Slider> (page, 3);
    auto& modeBox = childAt<juce::ComboBox> (page, 6);

    struct ChannelCase
    {
        // Held by reference so that the loop can tell from its address which slider a case belongs
        // to, and so which of the processor's two channels to read back.
        juce::Slider& slider;
        double entered;
        int stored;
        const char* shown;
    };

    // The input runs from 0, shown as "Any", to 16, the output from 1 to 16. Entries outside stop
    // at the nearer end: 40 gives 16, -1 gives 0, and 0 on the output gives 1 because a sent
    // message needs a real channel.
    const ChannelCase channelCases[] = {
        { inputSlider, 5, 5, "5" },
        { inputSlider, 0, 0, "Any" },
        { inputSlider, 16, 16, "16" },
        { inputSlider, 40, 16, "16" },
        { inputSlider, -1, 0, "Any" },
        { outputSlider, 2, 2, "2" },
        { outputSlider, 20, 16, "16" },
        { outputSlider, 0, 1, "1" },
    };

    for (const auto& c : channelCases)
    {
        // The synchronous notification runs the slider's listeners before the call returns, so the
        // processor can be read on the next line without serving messages.
        c.slider.setValue (c.entered, juce::sendNotificationSync);
        const auto stored = &c.slider == &inputSlider ? processor->getInputMidiChannel() : processor->getOutputMidiChannel();
        EXPECT_EQ (stored, c.stored) << "entered " << c.entered;
        EXPECT_EQ (c.slider.getTextFromValue (c.slider.getValue()), c.shown);
    }

    // Typed text without digits reads as 0, which is "Any" again.
    EXPECT_EQ (inputSlider.getValueFromText ("Any"), 0.0);

    // A click flips each toggle and writes it through.
    const bool octavesBefore = processor->getOctaves();
    // JUCE posts a triggered click as a message instead of acting on it at once. Read before the
    // dispatch, the processor would still hold the old value.
    childAt<juce::ToggleButton> (page, 4).triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (processor->getOctaves(), !octavesBefore);

    const bool velocityBefore = processor->getUsingInputVelocity();
    childAt<juce::ToggleButton> (page, 5).triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (processor->getUsingInputVelocity(), !velocityBefore);

    // The last entry leaves the override at NONE, which the check after the loop relies on:
    // clearing the selection has to leave that value as it is.
    const std::pair<const char*, NonPlayingMode> modes[] = {
        { "Pattern", NonPlayingMode::PATTERN },
        { "Passthrough", NonPlayingMode::PASSTHROUGH },
        { "Silence", NonPlayingMode::SILENCE },
        { "Default (Global)", NonPlayingMode::NONE },
    };

    for (const auto& [text, mode] : modes)
    {
        // The item ids are the mode values themselves. JUCE uses id 0 for no selection, so a mode
        // listed here must not have the value 0, or it could not be chosen.
        modeBox.setSelectedId (static_cast<int> (mode), juce::sendNotificationSync);
        EXPECT_EQ (modeBox.getText(), text);
        EXPECT_EQ (processor->getNonPlayingModeOverride(), mode) << text;
    }

    // Clearing the selection is not a mode and leaves the override alone.
    modeBox.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (processor->getNonPlayingModeOverride(), NonPlayingMode::NONE);
}

// What the host hears of one parameter: b(egin), v(alue), e(nd) of each call.
class ParameterRecorder : public juce::AudioProcessorListener
{
public:
    // Registers itself with the processor and takes itself off again in the destructor, so it has
    // to be destroyed before the processor. Made inside a loop, it hears the calls of that one
    // pass.
    ParameterRecorder (juce::AudioProcessor& p, int index)
        : processor (p)
        , parameterIndex (index)
    {
        processor.addListener (this);
    }
    ~ParameterRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { record (index, "v"); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { record (index, "b"); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { record (index, "e"); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { }

    // One letter per call in the order of arrival, so a single string comparison covers both the
    // count and the order. "bve" is one complete gesture; "bvve" would be a value sent twice, and
    // "v" alone a change the host could not record as a touch.
    juce::String calls;

private:
    void record (int index, const char* what)
    {
        // The listener is told about changes of all the processor's parameters. Letting the others
        // in would mix their letters into the string.
        if (index == parameterIndex)
            calls << what;
    }

    juce::AudioProcessor& processor;
    const int parameterIndex;
};

TEST_F (EditorTest, BehaviourTabLatchFollowsTheHostParameterAndTheSustainSettingTheProcessor)
{
    openEditor();
    auto& page = showTab (1);
    auto& latchBox = childAt<juce::ComboBox> (page, 8);
    auto& sustainBox = childAt<juce::ComboBox> (page, 10);
    auto& latch = processor->getLatchParameter();

    // The choices and what they do, said in the tooltips of the boxes and their labels.
    ASSERT_EQ (latchBox.getNumItems(), 4);
    const char* const latchTexts[] = { "Off", "Latch", "Add", "Transpose" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (latchBox.getItemText (i), latchTexts[i]);
    ASSERT_EQ (sustainBox.getNumItems(), 2);
    EXPECT_EQ (sustainBox.getItemText (0), "Passes through");
    EXPECT_EQ (sustainBox.getItemText (1), "Holds keys");
    EXPECT_EQ (latchBox.getText(), "Off");
    EXPECT_EQ (sustainBox.getText(), "Passes through");
    for (const auto& [box, label, word] : { std::tuple { &latchBox, 9, "Transpose" }, std::tuple { &sustainBox, 11, "Holds keys" } })
    {
        EXPECT_TRUE (box->getTooltip().contains (word)) << box->getTooltip();
        EXPECT_EQ (childAt<juce::Label> (page, label).getTooltip(), box->getTooltip());
    }

    // Each choice sets the processor, the latch as one gesture of the host parameter.
    const std::pair<int, Kestrova::LatchMode> latchCases[] = {
        { 1, Kestrova::LatchMode::latch },
        { 2, Kestrova::LatchMode::add },
        { 3, Kestrova::LatchMode::transpose },
        { 0, Kestrova::LatchMode::off },
    };
    // Starts at Latch and ends at Off, so each choice differs from the one before. Choosing the
    // item already selected would send nothing, and the recorder would stay empty.
    for (const auto& [index, mode] : latchCases)
    {
        SCOPED_TRACE (index);
        // A new recorder for each choice begins with an empty string; one shared by the loop would
        // pile up "bvebve" by the second pass.
        ParameterRecorder host (*processor, latch.getParameterIndex());
        latchBox.setSelectedItemIndex (index, juce::sendNotificationSync);
        EXPECT_EQ (processor->getLatchMode(), mode);
        EXPECT_EQ (host.calls, "bve");
    }

    // Ends on true, so the box shows "Holds keys" when the restored project with false arrives
    // below and its change to "Passes through" can be seen.
    for (const bool holds : { true, false, true })
    {
        sustainBox.setSelectedId (holds ? BehaviourSettingsEditor::sustainHoldsKeysId : BehaviourSettingsEditor::sustainPassesThroughId,
            juce::sendNotificationSync);
        EXPECT_EQ (processor->getSustainHoldsKeys(), holds);
    }

    // Automation from the host's audio thread shows once the message loop has run.
    std::thread hostThread ([&latch]
        { latch.setValueNotifyingHost (latch.convertTo0to1 (2.0f)); });
    // Joined before the dispatch, so the change has certainly been made and its message posted
    // when the loop runs. The plain value 2 is turned into the host's 0 to 1 range and comes back
    // as index 2, the third text, "Add".
    hostThread.join();
    dispatchPendingMessages();
    EXPECT_EQ (latchBox.getText(), "Add");

    // A restored project shows while the tab is open, once a block has told the editor...
    Kestrova saved;
    saved.setLatchMode (Kestrova::LatchMode::transpose);
    saved.setSustainHoldsKeys (false);
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // Serving messages is enough for the latch, because a restored host parameter reports its own
    // change. The sustain setting is not a parameter here, so it is not checked until a block has
    // been played.
    dispatchPendingMessages();
    EXPECT_EQ (latchBox.getText(), "Transpose");

    processor->setRateAndBufferSizeDetails (48000.0, 64);
    juce::AudioBuffer<float> buffer (1, 64);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    dispatchPendingMessages();
    EXPECT_EQ (sustainBox.getText(), "Passes through");

    // ...and, as every setting of the tab, when the tab is shown again.
    processor->setSustainHoldsKeys (true);
    showTab (0);
    showTab (1);
    EXPECT_EQ (sustainBox.getText(), "Holds keys");
}

TEST_F (EditorTest, BehaviourTabProgramChangeAndSwitchPointWriteTheProcessorAndShowRestoredOnes)
{
    openEditor();
    auto& page = showTab (1);
    auto& programBox = childAt<juce::ComboBox> (page, 12);
    auto& switchBox = childAt<juce::ComboBox> (page, 14);

    EXPECT_EQ (programBox.getText(), "Passes through");
    EXPECT_EQ (switchBox.getText(), "Next bar");
    for (const auto& [box, label] : { std::pair { &programBox, 13 }, std::pair { &switchBox, 15 } })
    {
        EXPECT_TRUE (box->getTooltip().isNotEmpty());
        EXPECT_EQ (childAt<juce::Label> (page, label).getTooltip(), box->getTooltip());
    }

    struct Case
    {
        const char* program;
        bool selects;
        const char* switchText;
        Kestrova::SwitchAt at;
    };
    // The program setting changes from case to case and the first case differs from both values
    // shown on opening. The last one brings back "Passes through" and "Next bar", so the second
    // loop, which goes over the same cases by restoring them, also begins with a real change.
    const Case cases[] = {
        { "Selects pattern", true, "Now", Kestrova::SwitchAt::now },
        { "Passes through", false, "Next beat", Kestrova::SwitchAt::nextBeat },
        { "Selects pattern", true, "End of pass", Kestrova::SwitchAt::endOfPass },
        { "Passes through", false, "Next bar", Kestrova::SwitchAt::nextBar },
    };

    // A choice from the list writes the processor's setting.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.switchText);
        // The index is looked up by name in the list the processor publishes, so a reordered list
        // does not break the test. A name missing from it gives -1, which selects nothing, and the
        // text check below then fails.
        programBox.setSelectedItemIndex (Kestrova::programChangeNames.indexOf (c.program), juce::sendNotificationSync);
        switchBox.setSelectedItemIndex (Kestrova::switchAtNames.indexOf (c.switchText), juce::sendNotificationSync);
        EXPECT_EQ (processor->getProgramChangeSelects(), c.selects);
        EXPECT_EQ (processor->getSwitchAt(), c.at);
        EXPECT_EQ (programBox.getText(), c.program);
        EXPECT_EQ (switchBox.getText(), c.switchText);
    }

    // A restored project shows once a block has told the open tab.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.switchText);
        Kestrova saved;
        saved.setProgramChangeSelects (c.selects);
        saved.setSwitchAt (c.at);
        restoreAndPlayABlock (saved);
        EXPECT_EQ (programBox.getText(), c.program);
        EXPECT_EQ (switchBox.getText(), c.switchText);
    }
}

TEST_F (EditorTest, BehaviourTabRowOrderAndCatchWriteTheProcessorAndShowRestoredOnes)
{
    openEditor();
    auto& page = showTab (1);
    auto& orderBox = childAt<juce::ComboBox> (page, 16);
    auto& catchSlider = childAt<juce::Slider> (page, 18);
    // Goes through the slider's own text function, so the unit and rounding are checked as the
    // user sees them and not just the number behind them.
    const auto catchShown = [&catchSlider]
    { return catchSlider.getTextFromValue (catchSlider.getValue()); };

    EXPECT_EQ (orderBox.getText(), "Pitch");
    EXPECT_EQ (catchShown(), "0 ms");
    for (const auto& [control, label, text] : { std::tuple<juce::SettableTooltipClient*, int, const char*> { &orderBox, 17, "Row order" },
             std::tuple<juce::SettableTooltipClient*, int, const char*> { &catchSlider, 19, "Catch" } })
    {
        EXPECT_EQ (childAt<juce::Label> (page, label).getText(), text);
        EXPECT_TRUE (control->getTooltip().isNotEmpty());
        EXPECT_EQ (childAt<juce::Label> (page, label).getTooltip(), control->getTooltip());
    }

    // Below the pattern switch settings, after a gap; the rows beyond the chord between them.
    const std::pair<int, juce::Rectangle<int>> bounds[] = {
        { 16, { 8, 268, 128, 24 } },
        { 17, { 136, 268, 480, 24 } },
        { 18, { 8, 324, 128, 24 } },
        { 19, { 136, 324, 480, 24 } },
    };
    // The "Switch at" row ends at 236 + 24 = 260, and a gap of 8 puts the row order at 268. The
    // rows then follow 28 apart; the one at 296 holds the scale controls, so catch comes at 324.
    for (const auto& [index, rect] : bounds)
        EXPECT_EQ (page.getChildComponent (index)->getBounds(), rect) << "child " << index;

    struct Case
    {
        const char* order;
        Kestrova::RowOrder stored;
        double catchEntered;
        int catchStored;
        const char* catchText;
    };
    // Catch is limited to 0 to 60 ms: 80 is stored and shown as 60, and -5 as 0. Both the stored
    // and the shown value are compared, as a slider that limits just its display would still hand
    // on 80.
    const Case cases[] = {
        { "Played", Kestrova::RowOrder::played, 25, 25, "25 ms" },
        { "Pitch", Kestrova::RowOrder::pitch, 80, 60, "60 ms" },
        { "Played", Kestrova::RowOrder::played, -5, 0, "0 ms" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.catchEntered);
        orderBox.setSelectedItemIndex (Kestrova::rowOrderNames.indexOf (c.order), juce::sendNotificationSync);
        catchSlider.setValue (c.catchEntered, juce::sendNotificationSync);
        EXPECT_EQ (processor->getRowOrder(), c.stored);
        EXPECT_EQ (processor->getCatchMs(), c.catchStored);
        EXPECT_EQ (catchShown(), c.catchText);
    }

    // A restored project shows once a block has told the open tab.
    Kestrova saved;
    // The cases above end with "Played" and 0 ms, so both values restored here differ from what
    // the tab shows before the block.
    saved.setRowOrder (Kestrova::RowOrder::pitch);
    saved.setCatchMs (12);
    restoreAndPlayABlock (saved);
    EXPECT_EQ (orderBox.getText(), "Pitch");
    EXPECT_EQ (catchShown(), "12 ms");
}

TEST_F (EditorTest, BehaviourTabRowsBeyondTheChordWriteTheProcessorAndShowRestoredOnes)
{
    openEditor();
    auto& page = showTab (1);
    auto& beyondBox = childAt<juce::ComboBox> (page, 20);
    auto& rootBox = childAt<juce::ComboBox> (page, 21);
    auto& modeBox = childAt<juce::ComboBox> (page, 22);
    auto& label = childAt<juce::Label> (page, 23);

    EXPECT_EQ (label.getText(), "Rows beyond the chord");
    EXPECT_TRUE (beyondBox.getTooltip().contains ("Scale"));
    EXPECT_EQ (label.getTooltip(), beyondBox.getTooltip());
    EXPECT_EQ (beyondBox.getNumItems(), 2);
    EXPECT_EQ (rootBox.getNumItems(), 12);
    EXPECT_EQ (modeBox.getNumItems(), Scale::numModes);
    // The roots go up from C by semitones, so the index is also the number of semitones above C.
    // Index 1 is C#, 2 is D and 9 is A, which the checks below use.
    EXPECT_EQ (rootBox.getItemText (1), "C#");
    EXPECT_EQ (modeBox.getItemText (7), "harmonic minor");

    // On one line below the row order, the root and mode beside the choice.
    const std::pair<int, juce::Rectangle<int>> bounds[] = {
        { 20, { 8, 296, 128, 24 } },
        { 21, { 140, 296, 56, 24 } },
        { 22, { 200, 296, 144, 24 } },
        { 23, { 344, 296, 272, 24 } },
    };
    // The three boxes stand on one line with gaps of 4: 8 + 128 + 4 = 140 and 140 + 56 + 4 = 200.
    // The label follows at 200 + 144 = 344 without a gap and ends at 616 like those of the other
    // rows.
    for (const auto& [index, rect] : bounds)
        EXPECT_EQ (page.getChildComponent (index)->getBounds(), rect) << "child " << index;

    // The root and the mode only count, and can only be chosen, with "Scale".
    EXPECT_EQ (beyondBox.getText(), "Octaves");
    EXPECT_EQ (rootBox.getText(), "C");
    EXPECT_EQ (modeBox.getText(), "major");
    EXPECT_FALSE (rootBox.isEnabled());
    EXPECT_FALSE (modeBox.isEnabled());

    beyondBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_TRUE (processor->getScaleRows());
    EXPECT_TRUE (rootBox.isEnabled());
    EXPECT_TRUE (modeBox.isEnabled());
    rootBox.setSelectedItemIndex (9, juce::sendNotificationSync);
    modeBox.setSelectedItemIndex (11, juce::sendNotificationSync);
    EXPECT_EQ (processor->getScaleRoot(), 9);
    EXPECT_EQ (Scale::modeNames()[processor->getScaleMode()], "blues");

    // Back to "Octaves" the boxes are locked, but the processor keeps root 9, so switching the
    // scale on again brings back the user's choice instead of C.
    beyondBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_FALSE (processor->getScaleRows());
    EXPECT_FALSE (rootBox.isEnabled());
    EXPECT_EQ (processor->getScaleRoot(), 9) << "the scale stays chosen";

    // A restored project shows once a block has told the open tab.
    Kestrova saved;
    saved.setScaleRows (true);
    saved.setScaleRoot (2);
    // Looked up by name, so the restored mode stays dorian if modes are added to the list before
    // it.
    saved.setScaleMode (Scale::modeNames().indexOf ("dorian"));
    restoreAndPlayABlock (saved);
    EXPECT_EQ (beyondBox.getText(), "Scale");
    EXPECT_EQ (rootBox.getText(), "D");
    EXPECT_EQ (modeBox.getText(), "dorian");
    EXPECT_TRUE (modeBox.isEnabled());
}

//==============================================================================
TEST_F (EditorTest, GlobalSettingsTabLoadsAndWritesTheSettings)
{
    settings().setGuiScaleFactor (2.0f);
    settings().setNonPlayingMode (NonPlayingMode::PATTERN);
    // Written to the file before opening, since showing the editor reloads the settings and would
    // drop values held in memory alone.
    settings().save();

    openEditor();
    auto& page = showTab (2);

    auto& updateToggle = childAt<juce::ToggleButton> (page, 0);
    auto& scaleSlider = childAt<juce::Slider> (page, 1);
    auto& modeBox = childAt<juce::ComboBox> (page, 3);

    EXPECT_FALSE (updateToggle.getToggleState());
    EXPECT_EQ (scaleSlider.getValue(), 2.0);
    EXPECT_EQ (modeBox.getText(), "Pattern");
    EXPECT_EQ (childAt<juce::Label> (page, 2).getText(), "GUI Scale");
    EXPECT_EQ (childAt<juce::Label> (page, 4).getText(), "Global non-playing mode");

    const std::pair<int, juce::Rectangle<int>> bounds[] = {
        { 0, { 8, 8, 608, 24 } },
        { 1, { 8, 36, 96, 24 } },
        { 2, { 104, 36, 512, 24 } },
        { 3, { 8, 64, 128, 24 } },
        { 4, { 136, 64, 480, 24 } },
    };
    for (const auto& [index, rect] : bounds)
        EXPECT_EQ (page.getChildComponent (index)->getBounds(), rect) << "child " << index;

    // Switching update checks on runs no check now.
    const auto lastCheck = settings().getLastUpdateCheckTime();
    updateToggle.triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (settings().getCheckForUpdates());
    EXPECT_EQ (settings().getLastUpdateCheckTime(), lastCheck);

    // The scale is stored and applied at once; the slider clamps and snaps.
    const std::pair<double, float> scales[] = { { 1.25, 1.25f }, { 5.0, 3.0f }, { 0.0, 1.0f }, { 1.3, 1.25f } };
    // 1.25 is taken as it is, 5.0 stops at 3 and 0.0 at 1, and 1.3 falls back to 1.25. Before that
    // last entry the slider stands at 1, so it too is a real change. The editor's transform has to
    // follow each stored value at once, not just after the window is opened again.
    for (const auto& [entered, stored] : scales)
    {
        scaleSlider.setValue (entered, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (settings().getGuiScaleFactor(), stored) << "entered " << entered;
        EXPECT_EQ (editor->getTransform(), juce::AffineTransform::scale (stored));
    }

    modeBox.setSelectedId (static_cast<int> (NonPlayingMode::SILENCE), juce::sendNotificationSync);
    EXPECT_EQ (settings().getNonPlayingMode(), NonPlayingMode::SILENCE);
    modeBox.setSelectedId (0, juce::sendNotificationSync); // no selection is no mode
    EXPECT_EQ (settings().getNonPlayingMode(), NonPlayingMode::SILENCE);
    // An override of NONE hands the decision to the global mode. The effective mode is therefore
    // the Silence chosen in the box above, which ties the two tabs together.
    processor->setNonPlayingModeOverride (NonPlayingMode::NONE);
    EXPECT_EQ (processor->getEffectiveNonPlayingMode(), NonPlayingMode::SILENCE);
}

TEST_F (EditorTest, GlobalModeNoneShowsNoSelectionAndWritesNothingBack)
{
    settings().setNonPlayingMode (NonPlayingMode::NONE);
    settings().save();

    auto& e = openEditor();
    auto& page = showTab (2);
    auto& modeBox = childAt<juce::ComboBox> (page, 3);

    // NONE is a choice in the Behaviour tab, where it stands for the global setting. There is
    // nothing further to fall back on here, so it has no item and the box stays without a
    // selection instead of showing some other mode as if it were stored.
    EXPECT_EQ (modeBox.getSelectedId(), 0);
    EXPECT_EQ (modeBox.getText(), "");
    EXPECT_EQ (settings().getNonPlayingMode(), NonPlayingMode::NONE);

    // Hiding writes the settings; the file still holds NONE.
    e.setVisible (false);
    // Reads the file through a temporary settings object. A box that wrote its empty selection or
    // a first item back would have changed the stored value by now.
    EXPECT_EQ (GlobalSettings().getNonPlayingMode(), NonPlayingMode::NONE);

    e.setVisible (true);
    // Leaving the tab and coming back loads the page again, so this covers a reload as well as the
    // first load.
    showTab (0);
    showTab (2);
    EXPECT_EQ (modeBox.getSelectedId(), 0);

    modeBox.setSelectedId (static_cast<int> (NonPlayingMode::PASSTHROUGH), juce::sendNotificationSync);
    EXPECT_EQ (settings().getNonPlayingMode(), NonPlayingMode::PASSTHROUGH);
}

//==============================================================================
TEST_F (EditorTest, AboutTabLayoutAndLinks)
{
    openEditor();
    auto& page = showTab (3);
    // The page is what the tabs leave below their bar: 624 wide and 464 - 30 = 434 high. The
    // positions of the links are counted up from that height, so a wrong page size stops the test
    // before it reports them one after another.
    ASSERT_EQ (page.getBounds().getWidth(), 624);
    ASSERT_EQ (page.getBounds().getHeight(), 434);

    auto& title = childAt<juce::Label> (page, 0);
    auto& viewport = childAt<juce::Viewport> (page, 1);
    EXPECT_EQ (title.getText(), "Kestrova");
    EXPECT_EQ (title.getBounds(), juce::Rectangle<int> (0, 8, 624, 64));
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (0, 80, 624, 256));

    struct Link
    {
        const char* text;
        const char* address;
        juce::Rectangle<int> bounds;
    };

    // The project's links on the left, what it uses on the right, each column from the bottom of
    // the page upwards.
    const Link links[] = {
        { "Kestrova on Twitter", AboutLinks::socialAccount, { 0, 412, 312, 22 } },
        { "Kestrova's chat room on Matrix", AboutLinks::chatRoom, { 0, 390, 312, 22 } },
        { "Kestrova source repository", AboutLinks::sourceRepository, { 0, 368, 312, 22 } },
        { "Kestrova website", AboutLinks::website, { 0, 346, 312, 22 } },
        { "SIL Open Font License v1.1", "https://github.com/RedHatOfficial/Overpass/blob/master/LICENSE.md", { 312, 412, 312, 22 } },
        { "Overpass font website", "https://overpassfont.org", { 312, 390, 312, 22 } },
        { "GNU General Public License v3", AboutLinks::licence, { 312, 358, 312, 22 } },
        { "JUCE website", "https://juce.com", { 312, 336, 312, 22 } },
    };

    // Two children come before the links, the title and the viewport. The lowest links start at
    // 434 - 22 = 412 and the rest go up by 22, with 10 more between the two groups on the right.
    // The highest begins at 336, exactly where the viewport ends, 80 + 256.
    ASSERT_EQ (page.getNumChildComponents(), 2 + static_cast<int> (std::size (links)));
    for (int i = 0; i < static_cast<int> (std::size (links)); ++i)
    {
        auto& button = childAt<juce::HyperlinkButton> (page, 2 + i);
        EXPECT_EQ (button.getButtonText(), links[i].text);
        EXPECT_EQ (button.getURL().toString (false), links[i].address);
        EXPECT_EQ (button.getBounds(), links[i].bounds) << links[i].text;
    }

    // The whole text shows without scrolling.
    auto* text = viewport.getViewedComponent();
    // Asserted, not just expected, because the lines below use the pointer.
    ASSERT_NE (text, nullptr);
    EXPECT_LE (text->getHeight(), viewport.getHeight()) << text->getBounds().toString();
    EXPECT_FALSE (viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (viewport.isHorizontalScrollBarShown());

    // A narrow page stacks the links in one column and wraps the text at the viewport's width,
    // so the label grows and scrolls vertically, never horizontally.
    const auto wideHeight = text->getHeight();
    // The window's width of 260 leaves 260 - 16 = 244 for the page, and the height stays at 434.
    // With one column the first four links keep their places up to 346; the fifth, child 6, comes
    // above a gap of 10, at 346 - 10 - 22 = 314.
    editor->setSize (260, 480);
    EXPECT_EQ (childAt<juce::HyperlinkButton> (page, 2).getBounds(), juce::Rectangle<int> (0, 412, 244, 22));
    EXPECT_EQ (childAt<juce::HyperlinkButton> (page, 6).getBounds(), juce::Rectangle<int> (0, 314, 244, 22));
    EXPECT_LE (text->getWidth(), viewport.getMaximumVisibleWidth());
    EXPECT_GT (text->getHeight(), wideHeight);
    EXPECT_TRUE (viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (viewport.isHorizontalScrollBarShown());

    // A page lower than 178 px: the links take what is left after the title, the viewport nothing.
    editor->setSize (640, 200);
    // The page is 200 - 16 - 30 = 154 high here. Title and links need 80 + 98 = 178, so nothing is
    // left between them, and the viewport's height must end at 0 rather than go below it.
    EXPECT_EQ (viewport.getHeight(), 0);
}

// At the editor's default size every line of the page shows whole, in the font it is drawn with.
TEST_F (EditorTest, AboutTabTextFitsAtTheDefaultSize)
{
    openEditor();
    auto& page = showTab (3);
    ASSERT_EQ (page.getWidth(), 624);
    ASSERT_EQ (page.getHeight(), 434);

    // Measures text against an area and names the line or the count that does not fit. Lines are
    // taken as written, so one that would show whole only after wrapping counts as too wide.
    const auto fits = [] (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area)
    {
        // The end is trimmed first, as a final line feed would count as one more line and ask for
        // height that no text uses.
        const auto lines = juce::StringArray::fromLines (text.trimEnd());
        for (const auto& line : lines)
            if (font.getStringWidthFloat (line) > static_cast<float> (area.getWidth()))
                return ::testing::AssertionFailure() << "\"" << line << "\" is wider than " << area.getWidth();

        if (font.getHeight() * static_cast<float> (lines.size()) > static_cast<float> (area.getHeight()))
            return ::testing::AssertionFailure() << lines.size() << " lines are higher than " << area.getHeight();

        return ::testing::AssertionSuccess();
    };

    auto& viewport = childAt<juce::Viewport> (page, 1);
    for (auto* child : page.getChildren())
        EXPECT_TRUE (page.getLocalBounds().contains (child->getBounds())) << child->getBounds().toString();

    // The labels draw inside their borders; the text's label must also lie wholly in view.
    auto& title = childAt<juce::Label> (page, 0);
    // Measuring against the whole label would let a text pass that runs into the border and is
    // shortened when drawn.
    EXPECT_TRUE (fits (title.getFont(), title.getText(), title.getBorderSize().subtractedFrom (title.getLocalBounds())));

    auto* text = dynamic_cast<juce::Label*> (viewport.getViewedComponent());
    ASSERT_NE (text, nullptr);
    EXPECT_TRUE (fits (text->getFont(), text->getText(), text->getBorderSize().subtractedFrom (text->getLocalBounds())));
    EXPECT_TRUE (viewport.getViewArea().contains (text->getBounds())) << text->getBounds().toString() << " in " << viewport.getViewArea().toString();

    // A link draws its text one pixel in from either side.
    for (int i = 2; i < page.getNumChildComponents(); ++i)
    {
        // The links are measured with the font the about page itself supplies for them, so the
        // result holds for the text as drawn.
        auto& link = childAt<juce::HyperlinkButton> (page, i);
        EXPECT_TRUE (fits (AboutBox::getLinkFont(), link.getButtonText(), link.getLocalBounds().reduced (1, 0))) << link.getButtonText();
    }
}

TEST (AboutBoxText, NamesTheProductVersionAndLicences)
{
    // The text is compared line by line so that a failure points to the line. The fifth entry of
    // the expected list is copied from the text, as the build time changes with each build, and so
    // proves nothing there; its form is checked by the pattern below. If the text were too short,
    // JUCE's array would give an empty string for it, and the comparison would still fail.
    const auto lines = juce::StringArray::fromLines (AboutBox::getAboutText());
    const juce::StringArray expected {
        "Kestrova - A pattern-based arpeggio generator plugin",
        "Copyright (C) The Kestrova contributors",
        "",
        // The version's numbers are checked against the project's VERSION in VersionTests.
        "Version: " + juce::String (Version::shortText) + " (" + UpdateChecker::builtInVersionCode + ")",
        lines[4], // the build time, checked below
        "",
        "This program comes with ABSOLUTELY NO WARRANTY. It is free software,",
        "and you may redistribute it under the terms of the GNU GPL version 3.",
        "",
        "Powered by JUCE 7 under the GNU General Public License, version 3",
        "Editor uses the Overpass font under the SIL Open Font License version 1.1",
        "", // after the final line feed
    };

    EXPECT_EQ (lines, expected);
    // The first place of the day may be a space or a digit, so " 7" and "17" both match. The
    // pattern has to cover the whole line, with nothing before or after the time.
    EXPECT_TRUE (std::regex_match (lines[4].toStdString(),
        std::regex (R"(Build time: [A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d)")))
        << lines[4];
}

//==============================================================================
TEST_F (EditorTest, EveryTabRendersInTheEditorStyle)
{
    // A short rising and falling figure over two beats, so the pattern picture shows notes.
    {
        // The surrounding braces end the lock before the editor opens, so the mutex is not held
        // while the window is built and draws the pattern.
        auto& pattern = processor->getPattern();
        const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
        const int rows[] = { 0, 1, 2, 3, 2, 1, 0, 2 };
        for (int i = 0; i < 8; ++i)
        {
            PatternNote note;
            note.start = i * 24;
            note.end = note.start + 24;
            note.data.noteNumber = rows[i];
            // Rises from 0.5 for the first note to 0.5 + 0.06 x 7 = 0.92 for the eighth, so the
            // picture shows a range of velocities and stays below 1. Eight notes of 24 ticks fill
            // the loop of 192 without a gap.
            note.data.velocity = 0.5 + 0.06 * i;
            pattern.getNotes().push_back (note);
        }
        pattern.loopEnd = 192;
    }

    auto& e = openEditor();

    // JUCE's splash fades out after the first seconds; the pictures show the editor as it is used.
    for (auto* child : e.getChildren())
        if (dynamic_cast<juce::JUCESplashScreen*> (child) != nullptr)
            child->setVisible (false);

    // In the order of the tabs, since the loop uses one number for the tab and for the name of its
    // picture.
    const char* names[] = { "editor-pattern", "editor-behaviour", "editor-global-settings", "editor-about" };

    for (int tab = 0; tab < 4; ++tab)
    {
        showTab (tab);
        const auto image = e.createComponentSnapshot (e.getLocalBounds());
        EXPECT_TRUE (GuiTestSupport::writePng (image, names[tab]));

        // Two pixels in from the corner lies inside the margin of 8, where no child draws, so the
        // editor's own background must show on each tab.
        EXPECT_EQ (image.getPixelAt (2, 2), BACKGROUND_COLOUR) << names[tab];

        // Only the front tab has a background: it joins the page, the others show the editor's.
        for (int i = 0; i < 4; ++i)
        {
            // A button's bounds are counted from the tab bar, which sits at the top left of the
            // tab component. Adding that component's position gives the place in the picture of
            // the whole editor.
            const auto button = e.getTabs().getTabbedButtonBar().getTabButton (i)->getBoundsInParent() + e.getTabs().getPosition();
            const auto corner = image.getPixelAt (button.getX() + 2, button.getY() + 2);
            EXPECT_EQ (corner, i == tab ? BACKGROUND_LIGHT_COLOUR : BACKGROUND_COLOUR) << names[tab] << " tab " << i;
        }

        if (tab > 0) // the settings and about pages draw nothing of their own in the corner
        {
            // The tabs reach to 8 + 624 = 632 and 8 + 464 = 472, so this point lies in the page's
            // lower right corner, 12 pixels from both edges, and shows the page colour and not the
            // margin.
            EXPECT_EQ (image.getPixelAt (620, 460), BACKGROUND_LIGHT_COLOUR) << names[tab];
        }
    }
}

//==============================================================================
TEST (EditorLifetime, OpeningAndClosingWhileBlocksPlayIsSafe)
{
    Kestrova processor;
    TestPlayHead playHead; // moved on by the audio thread only
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (44100.0, 256);
    processor.prepareToPlay (44100.0, 256);

    {
        // The lock is limited to these braces and is released before the rebuild is requested and
        // before the second thread starts.
        const std::lock_guard<std::recursive_mutex> lock (processor.getPattern().getMutex());
        PatternNote note;
        note.start = 0;
        note.end = 24;
        processor.getPattern().getNotes().push_back (note);
    }
    // The note was put into the pattern directly, so the processor has to be asked to take the
    // change over for playing.
    processor.requestRebuild();

    // These two are shared by both threads. One ends the audio loop; the other counts finished
    // blocks, so the main thread can wait for real progress instead of for some length of time.
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
        {
        juce::AudioBuffer<float> buffer (1, 256);
        juce::MidiBuffer midi;
        // The two keys go down in the first block and are not let go, so they are held through all
        // the openings and can still be counted at the end.
        bool keysDown = false;

        while (running.load())
        {
            // The processor can put its own output into this buffer. Left in place, the notes it
            // played would come back as input in the next block.
            midi.clear();
            if (! keysDown)
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
                midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 0);
                keysDown = true;
            }

            buffer.clear();
            processor.processBlock (buffer, midi);
            playHead.advance (256, 44100.0);
            blocks.fetch_add (1);
        } });

    // Without a display, as on a build machine, there is no desktop to put a window on. The editor
    // is then just made visible, and the rest of the test runs the same.
    const bool haveDisplay = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;

    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // The notifier carries refreshes from the audio thread to the window. It must be attached
        // as soon as the editor exists and detached once it is closed; otherwise a block played
        // later would reach for a destroyed editor.
        EXPECT_TRUE (processor.getEditorNotifier().isAttached());

        if (haveDisplay)
            editor->addToDesktop (0);
        editor->setVisible (true);

        // Let blocks play, and their refreshes arrive, while the window is open.
        for (const auto start = blocks.load(); blocks.load() < start + 3;)
            dispatchPendingMessages();

        // Blocks keep playing during the close, which is the moment under test: the audio thread
        // may be about to trigger a refresh while the editor goes away.
        GuiTestSupport::closeEditor (processor, editor);
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        EXPECT_FALSE (processor.getEditorNotifier().isAttached());

        // Refreshes triggered after the close must go nowhere.
        for (const auto start = blocks.load(); blocks.load() < start + 2;)
            dispatchPendingMessages();
    }

    // The thread uses the processor, play head and both atomics by reference, so it is stopped and
    // joined before any of them goes out of scope.
    running.store (false);
    audio.join();
    // The last blocks may have left messages; they are served while the processor still exists.
    dispatchPendingMessages();

    // The count of held keys shows that the audio thread's input really was processed, so the
    // openings above did not run beside an idle processor.
    EXPECT_GT (processor.getNumInputNotes(), 0);
}
} // namespace

TEST_F (EditorTest, BehaviourTabMidiClockTogglesWriteTheProcessorAndShowRestoredOnes)
{
    openEditor();
    auto& page = showTab (1);
    auto& follow = childAt<juce::ToggleButton> (page, 24);
    auto& send = childAt<juce::ToggleButton> (page, 25);

    EXPECT_EQ (follow.getButtonText(), "Follow MIDI clock");
    EXPECT_EQ (send.getButtonText(), "Send MIDI clock");
    EXPECT_FALSE (follow.getToggleState());
    EXPECT_FALSE (send.getToggleState());
    EXPECT_TRUE (follow.getTooltip().isNotEmpty());
    EXPECT_TRUE (send.getTooltip().isNotEmpty());

    // Below catch, after a gap, a row each, the left half of it.
    EXPECT_EQ (follow.getBounds(), juce::Rectangle<int> (8, 356, 304, 24));
    // Catch ends at 324 + 24 = 348, and a gap of 8 gives 356 for the first toggle; the second
    // follows directly at 380. Half of the row's 608 is 304.
    EXPECT_EQ (send.getBounds(), juce::Rectangle<int> (8, 380, 304, 24));

    // The states wanted, one after another. From both off, each step changes one toggle, so all
    // four combinations are reached, and a toggle that also moved the other would be noticed.
    const std::pair<bool, bool> clicks[] = { { true, false }, { true, true }, { false, true }, { false, false } };
    for (const auto& [followOn, sendOn] : clicks)
    {
        // A click flips the toggle, so it is sent only where the wanted state differs from the
        // current one.
        if (follow.getToggleState() != followOn)
            follow.triggerClick();
        if (send.getToggleState() != sendOn)
            send.triggerClick();
        dispatchPendingMessages();
        EXPECT_EQ (processor->getFollowMidiClock(), followOn);
        EXPECT_EQ (processor->getSendMidiClock(), sendOn);
    }

    // The last step left both toggles off, so showing them on can come from nothing but the
    // restored state.
    Kestrova saved;
    saved.setFollowMidiClock (true);
    saved.setSendMidiClock (true);
    restoreAndPlayABlock (saved);
    EXPECT_TRUE (follow.getToggleState());
    EXPECT_TRUE (send.getToggleState());
}

TEST_F (EditorTest, BehaviourTabMpeTogglesWriteTheProcessorAndShowRestoredOnes)
{
    openEditor();
    auto& page = showTab (1);
    auto& mpe = childAt<juce::ToggleButton> (page, 26);
    auto& pressure = childAt<juce::ToggleButton> (page, 27);

    EXPECT_EQ (mpe.getButtonText(), "MPE");
    EXPECT_EQ (pressure.getButtonText(), "Pressure sets velocity");
    EXPECT_FALSE (mpe.getToggleState());
    EXPECT_FALSE (pressure.getToggleState());
    EXPECT_TRUE (mpe.getTooltip().isNotEmpty());
    EXPECT_TRUE (pressure.getTooltip().isNotEmpty());

    // Beside the clock's toggles.
    EXPECT_EQ (mpe.getBounds(), juce::Rectangle<int> (312, 356, 304, 24));
    EXPECT_EQ (pressure.getBounds(), juce::Rectangle<int> (312, 380, 304, 24));

    // Pressure plays no part without MPE, and says so: it is switched only while MPE is on.
    const std::pair<bool, bool> clicks[] = { { true, false }, { true, true }, { false, true }, { true, true }, { true, false }, { false, false } };
    for (const auto& [mpeOn, pressureOn] : clicks)
    {
        if (mpe.getToggleState() != mpeOn)
            mpe.triggerClick();
        // Each step needs a single click, and the pressure toggle is clicked in steps where MPE
        // was already on. Changing both in one step would not do: the click on MPE is still
        // waiting for the dispatch, so pressure could be disabled when its own turn comes.
        if (pressure.getToggleState() != pressureOn)
            pressure.triggerClick();
        dispatchPendingMessages();
        EXPECT_EQ (processor->getMpe(), mpeOn);
        // Switching MPE off locks the pressure toggle but keeps its value. In the third step MPE
        // goes off while pressure stays true, and in the fourth it is still on when MPE comes
        // back.
        EXPECT_EQ (processor->getPressureToVelocity(), pressureOn);
        EXPECT_EQ (pressure.isEnabled(), mpeOn);
    }

    Kestrova saved;
    saved.setMpe (true);
    saved.setPressureToVelocity (true);
    restoreAndPlayABlock (saved);
    EXPECT_TRUE (mpe.getToggleState());
    EXPECT_TRUE (pressure.getToggleState());
    // The restored state has to unlock the toggle as well as set it; with the value alone, the
    // user would see pressure on and could not switch it off.
    EXPECT_TRUE (pressure.isEnabled());
}
