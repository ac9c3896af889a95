/*
 * Drives the pattern tab's preset list against real files in two folders, then checks the
 * processor's pattern, the shown name and the undo history. The fixture writes two factory and two
 * user presets and empties the pattern before it builds the view. Tests then select entries or
 * click the step buttons and compare the pattern with the trees kept from saving. The last test
 * does without the fixture because it needs the user's folder to be absent.
 */
#include "PatternTestSupport.h"

#include "gui/PresetBrowser.h"

using namespace patterntest;

namespace
{
// The browser in the pattern tab, over the test home's presets folder and a factory folder of
// the test's own.
class PresetBrowserTest : public PresetFoldersTest
{
protected:
    bool holds (const juce::ValueTree& pattern) { return processor.getPattern().toValueTree().isEquivalentTo (pattern); }

    // What a person picks in the list: the entry of that name.
    void pick (const juce::String& name)
    {
        auto& list = browser().getList();
        for (int i = 0; i < list.getNumItems(); ++i)
        {
            if (list.getItemText (i) == name)
            {
                // The synchronous notification runs the list's handler before this returns, so
                // callers can check the result without pumping messages.
                list.setSelectedId (list.getItemId (i), juce::sendNotificationSync);
                return;
            }
        }
        ADD_FAILURE() << "no entry " << name;
    }

    PresetBrowser& browser() { return view.getPresetBrowser(); }

    // Declared before view because members initialise in declaration order: makeView() assigns the
    // trees and viewOwner, which must already be constructed by then.
    juce::ValueTree factoryUp, factoryGate, ownUp, ownMine;
    std::unique_ptr<PatternEditorView> viewOwner;
    PatternEditorView& view = makeView();

    PatternEditorView& makeView()
    {
        factoryUp = savePreset (systemFolder.getChildFile ("up.kvpreset"), 1);
        factoryGate = savePreset (systemFolder.getChildFile ("gate.kvpreset"), 2);
        ownUp = savePreset (userFolder.getChildFile ("up.kvpreset"), 3);
        ownMine = savePreset (userFolder.getChildFile ("mine.kvpreset"), 4);
        setPattern (processor, {});
        viewOwner = std::make_unique<PatternEditorView> (processor, processor.getEditorState(), systemFolder);
        return *viewOwner;
    }
};

TEST_F (PresetBrowserTest, ListsTheUsersPresetsThenTheFactoryOnesAndAPickLoadsAsOneStep)
{
    juce::StringArray names;
    for (const auto& preset : browser().getPresets())
        names.add (preset.name + (preset.isFactory ? " (factory)" : ""));
    // Four files give three entries, since the user's "up" hides the factory one. The suffix comes
    // from the loop above; the list's own text is the bare name, which is what pick() matches.
    EXPECT_EQ (names.joinIntoString ("|"), "mine|up|gate (factory)");
    EXPECT_EQ (browser().getList().getNumItems(), 3);
    EXPECT_EQ (browser().getShownText(), "");

    const auto empty = processor.getPattern().toValueTree();

    pick ("gate");
    EXPECT_TRUE (holds (factoryGate));
    EXPECT_EQ (browser().getShownText(), "gate");
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Load preset");

    // The user's copy wins over the factory preset of the same name.
    pick ("up");
    EXPECT_TRUE (holds (ownUp));

    view.undo();
    EXPECT_TRUE (holds (factoryGate));
    view.undo();
    EXPECT_TRUE (holds (empty));
    // Two picks took exactly two undos, so a load is a single step and building the view recorded
    // none.
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

TEST_F (PresetBrowserTest, MarksTheLoadedNameOnceThePatternDiffersFromIt)
{
    pick ("mine");
    EXPECT_FALSE (browser().isEdited());

    // An edit of the grid's, recorded as a step.
    const auto before = PatternChange::capture (processor);
    setPattern (processor, { makeNote (0, 24, 4), makeNote (48, 72, 0) });
    processor.recordPatternChange (before, "Draw note");
    pumpMessages();
    EXPECT_TRUE (browser().isEdited());
    EXPECT_EQ (browser().getShownText(), juce::String ("mine") + PresetBrowser::editedMark);

    // Undone, the pattern is the preset again.
    view.undo();
    // No messages are pumped after the undo, so the mark has to be up to date as soon as undo()
    // returns.
    EXPECT_FALSE (browser().isEdited());
    EXPECT_EQ (browser().getShownText(), "mine");

    // Picking the edited preset again loads it anew.
    view.redo();
    EXPECT_TRUE (browser().isEdited());
    pick ("mine");
    EXPECT_TRUE (holds (ownMine));
    EXPECT_FALSE (browser().isEdited());
    EXPECT_EQ (browser().getShownText(), "mine");
}

TEST_F (PresetBrowserTest, NextAndPreviousStepThroughTheListAndWrapRound)
{
    struct Step
    {
        bool next;
        const char* shown;
        const juce::ValueTree& pattern;
    };

    // Nothing loaded yet: next starts at the top, previous at the bottom.
    browser().getPreviousButton().triggerClick();
    // triggerClick() only posts the click; the handler runs while messages are pumped, so checking
    // earlier would see the old name.
    pumpMessages();
    EXPECT_EQ (browser().getShownText(), "gate");

    // The steps build on each other, starting from "gate", the last entry: next wraps to "mine",
    // goes on to "up" and "gate" and wraps again; previous from "mine" wraps back to "gate" and
    // then reaches "up".
    for (const auto& step : { Step { true, "mine", ownMine }, Step { true, "up", ownUp }, Step { true, "gate", factoryGate },
                              Step { true, "mine", ownMine }, Step { false, "gate", factoryGate }, Step { false, "up", ownUp } })
    {
        SCOPED_TRACE (step.shown);
        (step.next ? browser().getNextButton() : browser().getPreviousButton()).triggerClick();
        pumpMessages();
        EXPECT_EQ (browser().getShownText(), step.shown);
        EXPECT_TRUE (holds (step.pattern));
    }
}

TEST_F (PresetBrowserTest, SavedPatternJoinsTheListUnderItsNameAndAVanishedPresetSaysSo)
{
    setPattern (processor, { makeNote (0, 96, 6) });
    const auto file = userFolder.getChildFile ("fresh.kvpreset");
    userFiles.push_back (file);
    view.savePresetTo (file);

    EXPECT_EQ (browser().getList().getNumItems(), 4);
    EXPECT_EQ (browser().getShownText(), "fresh");
    EXPECT_FALSE (browser().isEdited());

    // A preset deleted since the list was made: the status says so, the name and pattern stay.
    const auto fresh = processor.getPattern().toValueTree();
    // The list is not rebuilt after the deletion, so pick() still finds the entry.
    ASSERT_TRUE (userFolder.getChildFile ("mine.kvpreset").deleteFile());
    pick ("mine");
    EXPECT_TRUE (view.getStatusText().contains ("mine.kvpreset")) << view.getStatusText();
    EXPECT_TRUE (holds (fresh));
    EXPECT_EQ (browser().getShownText(), "fresh");
}

TEST (PresetBrowserFolders, SaveDialogStartsInTheUsersPresetsFolderEvenBeforeItExists)
{
    Kestrova processor;
    const auto folder = processor.getGlobalSettings().getPresetsDir();
    folder.deleteRecursively();
    PatternEditorView view { processor, processor.getEditorState(), juce::File() };
    EXPECT_EQ (view.getPresetLibrary().getUserFolder(), folder);
    // With the user's folder gone and an empty File for the factory one, the list is simply empty.
    EXPECT_EQ (view.getPresetBrowser().getList().getNumItems(), 0);
}
} // namespace
