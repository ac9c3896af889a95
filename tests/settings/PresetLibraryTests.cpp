/*
 * Runs PresetLibrary against real files in throwaway folders and checks which presets it lists, in
 * what order, and which folder each comes from. The fixture creates a user and a factory folder, a
 * test fills them through write(), and describe() turns the list into one line of text, so a
 * single comparison covers names, order and origin. The last tests check which paths count as
 * lying in the factory folder, and which factory folder applies when none is given.
 */
#include "settings/PresetLibrary.h"

#include <gtest/gtest.h>

namespace
{
// A user folder and a factory folder of their own for every test.
class PresetLibraryTest : public ::testing::Test
{
protected:
    // The folder members are already set when this body runs. Creating either folder also creates
    // root, its missing parent.
    PresetLibraryTest()
    {
        userFolder.createDirectory();
        systemFolder.createDirectory();
    }

    // Both folders lie under root, so one call removes whatever a test wrote, even after a failed
    // assertion.
    ~PresetLibraryTest() override { root.deleteRecursively(); }

    static void write (const juce::File& folder, const juce::String& fileName, const juce::String& text = "<pattern/>")
    {
        // A failed ASSERT leaves only this helper: the test is marked as failed but goes on with
        // its next line.
        ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText (text)) << fileName;
    }

    // "name" for a user preset, "name*" for a factory one, in menu order.
    static juce::String describe (const std::vector<PresetLibrary::Preset>& presets)
    {
        juce::StringArray names;
        for (const auto& preset : presets)
            names.add (preset.name + (preset.isFactory ? "*" : ""));

        return names.joinIntoString (" ");
    }

    // The fresh Uuid keeps tests that run at the same time apart. Must stay declared before the
    // two folders below, whose initialisers read it.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kestrova-presets-" + juce::Uuid().toString());
    juce::File userFolder = root.getChildFile ("user");
    juce::File systemFolder = root.getChildFile ("system");
};

TEST_F (PresetLibraryTest, ListsTheUsersPresetsFirstThenTheFactoryPresets)
{
    for (const auto* name : { "mine.kvpreset", "Another.kvpreset" })
        write (userFolder, name);
    for (const auto* name : { "up.kvpreset", "down.kvpreset", "alberti.kvpreset" })
        write (systemFolder, name);

    const PresetLibrary library (userFolder, systemFolder);
    const auto presets = library.listPresets();

    // One merged list sorted without regard to case would open with alberti, so this order shows
    // that each folder is sorted by itself.
    EXPECT_EQ (describe (presets), "Another mine alberti* down* up*");
    // Stops on a list of another length, because the indexes below could read past its end.
    ASSERT_EQ (presets.size(), 5u);
    EXPECT_EQ (presets[0].file, userFolder.getChildFile ("Another.kvpreset"));
    EXPECT_EQ (presets[4].file, systemFolder.getChildFile ("up.kvpreset"));
}

TEST_F (PresetLibraryTest, ANameInBothFoldersIsListedOnceAsTheUsersCopy)
{
    // Unlike the default text that write() uses, so the last check can tell whose file was listed.
    write (userFolder, "up.kvpreset", "<pattern>mine</pattern>");
    write (systemFolder, "up.kvpreset");
    write (systemFolder, "gate.kvpreset");
    // Names differ only in case: two presets on a case-sensitive file system.
    write (systemFolder, "Up.kvpreset");

    const auto presets = PresetLibrary (userFolder, systemFolder).listPresets();

    // The user's "up" hides the factory "up" but not "Up", because names are matched across the
    // folders with their case.
    EXPECT_EQ (describe (presets), "up gate* Up*");
    ASSERT_FALSE (presets.empty());
    EXPECT_EQ (presets[0].file.loadFileAsString(), "<pattern>mine</pattern>");
}

TEST_F (PresetLibraryTest, AMissingFolderAddsNothing)
{
    write (userFolder, "mine.kvpreset");
    write (systemFolder, "up.kvpreset");

    struct FolderCase
    {
        const char* what;
        juce::File user;
        juce::File system;
        const char* expected;
    };

    const auto missing = root.getChildFile ("missing");
    const auto aFile = userFolder.getChildFile ("mine.kvpreset");

    // In the last row each file is found on both sides and kept once as the user's, hence "up"
    // without a star.
    const FolderCase cases[] = {
        { "no factory folder (built from source, not installed)", userFolder, missing, "mine" },
        { "no user folder", missing, systemFolder, "up*" },
        { "neither", missing, missing.getSiblingFile ("gone"), "" },
        { "a file where the factory folder should be", userFolder, aFile, "mine" },
        { "both folders the same", systemFolder, systemFolder, "up" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (describe (PresetLibrary (c.user, c.system).listPresets()), c.expected);
    }
}

TEST_F (PresetLibraryTest, OnlyPresetFilesAreListed)
{
    write (systemFolder, "up.kvpreset");
    // Each decoy fails in its own way: a different extension, an extra ending, a leading dot, a
    // folder instead of a file, or a place one level down.
    write (systemFolder, "README.md");
    write (systemFolder, "up.kvpreset.orig");
    write (systemFolder, "notes.txt");
    write (systemFolder, ".hidden.kvpreset");
    ASSERT_TRUE (systemFolder.getChildFile ("folder.kvpreset").createDirectory());
    ASSERT_TRUE (systemFolder.getChildFile ("sub").createDirectory());
    write (systemFolder.getChildFile ("sub"), "nested.kvpreset");
    write (userFolder, "settings.xml");

    EXPECT_EQ (describe (PresetLibrary (userFolder, systemFolder).listPresets()), "up*");
}

TEST_F (PresetLibraryTest, NamesSortAsAPersonReadsThem)
{
    for (const auto* name : { "pad 10.kvpreset", "Pad 2.kvpreset", "pad 1.kvpreset", "bass.kvpreset" })
        write (userFolder, name);

    // Comparing character by character would put "pad 10" before "Pad 2", and minding case would
    // put "Pad 2" first of all.
    EXPECT_EQ (describe (PresetLibrary (userFolder, systemFolder).listPresets()), "bass pad 1 Pad 2 pad 10");
}

TEST_F (PresetLibraryTest, KnowsWhatLiesInTheFactoryFolder)
{
    const PresetLibrary library (userFolder, systemFolder);

    // None of these files is written, so the answers have to come from the paths alone.
    EXPECT_TRUE (library.isInSystemFolder (systemFolder.getChildFile ("up.kvpreset")));
    EXPECT_TRUE (library.isInSystemFolder (systemFolder.getChildFile ("sub/new.kvpreset")));
    EXPECT_FALSE (library.isInSystemFolder (userFolder.getChildFile ("up.kvpreset")));
    // The path of "system-copy" begins with the same characters as that of "system", so comparing
    // bare text prefixes would give the wrong answer here.
    EXPECT_FALSE (library.isInSystemFolder (systemFolder.getSiblingFile ("system-copy/up.kvpreset")));
}

TEST (PresetLibraryDefaults, FactoryFolderIsWhereThePackageInstallsThem)
{
    const PresetLibrary library (juce::File ("/tmp/user-presets"));
    EXPECT_EQ (library.getSystemFolder(), juce::File ("/usr/share/kestrova/presets"));
    EXPECT_EQ (library.getUserFolder(), juce::File ("/tmp/user-presets"));
}
} // namespace
