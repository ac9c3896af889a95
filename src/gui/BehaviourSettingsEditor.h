#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Kestrova;

// The "Behaviour" tab: this instance's MIDI channels, octave transposition, input velocity and
// non-playing mode, written straight into the processor.
class BehaviourSettingsEditor : public juce::Component
{
public:
    explicit BehaviourSettingsEditor (Kestrova& processor);

    void visibilityChanged() override;
    void resized() override;

private:
    void refreshAndLayout();

    Kestrova& processor;

    juce::ToggleButton octavesToggle;
    juce::ToggleButton velocityToggle;
    juce::Slider inputChannelSlider;
    juce::Label inputChannelLabel;
    juce::Slider outputChannelSlider;
    juce::Label outputChannelLabel;
    juce::ComboBox nonPlayingModeBox;
    juce::Label nonPlayingModeLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BehaviourSettingsEditor)
};
