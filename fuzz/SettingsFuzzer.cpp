// Feeds arbitrary contents of settings.xml to GlobalSettings::load, as when the file was edited
// by hand or cut short. Invariants: every value is its default unless the file is one complete
// "globalSettings" document that sets it; the lock-free copy of the non-playing mode agrees;
// what a save writes is a complete document that loads back to the same values.
#include "FuzzSupport.h"

#include "settings/GlobalSettings.h"
#include "settings/StrictXml.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstring>

namespace
{
struct Fixture
{
    fuzz::ScratchHome home;
    fuzz::SilentLogger logger;
    GlobalSettings settings;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

struct Snapshot
{
    bool checkForUpdates = false;
    bool foundUpdateOnLastCheck = false;
    std::int64_t minSecsBeforeUpdateCheck = 86400;
    std::int64_t lastUpdateCheckTime = 0;
    float guiScaleFactor = 1.0f;
    NonPlayingMode nonPlayingMode = NonPlayingMode::PASSTHROUGH;

    bool operator== (const Snapshot& other) const
    {
        // Bit patterns, so that a NaN read from the file compares equal to itself.
        return checkForUpdates == other.checkForUpdates && foundUpdateOnLastCheck == other.foundUpdateOnLastCheck
               && minSecsBeforeUpdateCheck == other.minSecsBeforeUpdateCheck
               && lastUpdateCheckTime == other.lastUpdateCheckTime
               && std::memcmp (&guiScaleFactor, &other.guiScaleFactor, sizeof (float)) == 0
               && nonPlayingMode == other.nonPlayingMode;
    }
};

Snapshot snapshotOf (const GlobalSettings& settings)
{
    return { settings.getCheckForUpdates(), settings.getFoundUpdateOnLastCheck(), settings.getMinSecsBeforeUpdateCheck(),
             settings.getLastUpdateCheckTime(), settings.getGuiScaleFactor(), settings.getNonPlayingMode() };
}

juce::ValueTree documentIn (const juce::File& file)
{
    juce::String text;
    if (! StrictXml::readTextFile (file, text))
        return {};

    const auto xml = StrictXml::parse (text);
    if (xml == nullptr)
        return {};

    const auto tree = juce::ValueTree::fromXml (*xml);
    return tree.hasType (GlobalSettings::treeType) ? tree : juce::ValueTree();
}

// The values a file stands for: each attribute it has, read with the variant's conversions, and
// the default for each one it lacks.
Snapshot expectedFrom (const juce::ValueTree& tree)
{
    Snapshot expected;
    if (! tree.isValid())
        return expected;

    if (tree.hasProperty (GlobalSettings::checkForUpdatesId))
        expected.checkForUpdates = static_cast<bool> (tree[GlobalSettings::checkForUpdatesId]);
    if (tree.hasProperty (GlobalSettings::foundUpdateOnLastCheckId))
        expected.foundUpdateOnLastCheck = static_cast<bool> (tree[GlobalSettings::foundUpdateOnLastCheckId]);
    if (tree.hasProperty (GlobalSettings::minSecsBeforeUpdateCheckId))
        expected.minSecsBeforeUpdateCheck = static_cast<juce::int64> (tree[GlobalSettings::minSecsBeforeUpdateCheckId]);
    if (tree.hasProperty (GlobalSettings::lastUpdateCheckTimeId))
        expected.lastUpdateCheckTime = static_cast<juce::int64> (tree[GlobalSettings::lastUpdateCheckTimeId]);
    if (tree.hasProperty (GlobalSettings::guiScaleFactorId))
    {
        // The scale is kept within what the editor offers; text that is no number reads as 0.
        const auto scale = static_cast<double> (tree[GlobalSettings::guiScaleFactorId]);
        expected.guiScaleFactor = std::isfinite (scale) ? static_cast<float> (juce::jlimit (1.0, 3.0, scale)) : 1.0f;
    }
    if (tree.hasProperty (GlobalSettings::nonPlayingModeId))
        expected.nonPlayingMode = nonPlayingModeFromString (tree[GlobalSettings::nonPlayingModeId].toString());

    return expected;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fixture();
    const auto file = f.settings.getSettingsFile();

    fuzz::writeInputFile (file, data, size);

    f.settings.load();

    const auto loaded = snapshotOf (f.settings);
    KESTROVA_FUZZ_CHECK (loaded == expectedFrom (documentIn (file)));
    KESTROVA_FUZZ_CHECK (f.settings.getNonPlayingModeLockFree() == loaded.nonPlayingMode);

    f.settings.save();
    KESTROVA_FUZZ_CHECK (documentIn (file).isValid());

    f.settings.load();
    KESTROVA_FUZZ_CHECK (snapshotOf (f.settings) == loaded);
    return 0;
}
