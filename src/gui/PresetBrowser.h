#pragma once

#include "engine/Pattern.h"
#include "settings/PresetLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class Kestrova;

// The toolbar's list of presets by name, with previous and next buttons. It shows the name of
// the preset loaded last and marks it with a trailing " *" once the pattern differs from it.
class PresetBrowser : public juce::Component
{
public:
    static constexpr const char* editedMark = " *";

    PresetBrowser (Kestrova& processor, const PresetLibrary& library);

    // Asked to load a preset the user chose; the owner loads it and reports back with
    // presetLoaded.
    std::function<void (const juce::File&)> onPresetChosen;

    // Lists the folders anew, keeping the loaded name.
    void refresh();

    // The pattern as the instance holds it now was loaded (or saved) under this name.
    void presetLoaded (const juce::String& name);

    // Compares the pattern with the one loaded; call after each change of the pattern.
    void updateEditedMark();

    // Chooses the entry at index of the list (wrapping past either end), as a pick in the list.
    void choose (int index);
    void previous();
    void next();

    const std::vector<PresetLibrary::Preset>& getPresets() const noexcept { return presets; }
    juce::String getLoadedName() const { return loadedName; }
    bool isEdited() const noexcept { return edited; }
    juce::String getShownText() const { return list.getText(); }

    juce::ComboBox& getList() noexcept { return list; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }

    void resized() override;

private:
    int indexOfLoaded() const;
    void showLoaded();

    Kestrova& processor;
    const PresetLibrary& library;
    std::vector<PresetLibrary::Preset> presets;

    juce::String loadedName;
    std::optional<juce::ValueTree> loadedPattern;
    bool edited = false;

    juce::TextButton previousButton;
    juce::ComboBox list;
    juce::TextButton nextButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
