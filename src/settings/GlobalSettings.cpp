/*
 * Keeps the per-user settings in memory and exchanges them with the settings file as a ValueTree
 * in XML. The constructor loads the file, setters change the values and note what they changed,
 * and the destructor saves if anything was marked. A save first reads the file again and merges,
 * so instances that share the file keep each other's changes. The mutex is recursive because the
 * locked methods call one another, as load does with resetToDefaults and setValues.
 */
#include "GlobalSettings.h"

#include "StrictXml.h"

#include <cmath>

namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

juce::File applicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kestrova");
}
} // namespace

// The file and the presets folder are built from settingsDir, so settingsDir has to stay declared
// before them in the class: members are initialised in that order.
GlobalSettings::GlobalSettings()
    : settingsDir (applicationDataFolder()),
      settingsFile (settingsDir.getChildFile ("settings.xml")),
      presetsDir (settingsDir.getChildFile ("presets"))
{
    if (! settingsDir.isDirectory())
        settingsDir.createDirectory();

    if (! presetsDir.isDirectory())
        presetsDir.createDirectory();

    load();
}

GlobalSettings::~GlobalSettings()
{
    saveIfChanged();
}

// An unreadable file and text that does not parse both give an invalid tree, so callers have to
// check isValid before they use the result.
juce::ValueTree GlobalSettings::readSettingsTree (const juce::File& file)
{
    juce::String text;
    if (! StrictXml::readTextFile (file, text))
        return {};

    if (auto xml = StrictXml::parse (text))
        return juce::ValueTree::fromXml (*xml);

    return {};
}

// Starts from the defaults and overwrites only what the tree holds, so a file that lacks a
// property still gives a full set of values.
GlobalSettings::Values GlobalSettings::valuesFromTree (const juce::ValueTree& tree)
{
    Values v;

    if (tree.hasProperty (askedForUpdateCheckConsentId))
        v.askedForUpdateCheckConsent = static_cast<bool> (tree[askedForUpdateCheckConsentId]);
    if (tree.hasProperty (checkForUpdatesId))
        v.checkForUpdates = static_cast<bool> (tree[checkForUpdatesId]);
    if (tree.hasProperty (foundUpdateOnLastCheckId))
        v.foundUpdateOnLastCheck = static_cast<bool> (tree[foundUpdateOnLastCheckId]);
    if (tree.hasProperty (minSecsBeforeUpdateCheckId))
        v.minSecsBeforeUpdateCheck = static_cast<juce::int64> (tree[minSecsBeforeUpdateCheckId]);
    if (tree.hasProperty (lastUpdateCheckTimeId))
        v.lastUpdateCheckTime = static_cast<juce::int64> (tree[lastUpdateCheckTimeId]);
    if (tree.hasProperty (guiScaleFactorId))
    {
        // Kestrova only ever writes 1 to 3; a hand-edited file must not make the editor unusable.
        const auto scale = static_cast<double> (tree[guiScaleFactorId]);
        // A stored 5 becomes 3 and 0.2 becomes 1. NaN would pass through jlimit, as its
        // comparisons are all false, so a value that is not finite falls back to 1.
        v.guiScaleFactor = std::isfinite (scale) ? static_cast<float> (juce::jlimit (1.0, 3.0, scale)) : 1.0f;
    }
    // Text that names no mode becomes NONE here, not the default PASSTHROUGH.
    if (tree.hasProperty (nonPlayingModeId))
        v.nonPlayingMode = nonPlayingModeFromString (tree[nonPlayingModeId].toString());

    return v;
}

// Replaces all values at once and updates the atomic copy with them, so the audio thread does not
// go on reading the mode of the former set.
void GlobalSettings::setValues (const Values& newValues)
{
    const Lock l (lock);
    values = newValues;
    nonPlayingModeCopy.store (values.nonPlayingMode);
}

void GlobalSettings::load()
{
    const Lock l (lock);
    // The values are about to come from the file, so none of them counts as this instance's own
    // change any longer.
    localChanges = 0;

    if (! settingsFile.existsAsFile())
    {
        resetToDefaults();
        return;
    }

    loadFromValueTree (readSettingsTree (settingsFile));
}

void GlobalSettings::loadFromValueTree (const juce::ValueTree& tree)
{
    const Lock l (lock);
    // Resetting first means a rejected tree leaves the defaults, not a mix with the values held
    // before.
    resetToDefaults();

    if (! tree.isValid() || ! tree.hasType (treeType))
    {
        juce::Logger::writeToLog (invalidSettingsMessage);
        return;
    }

    setValues (valuesFromTree (tree));
}

// Merges with the file, then writes the result. If the write fails the change flags stay set, so
// the next save still puts this instance's values over the file's.
void GlobalSettings::save()
{
    const Lock l (lock);

    // Another instance may have written the file since this one read it: keep its values
    // except those this instance changed itself.
    if (settingsFile.existsAsFile())
    {
        const auto onDiskTree = readSettingsTree (settingsFile);
        if (onDiskTree.isValid() && onDiskTree.hasType (treeType))
        {
            // If this instance set the scale to 2 and another wrote checkForUpdates as true, the
            // result holds both. The consent and the minimum interval have no flag, so the file's
            // values win for them.
            auto merged = valuesFromTree (onDiskTree);
            if (localChanges & checkForUpdatesChanged)
                merged.checkForUpdates = values.checkForUpdates;
            if (localChanges & foundUpdateOnLastCheckChanged)
                merged.foundUpdateOnLastCheck = values.foundUpdateOnLastCheck;
            if (localChanges & lastUpdateCheckTimeChanged)
                merged.lastUpdateCheckTime = values.lastUpdateCheckTime;
            if (localChanges & guiScaleFactorChanged)
                merged.guiScaleFactor = values.guiScaleFactor;
            if (localChanges & nonPlayingModeChanged)
                merged.nonPlayingMode = values.nonPlayingMode;
            // The merged set also becomes this instance's own, so values another instance wrote
            // take effect here from now on.
            setValues (merged);
        }
    }

    // Written whole through a temporary file that replaces the old one, so a crash or a full
    // disk mid-write keeps the previous file.
    if (StrictXml::writeTextFile (settingsFile, toValueTree().toXmlString()))
        localChanges = 0;
}

// Returns true when a save was attempted, which does not tell whether the file could be written.
bool GlobalSettings::saveIfChanged()
{
    const Lock l (lock);
    if (! changed)
        return false;

    save();
    return true;
}

void GlobalSettings::resetToDefaults()
{
    setValues (Values {});
}

// The casts pick one var type for each number, as std::int64_t and juce::int64 can be different
// types. The mode is stored as text, the form valuesFromTree reads back.
juce::ValueTree GlobalSettings::toValueTree() const
{
    const Lock l (lock);
    juce::ValueTree tree (treeType);
    tree.setProperty (askedForUpdateCheckConsentId, values.askedForUpdateCheckConsent, nullptr);
    tree.setProperty (checkForUpdatesId, values.checkForUpdates, nullptr);
    tree.setProperty (foundUpdateOnLastCheckId, values.foundUpdateOnLastCheck, nullptr);
    tree.setProperty (minSecsBeforeUpdateCheckId, static_cast<juce::int64> (values.minSecsBeforeUpdateCheck), nullptr);
    tree.setProperty (lastUpdateCheckTimeId, static_cast<juce::int64> (values.lastUpdateCheckTime), nullptr);
    tree.setProperty (guiScaleFactorId, static_cast<double> (values.guiScaleFactor), nullptr);
    tree.setProperty (nonPlayingModeId, nonPlayingModeToString (values.nonPlayingMode), nullptr);
    return tree;
}

// Makes the next saveIfChanged write without claiming any value as changed here, so the merge
// still prefers the file's values.
void GlobalSettings::markChanged()
{
    const Lock l (lock);
    changed = true;
}

bool GlobalSettings::getCheckForUpdates() const
{
    const Lock l (lock);
    return values.checkForUpdates;
}

bool GlobalSettings::getFoundUpdateOnLastCheck() const
{
    const Lock l (lock);
    return values.foundUpdateOnLastCheck;
}

std::int64_t GlobalSettings::getMinSecsBeforeUpdateCheck() const
{
    const Lock l (lock);
    return values.minSecsBeforeUpdateCheck;
}

std::int64_t GlobalSettings::getLastUpdateCheckTime() const
{
    const Lock l (lock);
    return values.lastUpdateCheckTime;
}

float GlobalSettings::getGuiScaleFactor() const
{
    const Lock l (lock);
    return values.guiScaleFactor;
}

// Can wait while a load or save holds the lock during file access; the audio thread uses
// getNonPlayingModeLockFree instead.
NonPlayingMode GlobalSettings::getNonPlayingMode() const
{
    const Lock l (lock);
    return values.nonPlayingMode;
}

// Like the other setters it marks two things: the flag makes the merge in save keep this value
// over the file's, and changed makes saveIfChanged write at all.
void GlobalSettings::setCheckForUpdates (bool value)
{
    const Lock l (lock);
    values.checkForUpdates = value;
    localChanges |= checkForUpdatesChanged;
    changed = true;
}

void GlobalSettings::setFoundUpdateOnLastCheck (bool value)
{
    const Lock l (lock);
    values.foundUpdateOnLastCheck = value;
    localChanges |= foundUpdateOnLastCheckChanged;
    changed = true;
}

void GlobalSettings::setLastUpdateCheckTime (std::int64_t value)
{
    const Lock l (lock);
    values.lastUpdateCheckTime = value;
    localChanges |= lastUpdateCheckTimeChanged;
    changed = true;
}

// Stored as given; the range of 1 to 3 is applied when the value is read from a tree.
void GlobalSettings::setGuiScaleFactor (float value)
{
    const Lock l (lock);
    values.guiScaleFactor = value;
    localChanges |= guiScaleFactorChanged;
    changed = true;
}

void GlobalSettings::setNonPlayingMode (NonPlayingMode value)
{
    const Lock l (lock);
    values.nonPlayingMode = value;
    // Stored under the same lock as the value itself, so the two cannot be left different by
    // another setter or a load.
    nonPlayingModeCopy.store (value);
    localChanges |= nonPlayingModeChanged;
    changed = true;
}
