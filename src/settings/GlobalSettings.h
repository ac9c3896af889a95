#pragma once

#include "NonPlayingMode.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <mutex>

// The per-user settings in "settings.xml". Every processor owns one; instances share the values
// only through the file. Every operation but the constructor, the destructor and getPresetsDir
// holds the lock for its whole duration.
class GlobalSettings
{
public:
    static inline const juce::Identifier treeType { "globalSettings" };
    static inline const juce::Identifier askedForUpdateCheckConsentId { "askedForUpdateCheckConsent" };
    static inline const juce::Identifier checkForUpdatesId { "checkForUpdates" };
    static inline const juce::Identifier foundUpdateOnLastCheckId { "foundUpdateOnLastCheck" };
    static inline const juce::Identifier minSecsBeforeUpdateCheckId { "minSecsBeforeUpdateCheck" };
    static inline const juce::Identifier lastUpdateCheckTimeId { "lastUpdateCheckTime" };
    static inline const juce::Identifier guiScaleFactorId { "guiScaleFactor" };
    static inline const juce::Identifier nonPlayingModeId { "nonPlayingMode" };

    static constexpr const char* invalidSettingsMessage = "Invalid settings tag! Skipping load.";

    GlobalSettings();
    ~GlobalSettings();

    void load();
    void save();
    bool saveIfChanged();
    void resetToDefaults();

    juce::ValueTree toValueTree() const;
    void loadFromValueTree (const juce::ValueTree& tree);

    void markChanged();

    bool getCheckForUpdates() const;
    bool getFoundUpdateOnLastCheck() const;
    std::int64_t getMinSecsBeforeUpdateCheck() const;
    std::int64_t getLastUpdateCheckTime() const;
    float getGuiScaleFactor() const;
    NonPlayingMode getNonPlayingMode() const;

    // For the audio thread: the same value as getNonPlayingMode, without taking the lock that the
    // message thread holds across file access.
    NonPlayingMode getNonPlayingModeLockFree() const noexcept { return nonPlayingModeCopy.load (std::memory_order_relaxed); }

    void setCheckForUpdates (bool value);
    void setFoundUpdateOnLastCheck (bool value);
    void setLastUpdateCheckTime (std::int64_t value);
    void setGuiScaleFactor (float value);
    void setNonPlayingMode (NonPlayingMode value);

    juce::File getPresetsDir() const { return presetsDir; }
    juce::File getSettingsFile() const { return settingsFile; }

private:
    struct Values
    {
        bool askedForUpdateCheckConsent = false;
        bool checkForUpdates = false;
        bool foundUpdateOnLastCheck = false;
        std::int64_t minSecsBeforeUpdateCheck = 86400;
        std::int64_t lastUpdateCheckTime = 0;
        float guiScaleFactor = 1.0f;
        NonPlayingMode nonPlayingMode = NonPlayingMode::PASSTHROUGH;
    };

    // Values this instance set since it last read the file; a save keeps the file's other values,
    // which another instance may have written meanwhile.
    enum LocalChange : unsigned
    {
        checkForUpdatesChanged = 1u << 0,
        foundUpdateOnLastCheckChanged = 1u << 1,
        lastUpdateCheckTimeChanged = 1u << 2,
        guiScaleFactorChanged = 1u << 3,
        nonPlayingModeChanged = 1u << 4
    };

    static Values valuesFromTree (const juce::ValueTree& tree);
    static juce::ValueTree readSettingsTree (const juce::File& file);
    void setValues (const Values& newValues);

    const juce::File settingsDir;
    const juce::File settingsFile;
    const juce::File presetsDir;

    bool changed = false;
    Values values;
    unsigned localChanges = 0;

    // Written under the lock by the message thread, read by the audio thread.
    std::atomic<NonPlayingMode> nonPlayingModeCopy { NonPlayingMode::PASSTHROUGH };

    mutable std::recursive_mutex lock;
};
