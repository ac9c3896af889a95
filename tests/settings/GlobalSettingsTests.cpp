/*
 * Checks how global settings are loaded, kept in memory, merged and written to settings.xml, both
 * through GlobalSettings directly and through the Kestrova processor that holds one. The fixture
 * redirects the home folder before a test body runs, so the objects read and write a private file.
 * Constructing a settings object loads that file, and destroying one that is marked changed writes
 * it, so many tests use inner scopes to fix when the write happens. Several tests keep two objects
 * alive at once to show how a stale copy and a newer file are combined.
 */
#include "engine/Kestrova.h"
#include "settings/GlobalSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Spelled out here so that a change to the logged wording fails the tests.
constexpr const char* invalidTagMessage = "Invalid settings tag! Skipping load.";
constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Collects log lines in order, so tests can check both how many messages were logged and what they
// say.
class CapturingLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};

// Gives every test its own empty home folder inside the one CTest provides. JUCE 7 on Linux
// derives the application-data folder from HOME ("~/.config", unless ~/.config/user-dirs.dirs
// names another), not from the XDG_CONFIG_HOME variable, so HOME is the one that counts; both
// are set to keep the pair consistent.
class SettingsTest : public ::testing::Test
{
protected:
    // The order matters: the old variables are saved before they are overwritten, the folder
    // exists before HOME points to it, and the logger is installed last, so only messages from the
    // test body are collected.
    void SetUp() override
    {
        saveVariable ("HOME", originalHome);
        saveVariable ("XDG_CONFIG_HOME", originalConfigHome);

        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const juce::String testName = juce::String (info->test_suite_name()) + "." + info->name();

        // Uses the configuration folder that was set before the test, or the system's temporary
        // folder when there was none.
        const auto base = originalConfigHome.has_value() ? juce::File (*originalConfigHome)
                                                         : juce::File::getSpecialLocation (juce::File::tempDirectory);
        // A name already taken, for example by a run that was stopped early, gets a number
        // appended, so the folder starts empty. Slashes are replaced because parameterised test
        // names contain them and they would act as path separators.
        home = base.getChildFile ("settings-tests")
                   .getNonexistentChildFile (juce::File::createLegalFileName (testName.replaceCharacter ('/', '_')), {}, false);
        ASSERT_TRUE (home.createDirectory());

        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

        // Proves that the redirection took effect. If the application-data folder still lay
        // elsewhere, the test stops here, before it can write over the user's real settings.
        ASSERT_TRUE (appDataFolder().isAChildOf (home)) << appDataFolder().getFullPathName();

        juce::Logger::setCurrentLogger (&logger);
    }

    // GoogleTest calls this even when SetUp or the test body failed, so the environment is put
    // back in those cases too. The logger is detached first because JUCE keeps only a plain
    // pointer to it, and the object dies with the fixture.
    void TearDown() override
    {
        juce::Logger::setCurrentLogger (nullptr);
        restoreVariable ("HOME", originalHome);
        restoreVariable ("XDG_CONFIG_HOME", originalConfigHome);
        home.deleteRecursively();
    }

    static juce::File appDataFolder() { return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory); }
    static juce::File kestrovaFolder() { return appDataFolder().getChildFile ("Kestrova"); }
    static juce::File settingsFile() { return kestrovaFolder().getChildFile ("settings.xml"); }

    // Creates the folder first, since a test may write the file before any settings object exists.
    // The text is stored as UTF-8 without a byte-order mark and with CRLF line ends. It returns
    // void because the fatal assertions need that.
    static void writeSettings (const juce::String& text)
    {
        ASSERT_TRUE (kestrovaFolder().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (text, false, false, "\r\n"));
    }

    // Gives null when the file is missing or does not parse, so callers check the pointer before
    // using it.
    static std::unique_ptr<juce::XmlElement> readSettingsXml() { return juce::parseXML (settingsFile()); }

    // Describes the state of a fresh object; 86400 seconds is one day. The mode is read through
    // both getters, because the lock-free one returns a separate copy that could fall behind.
    static void expectDefaults (const GlobalSettings& settings)
    {
        EXPECT_FALSE (settings.getCheckForUpdates());
        EXPECT_FALSE (settings.getFoundUpdateOnLastCheck());
        EXPECT_EQ (settings.getMinSecsBeforeUpdateCheck(), 86400);
        EXPECT_EQ (settings.getLastUpdateCheckTime(), 0);
        EXPECT_EQ (settings.getGuiScaleFactor(), 1.0f);
        EXPECT_EQ (settings.getNonPlayingMode(), NonPlayingMode::PASSTHROUGH);
        EXPECT_EQ (settings.getNonPlayingModeLockFree(), NonPlayingMode::PASSTHROUGH);
    }

    CapturingLogger logger;
    juce::File home;

private:
    static void saveVariable (const char* name, std::optional<std::string>& into)
    {
        // The text is copied into a string because the pointer from getenv may become invalid once
        // setenv runs. An unset variable leaves the optional empty, which differs from a variable
        // set to an empty text.
        if (const auto* value = std::getenv (name))
            into = value;
    }

    static void restoreVariable (const char* name, const std::optional<std::string>& value)
    {
        // A variable that did not exist before is removed rather than set to an empty text, which
        // programs can tell apart.
        if (value.has_value())
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    std::optional<std::string> originalHome, originalConfigHome;
};
} // namespace

//==============================================================================
TEST_F (SettingsTest, FirstRunMakesFoldersAndWritesDefaultsWhenTheProcessorGoes)
{
    ASSERT_FALSE (kestrovaFolder().exists());

    {
        // The inner scope ends the processor's life before the file is examined: construction
        // makes the folders, destruction writes the file.
        Kestrova processor;
        EXPECT_TRUE (kestrovaFolder().isDirectory());
        EXPECT_TRUE (kestrovaFolder().getChildFile ("presets").isDirectory());
        EXPECT_EQ (processor.getGlobalSettings().getPresetsDir(), kestrovaFolder().getChildFile ("presets"));
        EXPECT_FALSE (settingsFile().exists()) << "written before the processor was destroyed";
        expectDefaults (processor.getGlobalSettings());
    }

    ASSERT_TRUE (settingsFile().existsAsFile());
    const auto xml = readSettingsXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "globalSettings");
    // All values are attributes of the root element, with no children.
    EXPECT_EQ (xml->getNumChildElements(), 0);
    EXPECT_EQ (xml->getStringAttribute ("askedForUpdateCheckConsent"), "0");
    EXPECT_EQ (xml->getStringAttribute ("checkForUpdates"), "0");
    EXPECT_EQ (xml->getStringAttribute ("foundUpdateOnLastCheck"), "0");
    EXPECT_EQ (xml->getStringAttribute ("minSecsBeforeUpdateCheck"), "86400");
    EXPECT_EQ (xml->getStringAttribute ("lastUpdateCheckTime"), "0");
    // Compared as a number, so the text form of the scale is left open. The fallback of -1.0 makes
    // a missing attribute fail instead of passing as 1.
    EXPECT_EQ (xml->getDoubleAttribute ("guiScaleFactor", -1.0), 1.0);
    EXPECT_EQ (xml->getStringAttribute ("nonPlayingMode"), "PASSTHROUGH");
    // A missing file is a normal first start and logs nothing, unlike a file with the wrong
    // content.
    EXPECT_TRUE (logger.messages.isEmpty()) << logger.messages.joinIntoString ("\n");
}

TEST_F (SettingsTest, ObjectWithoutChangesWritesNothing)
{
    {
        // Two ways to write are covered by this scope: saveIfChanged declines, and the destructor
        // at the closing brace must not write either.
        GlobalSettings settings;
        EXPECT_FALSE (settings.saveIfChanged());
    }
    EXPECT_FALSE (settingsFile().exists());

    GlobalSettings settings;
    // Marking is enough to cause a write, even though no value differs from its default.
    settings.markChanged();
    EXPECT_TRUE (settings.saveIfChanged());
    EXPECT_TRUE (settingsFile().existsAsFile());
    EXPECT_TRUE (settings.saveIfChanged()) << "nothing clears the changed flag";
}

TEST_F (SettingsTest, FileFormat)
{
    {
        GlobalSettings settings;
        settings.setCheckForUpdates (true);
        settings.setNonPlayingMode (NonPlayingMode::PATTERN);
        settings.save();
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (settingsFile().loadFileAsData (bytes));
    const auto* data = static_cast<const char*> (bytes.getData());
    // Guards the access to the first byte and the comparison with a byte-order mark, which takes
    // three bytes in UTF-8.
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_EQ (data[0], '<') << "no byte-order mark";
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (data, (int) bytes.getSize()));

    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith (juce::String (declaration) + "\r\n")) << text;
    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] == '\n')
        {
            // Checking that i is above 0 first keeps the index valid if the text began with a line
            // feed.
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    const juce::StringArray expectedOrder { "askedForUpdateCheckConsent", "checkForUpdates", "foundUpdateOnLastCheck",
                                            "minSecsBeforeUpdateCheck", "lastUpdateCheckTime", "guiScaleFactor", "nonPlayingMode" };
    juce::StringArray order;
    // Attributes are collected in file order, so the comparison fixes their sequence as well as
    // their names.
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        order.add (xml->getAttributeName (i));
    EXPECT_EQ (order, expectedOrder) << order.joinIntoString (" ");
    EXPECT_EQ (xml->getStringAttribute ("checkForUpdates"), "1");
    EXPECT_EQ (xml->getStringAttribute ("nonPlayingMode"), "PATTERN");
}

//==============================================================================
TEST_F (SettingsTest, UnusableFilesGiveDefaults)
{
    // One way in which settings.xml can be unusable, with the number of log messages it should
    // cause.
    struct Case
    {
        const char* name;
        const char* text; // nullptr: a folder named settings.xml
        int expectedMessages;
    };

    const Case cases[] {
        { "wrong root element", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<settings checkForUpdates=\"1\" guiScaleFactor=\"2\"/>\r\n", 1 },
        { "pattern document", "<pattern timebase=\"96\" checkForUpdates=\"1\"><notes/></pattern>", 1 },
        { "not XML", "checkForUpdates=1", 1 },
        { "empty file", "", 1 },
        { "cut off", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<globalSettings checkForUpdates=\"1\" guiScaleFactor=\"2", 1 },
        { "folder in place of the file", nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears what the previous case left, which may be a file or a folder, and the messages it
        // logged, so that the count below belongs to this case alone.
        settingsFile().deleteRecursively();
        logger.messages.clear();

        if (c.text != nullptr)
            writeSettings (c.text);
        else
            ASSERT_TRUE (settingsFile().createDirectory());

        // Loading happens in the constructor, so the file has to be in place by now.
        GlobalSettings settings;
        expectDefaults (settings);
        // Fatal, because the next check reads the first message. A folder called settings.xml is
        // treated like a missing file and logs nothing; an empty file does log.
        ASSERT_EQ (logger.messages.size(), c.expectedMessages) << logger.messages.joinIntoString ("\n");
        if (c.expectedMessages > 0)
        {
            EXPECT_EQ (logger.messages[0], invalidTagMessage);
        }
    }
}

TEST_F (SettingsTest, LoadFromValueTreeOfTheWrongTypeResetsAndLogsOnce)
{
    GlobalSettings settings;
    // Values other than the defaults are set first, since otherwise a load that left them alone
    // would look like a reset.
    settings.setGuiScaleFactor (2.5f);
    settings.setNonPlayingMode (NonPlayingMode::SILENCE);

    settings.loadFromValueTree (juce::ValueTree ("pattern"));
    expectDefaults (settings);
    ASSERT_EQ (logger.messages.size(), 1);
    EXPECT_EQ (logger.messages[0], invalidTagMessage);

    // A tree without a type is rejected like one of the wrong type, which adds one message to the
    // earlier one.
    settings.loadFromValueTree (juce::ValueTree());
    EXPECT_EQ (logger.messages.size(), 2);
}

TEST_F (SettingsTest, PartialFileKeepsDefaultsForMissingAttributes)
{
    // The root element is right, so the file is accepted: the attribute that is present is used,
    // the others fall back to their defaults, and nothing is logged.
    writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<globalSettings checkForUpdates=\"1\"/>\r\n");

    GlobalSettings settings;
    EXPECT_TRUE (settings.getCheckForUpdates());
    EXPECT_FALSE (settings.getFoundUpdateOnLastCheck());
    EXPECT_EQ (settings.getMinSecsBeforeUpdateCheck(), 86400);
    EXPECT_EQ (settings.getLastUpdateCheckTime(), 0);
    EXPECT_EQ (settings.getGuiScaleFactor(), 1.0f);
    EXPECT_EQ (settings.getNonPlayingMode(), NonPlayingMode::PASSTHROUGH);
    EXPECT_TRUE (logger.messages.isEmpty());
}

TEST_F (SettingsTest, ModeTextIsReadExactly)
{
    // Matching is case-sensitive and takes names only, not enumerator numbers. Text that matches
    // no mode gives NONE, whereas an absent attribute gives PASSTHROUGH, so the two cases must
    // stay distinct in the loader.
    const std::vector<std::pair<const char*, NonPlayingMode>> cases {
        { "SILENCE", NonPlayingMode::SILENCE },
        { "PATTERN", NonPlayingMode::PATTERN },
        { "NONE", NonPlayingMode::NONE },
        { "silence", NonPlayingMode::NONE },
        { "Passthrough", NonPlayingMode::NONE },
        { "3", NonPlayingMode::NONE },
    };

    for (const auto& [text, mode] : cases)
    {
        SCOPED_TRACE (text);
        writeSettings (juce::String ("<globalSettings nonPlayingMode=\"") + text + "\"/>");
        GlobalSettings settings;
        EXPECT_EQ (settings.getNonPlayingMode(), mode);
        EXPECT_EQ (settings.getNonPlayingModeLockFree(), mode);
    }
}

TEST_F (SettingsTest, HandEditedScaleStaysWithinWhatTheEditorOffers)
{
    // Finite numbers are limited to 1 to 3: 0.5 and -2 rise to 1, 7 drops to 3. Text that is no
    // number and values that are not finite give the default of 1, so "inf" becomes 1 and not the
    // upper limit.
    const std::vector<std::pair<const char*, float>> cases {
        { "1.25", 1.25f }, { "3", 3.0f }, { "0.5", 1.0f }, { "7", 3.0f }, { "-2", 1.0f }, { "abc", 1.0f }, { "nan", 1.0f }, { "inf", 1.0f },
    };

    for (const auto& [text, scale] : cases)
    {
        SCOPED_TRACE (text);
        writeSettings (juce::String ("<globalSettings guiScaleFactor=\"") + text + "\"/>");
        GlobalSettings settings;
        EXPECT_EQ (settings.getGuiScaleFactor(), scale);
    }
}

TEST_F (SettingsTest, ValuesRoundTripExactly)
{
    constexpr std::int64_t lateTime = 1'700'000'000'123LL; // far above 2^31
    // Also beyond 32 bits, even unsigned, so a narrower type anywhere on the way would change it.
    constexpr std::int64_t hugeInterval = 5'000'000'000LL;

    {
        GlobalSettings settings;
        settings.setGuiScaleFactor (1.25f);
        settings.setLastUpdateCheckTime (lateTime);
        settings.setFoundUpdateOnLastCheck (true);
        settings.setCheckForUpdates (true);
        settings.setNonPlayingMode (NonPlayingMode::SILENCE);
        settings.save();
    }

    {
        // A new object has only the file to go by, so equal values show that they survived writing
        // and reading.
        GlobalSettings settings;
        EXPECT_EQ (settings.getGuiScaleFactor(), 1.25f);
        EXPECT_EQ (settings.getLastUpdateCheckTime(), lateTime);
        EXPECT_TRUE (settings.getFoundUpdateOnLastCheck());
        EXPECT_TRUE (settings.getCheckForUpdates());
        EXPECT_EQ (settings.getNonPlayingMode(), NonPlayingMode::SILENCE);
    }

    // The interval has no setter; a hand-edited file may hold any 64-bit value, and saving keeps it.
    writeSettings ("<globalSettings minSecsBeforeUpdateCheck=\"5000000000\" askedForUpdateCheckConsent=\"1\"/>");
    {
        GlobalSettings settings;
        EXPECT_EQ (settings.getMinSecsBeforeUpdateCheck(), hugeInterval);
        // Nothing is set here; the mark alone makes the destructor write at the closing brace, and
        // the XML read afterwards is that output.
        settings.markChanged();
    }

    const auto xml = readSettingsXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("minSecsBeforeUpdateCheck"), "5000000000");
    EXPECT_EQ (xml->getStringAttribute ("askedForUpdateCheckConsent"), "1");
}

//==============================================================================
// Two objects on one folder, as two plug-in instances in one host.
TEST_F (SettingsTest, AnOlderCopyDoesNotUndoAnotherInstancesValues)
{
    GlobalSettings a;
    // Both objects now hold the defaults, and b is not told when the file changes.
    GlobalSettings b; // reads the file before a writes

    a.setCheckForUpdates (true);
    a.save();

    b.setGuiScaleFactor (2.0f);
    // At this point b has changed only the scale. Saving combines that 2.0 with the
    // checkForUpdates value that a wrote, instead of putting back b's older false.
    b.save();

    EXPECT_TRUE (b.getCheckForUpdates()) << "b's copy takes the newer file value when it writes";

    GlobalSettings reader;
    EXPECT_TRUE (reader.getCheckForUpdates());
    EXPECT_EQ (reader.getGuiScaleFactor(), 2.0f);
}

TEST_F (SettingsTest, AnInstancesOwnChangesWinWhereItMadeThem)
{
    GlobalSettings a;
    GlobalSettings b;

    a.setCheckForUpdates (true);
    a.setGuiScaleFactor (1.5f);
    a.setNonPlayingMode (NonPlayingMode::PATTERN);
    a.save();

    // b sets checkForUpdates to the value it already had: still its own change, so it wins.
    b.setCheckForUpdates (false);
    // Overrides the 1.5 that a wrote. The mode is left alone, so b has no change of its own to set
    // against the file's PATTERN.
    b.setGuiScaleFactor (3.0f);
    b.save();

    GlobalSettings reader;
    EXPECT_FALSE (reader.getCheckForUpdates());
    EXPECT_EQ (reader.getGuiScaleFactor(), 3.0f);
    EXPECT_EQ (reader.getNonPlayingMode(), NonPlayingMode::PATTERN);
    // The value taken from the file during save has to reach b's lock-free copy as well.
    EXPECT_EQ (b.getNonPlayingModeLockFree(), NonPlayingMode::PATTERN);

    // Once b has written, its changes are in the file; a later write by a keeps them.
    a.setLastUpdateCheckTime (42);
    // Although a once set checkForUpdates to true and the scale to 1.5, those changes were settled
    // by its first save. Only the check time is new, so b's false and 3.0 stay in the file.
    a.save();
    reader.load();
    EXPECT_FALSE (reader.getCheckForUpdates());
    EXPECT_EQ (reader.getGuiScaleFactor(), 3.0f);
    EXPECT_EQ (reader.getLastUpdateCheckTime(), 42);
}

TEST_F (SettingsTest, DestroyingAnUntouchedProcessorKeepsAnotherInstancesValues)
{
    // Both exist before anything is changed, so the second one holds defaults that are out of date
    // when it is destroyed.
    auto first = std::make_unique<Kestrova>();
    auto second = std::make_unique<Kestrova>();

    // The first instance's settings tab, then its editor is hidden.
    first->getGlobalSettings().setCheckForUpdates (true);
    first->getGlobalSettings().setNonPlayingMode (NonPlayingMode::SILENCE);
    EXPECT_TRUE (first->getGlobalSettings().saveIfChanged());
    first.reset();

    // The second instance never changed anything but is marked changed, so it writes as it goes.
    second.reset();

    // Reads the file after both writes. Had the second processor written its whole copy, false and
    // PASSTHROUGH would show up here.
    GlobalSettings reader;
    EXPECT_TRUE (reader.getCheckForUpdates());
    EXPECT_EQ (reader.getNonPlayingMode(), NonPlayingMode::SILENCE);
}

TEST_F (SettingsTest, LoadShowsWhatAnotherInstanceWrote)
{
    GlobalSettings a;
    GlobalSettings b;

    a.setCheckForUpdates (true);
    a.setNonPlayingMode (NonPlayingMode::PATTERN);
    a.save();

    // The copy in memory stays as it was until load is called, even though the file is already
    // newer.
    EXPECT_FALSE (b.getCheckForUpdates());
    b.load();
    EXPECT_TRUE (b.getCheckForUpdates());
    EXPECT_EQ (b.getNonPlayingMode(), NonPlayingMode::PATTERN);
}

//==============================================================================
TEST_F (SettingsTest, LockFreeModeCopyFollowsEveryChange)
{
    GlobalSettings settings;
    GlobalSettings other;

    // The steps run in this order on shared objects and depend on it. Starting from PASSTHROUGH,
    // the mode goes PATTERN, PASSTHROUGH, NONE, SILENCE, PASSTHROUGH, PATTERN, PASSTHROUGH,
    // SILENCE, so neighbouring steps differ. A new step has to keep that up, or the inequality
    // check in the loop fails.
    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "setter", [&] { settings.setNonPlayingMode (NonPlayingMode::PATTERN); } },
        { "reset", [&] { settings.resetToDefaults(); } },
        { "setter to NONE", [&] { settings.setNonPlayingMode (NonPlayingMode::NONE); } },
        { "loadFromValueTree", [&]
          {
              juce::ValueTree tree (GlobalSettings::treeType);
              tree.setProperty (GlobalSettings::nonPlayingModeId, "SILENCE", nullptr);
              settings.loadFromValueTree (tree);
          } },
        { "loadFromValueTree of the wrong type", [&] { settings.loadFromValueTree (juce::ValueTree ("other")); } },
        { "load of a file", [&]
          {
              writeSettings ("<globalSettings nonPlayingMode=\"PATTERN\"/>");
              settings.load();
          } },
        { "load of a missing file", [&]
          {
              // Loading without a file returns the mode to its default instead of keeping the
              // PATTERN loaded before.
              settingsFile().deleteFile();
              settings.load();
          } },
        { "save taking another instance's value", [&]
          {
              other.setNonPlayingMode (NonPlayingMode::SILENCE);
              other.save();
              // Changes something other than the mode, so the save that follows has a change of
              // its own to write while it takes SILENCE from the file.
              settings.setGuiScaleFactor (2.0f);
              settings.save();
          } },
    };

    // Read before the first step, so that step too is held to changing the mode.
    auto previous = settings.getNonPlayingMode();
    for (const auto& [what, step] : steps)
    {
        SCOPED_TRACE (what);
        step();
        const auto mode = settings.getNonPlayingMode();
        EXPECT_EQ (settings.getNonPlayingModeLockFree(), mode);
        EXPECT_NE (mode, previous) << "each step changes the mode, so a stale copy shows";
        previous = mode;
    }
}

TEST_F (SettingsTest, ProcessorUsesTheGlobalModeUnlessOverridden)
{
    Kestrova processor;
    processor.getGlobalSettings().setNonPlayingMode (NonPlayingMode::PATTERN);
    EXPECT_EQ (processor.getEffectiveNonPlayingMode(), NonPlayingMode::PATTERN);

    // The override wins while the global mode is still PATTERN.
    processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
    EXPECT_EQ (processor.getEffectiveNonPlayingMode(), NonPlayingMode::SILENCE);

    // As an override, NONE means that there is none, so the global mode counts again. Resetting
    // the global settings makes that mode PASSTHROUGH, which differs from both the earlier
    // override and the earlier global value, so a leftover of either would be noticed.
    processor.setNonPlayingModeOverride (NonPlayingMode::NONE);
    processor.getGlobalSettings().resetToDefaults();
    EXPECT_EQ (processor.getEffectiveNonPlayingMode(), NonPlayingMode::PASSTHROUGH);
}
