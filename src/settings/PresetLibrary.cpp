/*
 * Lists the presets of two folders, the user's first and then the factory ones whose names the
 * user has not taken. The folders are read anew on each call, so the list follows changes on disk.
 */
#include "PresetLibrary.h"

#include <algorithm>

namespace
{
std::vector<PresetLibrary::Preset> presetsIn (const juce::File& folder, bool isFactory)
{
    std::vector<PresetLibrary::Preset> presets;

    if (! folder.isDirectory())
        return presets;

    // The false keeps the search out of subfolders.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                                   juce::String ("*") + PresetLibrary::fileExtension))
        presets.push_back ({ file.getFileNameWithoutExtension(), file, isFactory });

    // The order a person expects in a menu: "Alberti" next to "alberti", "gate" before "Up".
    std::sort (presets.begin(), presets.end(), [] (const auto& a, const auto& b)
               {
                   // compareNatural ignores case and orders numbers by value, so "Arp 2" comes
                   // before "Arp 10". Names it finds equal, such as "Up" and "up", are settled by
                   // the plain comparison to keep the order fixed.
                   const auto order = a.name.compareNatural (b.name);
                   return order != 0 ? order < 0 : a.name < b.name;
               });
    return presets;
}
} // namespace

PresetLibrary::PresetLibrary (const juce::File& user, const juce::File& system)
    : userFolder (user),
      systemFolder (system)
{
}

std::vector<PresetLibrary::Preset> PresetLibrary::listPresets() const
{
    auto presets = presetsIn (userFolder, false);
    const auto numUserPresets = presets.size();

    for (auto& factory : presetsIn (systemFolder, true))
    {
        // Taken anew for each factory preset, because push_back may move the storage and
        // invalidate iterators. Stopping at the user's presets keeps factory ones from being
        // compared with each other.
        const auto end = presets.begin() + static_cast<std::ptrdiff_t> (numUserPresets);
        const auto taken = std::any_of (presets.begin(), end, [&] (const auto& own) { return own.name == factory.name; });

        if (! taken)
            presets.push_back (std::move (factory));
    }

    return presets;
}

bool PresetLibrary::isInSystemFolder (const juce::File& file) const
{
    // True at any depth below the folder, but not for the folder itself.
    return file.isAChildOf (systemFolder);
}
