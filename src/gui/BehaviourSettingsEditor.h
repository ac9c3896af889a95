#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Kestrova;

// The "Behaviour" tab: this instance's MIDI channels, octave transposition, input velocity,
// non-playing mode, latch, sustain pedal, program changes, pattern switches, row order, the rows
// beyond the chord, catch and MIDI clock in and out, written straight into the processor.
class BehaviourSettingsEditor : public juce::Component
{
public:
    explicit BehaviourSettingsEditor (Kestrova& processor);

    void visibilityChanged() override;
    void resized() override;

    // Shows the processor's values again (after a state restore, say); only while visible.
    void refresh();

    // The pattern tab's toolbar has a latch box too.
    static inline const juce::String latchTooltip { "What releasing keys does. Off: the notes stop. Latch: the chord stays held until the first key after all were released starts a new one. "
                                                    "Add: each key adds its note to the held chord, and pressing a held note again takes it out. "
                                                    "Transpose: a single key moves the held chord so its lowest note becomes that key; two or more keys hold a new chord." };

    // The sustain box's items, in the order of its ids.
    static constexpr int sustainPassesThroughId = 1;
    static constexpr int sustainHoldsKeysId = 2;

    // The program change box's items, in the order of its ids; the switch box holds the
    // processor's switch points in order, from id 1.
    static constexpr int programChangePassesId = 1;
    static constexpr int programChangeSelectsId = 2;

private:
    void refreshAndLayout();
    void showScaleEnabled();
    void showPressureVelocityEnabled();
    void layout();

    Kestrova& processor;

    juce::ToggleButton octavesToggle;
    juce::ToggleButton velocityToggle;
    juce::Slider inputChannelSlider;
    juce::Label inputChannelLabel;
    juce::Slider outputChannelSlider;
    juce::Label outputChannelLabel;
    juce::ComboBox nonPlayingModeBox;
    juce::Label nonPlayingModeLabel;
    juce::ComboBox latchBox;
    juce::Label latchLabel;
    juce::ComboBox sustainBox;
    juce::Label sustainLabel;
    juce::ComboBox programChangeBox;
    juce::Label programChangeLabel;
    juce::ComboBox switchAtBox;
    juce::Label switchAtLabel;
    juce::ComboBox rowOrderBox;
    juce::Label rowOrderLabel;
    juce::ComboBox beyondBox;
    juce::ComboBox scaleRootBox;
    juce::ComboBox scaleModeBox;
    juce::Label beyondLabel;
    juce::Slider catchSlider;
    juce::Label catchLabel;
    juce::ToggleButton followClockToggle;
    juce::ToggleButton sendClockToggle;
    juce::ToggleButton mpeToggle;
    juce::ToggleButton pressureVelocityToggle;

    // The host's latch parameter drives the box, and each choice is one gesture. Declared after
    // the box, so it lets go of it first.
    std::unique_ptr<juce::ComboBoxParameterAttachment> latchAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BehaviourSettingsEditor)
};
