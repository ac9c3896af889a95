#include "BehaviourSettingsEditor.h"

#include "engine/Kestrova.h"

namespace
{
const juce::String nonPlayingModeTooltip { "Affects how the plugin behaves when the host is not playing." };

void setUpChannelSlider (juce::Slider& slider, double minimum)
{
    slider.setSliderStyle (juce::Slider::IncDecButtons);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 32, 24);
    slider.setRange (minimum, 16.0, 1.0);
}
} // namespace

BehaviourSettingsEditor::BehaviourSettingsEditor (Kestrova& p)
    : processor (p)
{
    setUpChannelSlider (inputChannelSlider, 0.0);
    inputChannelSlider.textFromValueFunction = [] (double value) {
        const auto channel = static_cast<int> (value);
        return channel == 0 ? juce::String ("Any") : juce::String (channel);
    };
    inputChannelSlider.onValueChange = [this] { processor.setInputMidiChannel (static_cast<int> (inputChannelSlider.getValue())); };
    inputChannelLabel.setText ("MIDI Input Channel", juce::dontSendNotification);

    setUpChannelSlider (outputChannelSlider, 1.0);
    outputChannelSlider.onValueChange = [this] { processor.setOutputMidiChannel (static_cast<int> (outputChannelSlider.getValue())); };
    outputChannelLabel.setText ("MIDI Output Channel", juce::dontSendNotification);

    octavesToggle.setButtonText ("Octave transposition");
    octavesToggle.setTooltip ("Enables transposition by octaves when hitting notes that are out of bounds");
    octavesToggle.onClick = [this] { processor.setOctaves (octavesToggle.getToggleState()); };

    velocityToggle.setButtonText ("Use input note velocity");
    velocityToggle.setTooltip ("Enables using the velocity of input notes to calculate output velocity.");
    velocityToggle.onClick = [this] { processor.setUsingInputVelocity (velocityToggle.getToggleState()); };

    nonPlayingModeBox.addItem ("Default (Global)", static_cast<int> (NonPlayingMode::NONE));
    nonPlayingModeBox.addItem ("Silence", static_cast<int> (NonPlayingMode::SILENCE));
    nonPlayingModeBox.addItem ("Passthrough", static_cast<int> (NonPlayingMode::PASSTHROUGH));
    nonPlayingModeBox.addItem ("Pattern", static_cast<int> (NonPlayingMode::PATTERN));
    nonPlayingModeBox.setEditableText (false);
    nonPlayingModeBox.setTooltip (nonPlayingModeTooltip);
    nonPlayingModeBox.onChange = [this] {
        // No selection (id 0) is not a mode; storing it would leave the instance in none.
        if (const auto id = nonPlayingModeBox.getSelectedId(); id != 0)
            processor.setNonPlayingModeOverride (static_cast<NonPlayingMode> (id));
    };

    nonPlayingModeLabel.setText ("Non-playing mode", juce::dontSendNotification);
    nonPlayingModeLabel.setTooltip (nonPlayingModeTooltip);

    for (auto* child : std::initializer_list<juce::Component*> { &inputChannelLabel, &inputChannelSlider,
                                                                  &outputChannelLabel, &outputChannelSlider,
                                                                  &octavesToggle, &velocityToggle,
                                                                  &nonPlayingModeBox, &nonPlayingModeLabel })
        addAndMakeVisible (child);
}

void BehaviourSettingsEditor::visibilityChanged()
{
    refreshAndLayout();
}

void BehaviourSettingsEditor::resized()
{
    refreshAndLayout();
}

void BehaviourSettingsEditor::refreshAndLayout()
{
    if (! isVisible())
        return;

    // Values may have changed elsewhere meanwhile: restored state, host automation.
    inputChannelSlider.setValue (processor.getInputMidiChannel(), juce::dontSendNotification);
    outputChannelSlider.setValue (processor.getOutputMidiChannel(), juce::dontSendNotification);
    octavesToggle.setToggleState (processor.getOctaves(), juce::dontSendNotification);
    velocityToggle.setToggleState (processor.getUsingInputVelocity(), juce::dontSendNotification);
    nonPlayingModeBox.setSelectedId (static_cast<int> (processor.getNonPlayingModeOverride()), juce::sendNotificationAsync);

    auto area = getLocalBounds().reduced (8);

    inputChannelSlider.updateText();
    auto row = area.removeFromTop (24);
    inputChannelSlider.setBounds (row.removeFromLeft (96));
    inputChannelLabel.setBounds (row);

    area.removeFromTop (4);

    outputChannelSlider.updateText();
    row = area.removeFromTop (24);
    outputChannelSlider.setBounds (row.removeFromLeft (96));
    outputChannelLabel.setBounds (row);

    area.removeFromTop (8);

    octavesToggle.setBounds (area.removeFromTop (24));
    velocityToggle.setBounds (area.removeFromTop (24));

    area.removeFromTop (4);

    row = area.removeFromTop (24);
    nonPlayingModeBox.setBounds (row.removeFromLeft (128));
    nonPlayingModeLabel.setBounds (row);
}
