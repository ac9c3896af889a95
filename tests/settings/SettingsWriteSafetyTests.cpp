// Writing settings.xml (and preset files) must never leave a half-written file behind: not for a
// reader that looks while a save runs, not when the write fails part-way, and not when the
// process dies in the middle of a save.
#include "engine/Pattern.h"
#include "settings/GlobalSettings.h"
#include "settings/StrictXml.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Saves go to an application-data folder of this test's own, so tests that run at the same
// time never see these files. JUCE on Linux finds that folder as "~/.config", so HOME moves.
class SettingsWriteSafety : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* previous = std::getenv ("HOME"))
            savedHome = previous;

        home = juce::File::createTempFile ("kestrova-write-safety");
        ASSERT_TRUE (home.createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (savedHome.has_value())
            ::setenv ("HOME", savedHome->c_str(), 1);
        else
            ::unsetenv ("HOME");

        home.deleteRecursively();
    }

    juce::File settingsFolder() const
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kestrova");
    }

    // Files in the settings folder, hidden ones included, other than settings.xml, the presets
    // folder and the expected names: leftovers of a write.
    juce::StringArray strayFiles (const juce::StringArray& expected = {}) const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (settingsFolder(), false, "*", juce::File::findFilesAndDirectories))
        {
            const auto name = entry.getFile().getFileName();
            if (name != "settings.xml" && name != "presets" && ! expected.contains (name))
                names.add (name);
        }
        return names;
    }

    // Runs the function in a child process and returns its exit status (-1 when it did not exit).
    template <typename Function>
    static int inChildProcess (Function&& function)
    {
        const auto pid = ::fork();
        if (pid == 0)
        {
            ::_exit (function());
        }

        int status = 0;
        ::waitpid (pid, &status, 0);
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    juce::File home;
    std::optional<std::string> savedHome;
};

// The update-check time of the file when it is one complete settings document with every value,
// else nothing.
std::optional<juce::int64> completeSettingsTime (const juce::File& file)
{
    juce::String text;
    if (! StrictXml::readTextFile (file, text))
        return std::nullopt;

    const auto xml = StrictXml::parse (text);
    if (xml == nullptr || ! xml->hasTagName (GlobalSettings::treeType.toString()))
        return std::nullopt;

    for (const auto& id : { GlobalSettings::askedForUpdateCheckConsentId, GlobalSettings::checkForUpdatesId,
                            GlobalSettings::foundUpdateOnLastCheckId, GlobalSettings::minSecsBeforeUpdateCheckId,
                            GlobalSettings::lastUpdateCheckTimeId, GlobalSettings::guiScaleFactorId,
                            GlobalSettings::nonPlayingModeId })
        if (! xml->hasAttribute (id.toString()))
            return std::nullopt;

    return xml->getStringAttribute (GlobalSettings::lastUpdateCheckTimeId.toString()).getLargeIntValue();
}

constexpr juce::int64 firstTime = 1'700'000'000'000;

TEST_F (SettingsWriteSafety, SaveReplacesTheFileWholeInsteadOfRewritingIt)
{
    GlobalSettings settings;
    const auto file = settings.getSettingsFile();
    settings.setLastUpdateCheckTime (firstTime);
    settings.save();
    ASSERT_EQ (completeSettingsTime (file), firstTime);

    // A second name for the old file's contents: a save that rewrote the file in place would
    // change what this name shows, a save that moves a new file over it does not.
    const auto oldName = settingsFolder().getChildFile ("old-settings.xml");
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), oldName.getFullPathName().toRawUTF8()), 0);

    settings.setLastUpdateCheckTime (firstTime + 1);
    settings.save();

    EXPECT_EQ (completeSettingsTime (file), firstTime + 1);
    EXPECT_EQ (completeSettingsTime (oldName), firstTime);
    EXPECT_TRUE (strayFiles ({ "old-settings.xml" }).isEmpty()) << strayFiles ({ "old-settings.xml" }).joinIntoString (", ");
}

// A write that stops part-way, as on a full disk: the size limit lets the first bytes through.
// Each row saves something different over a complete previous file, in a child process so that
// the limit does not outlive the row.
TEST_F (SettingsWriteSafety, AWriteThatFailsPartWayKeepsThePreviousFile)
{
    GlobalSettings settings;
    settings.setLastUpdateCheckTime (firstTime);
    settings.save();

    const auto presetFile = settings.getPresetsDir().getChildFile ("previous.kvpreset");
    Pattern pattern (96);
    pattern.notes.resize (40);
    ASSERT_TRUE (pattern.saveToFile (presetFile));

    struct Row
    {
        const char* what;
        juce::File file;
        std::function<bool()> save;
    };

    const Row rows[] = {
        { "settings", settings.getSettingsFile(), [&]
          {
              settings.setLastUpdateCheckTime (firstTime + 1);
              settings.save();
              return true;
          } },
        { "preset", presetFile, [&]
          {
              Pattern longer (96);
              longer.notes.resize (80);
              return longer.saveToFile (presetFile);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::MemoryBlock before;
        ASSERT_TRUE (row.file.loadFileAsData (before));

        const auto saveResult = inChildProcess ([&]
        {
            const rlimit limit { 64, 64 };
            ::signal (SIGXFSZ, SIG_IGN);
            if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
                return 2;
            return row.save() ? 1 : 0;
        });

        juce::MemoryBlock after;
        ASSERT_TRUE (row.file.loadFileAsData (after));
        EXPECT_TRUE (after == before) << "the file was replaced by a cut-off copy of " << after.getSize() << " bytes";
        if (row.file == presetFile)
        {
            EXPECT_EQ (saveResult, 0) << "a preset save that failed must say so";
        }
    }

    // The temporary files of the failed writes are gone again.
    EXPECT_TRUE (strayFiles().isEmpty()) << strayFiles().joinIntoString (", ");
}

// A child saves over and over and reports each finished save through a pipe; the parent reads
// the file while it does and kills it at a random moment after its first save. Every read, during
// the saves and after each kill, finds a complete document that holds at least the last save the
// child reported.
TEST_F (SettingsWriteSafety, ReadersAndKillsMidSaveOnlyEverSeeACompleteFile)
{
    const auto file = [&]
    {
        GlobalSettings settings;
        settings.setLastUpdateCheckTime (firstTime);
        settings.save();
        return settings.getSettingsFile();
    }();
    ASSERT_TRUE (completeSettingsTime (file).has_value());

    juce::Random random (2024);
    juce::int64 lastSeen = firstTime;

    for (int round = 0; round < 50; ++round)
    {
        int reports[2];
        ASSERT_EQ (::pipe (reports), 0);

        const auto pid = ::fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            ::close (reports[0]);
            GlobalSettings settings;
            for (juce::int64 generation = lastSeen + 1;; ++generation)
            {
                settings.setLastUpdateCheckTime (generation);
                settings.setGuiScaleFactor (generation % 2 == 0 ? 1.25f : 2.75f);
                settings.save();
                if (::write (reports[1], &generation, sizeof (generation)) != (ssize_t) sizeof (generation))
                    ::_exit (3);
            }
        }
        ::close (reports[1]);

        // Blocks until the child has really saved once.
        juce::int64 reported = 0;
        ASSERT_EQ (::read (reports[0], &reported, sizeof (reported)), (ssize_t) sizeof (reported))
            << "the child never saved in round " << round;

        // Then reads while it goes on saving, for a random number of reads: the kill lands
        // somewhere in a later save.
        for (int reads = 1 + random.nextInt (40); --reads >= 0;)
        {
            const auto seen = completeSettingsTime (file);
            ASSERT_TRUE (seen.has_value()) << "a reader saw a half-written file in round " << round;
            EXPECT_GE (*seen, reported);
        }

        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
        ASSERT_TRUE (WIFSIGNALED (status)) << "the saving child ended on its own";

        // The last save the child finished before it died.
        for (juce::int64 next = 0; ::read (reports[0], &next, sizeof (next)) == (ssize_t) sizeof (next);)
            reported = next;
        ::close (reports[0]);

        const auto afterKill = completeSettingsTime (file);
        ASSERT_TRUE (afterKill.has_value()) << "the file is not complete after the kill in round " << round;
        EXPECT_GE (*afterKill, reported) << "a finished save was lost in round " << round;
        lastSeen = *afterKill;

        // What a kill leaves behind is a hidden temporary file that never replaced anything.
        for (const auto& entry : juce::RangedDirectoryIterator (settingsFolder(), false, ".settings_temp*"))
            entry.getFile().deleteFile();
    }
}
} // namespace
