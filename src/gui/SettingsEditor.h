#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Kestrova;

// The "Global settings" tab: the per-user settings that every instance reads from the settings
// file. Each control writes this instance's copy at once; the file is written when the window
// closes.
class SettingsEditor : public juce::Component
{
public:
    explicit SettingsEditor (Kestrova& processor);

    void visibilityChanged() override;
    void resized() override;

private:
    void refreshAndLayout();

    juce::ToggleButton updateCheckToggle;
    juce::Slider guiScaleSlider;
    juce::Label guiScaleLabel;
    juce::ComboBox nonPlayingModeBox;
    juce::Label nonPlayingModeLabel;

    Kestrova& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsEditor)
};
