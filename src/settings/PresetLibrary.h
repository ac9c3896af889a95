#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The pattern presets the editor offers: the user's own folder and the read-only folder of
// factory presets that the Debian package installs. A name in both is the user's copy.
class PresetLibrary
{
public:
    static constexpr const char* defaultSystemFolder = "/usr/share/kestrova/presets";
    static constexpr const char* fileExtension = ".kvpreset";

    struct Preset
    {
        juce::String name; // the file name without its extension
        juce::File file;
        bool isFactory = false;
    };

    explicit PresetLibrary (const juce::File& userFolder,
                            const juce::File& systemFolder = juce::File (defaultSystemFolder));

    // The user's presets by name, then the factory presets whose names the user has not taken.
    // A folder that does not exist or cannot be read adds nothing.
    std::vector<Preset> listPresets() const;

    // True for a file that lies in the factory folder: it is never written.
    bool isInSystemFolder (const juce::File& file) const;

    const juce::File& getUserFolder() const noexcept { return userFolder; }
    const juce::File& getSystemFolder() const noexcept { return systemFolder; }

private:
    const juce::File userFolder;
    const juce::File systemFolder;
};
