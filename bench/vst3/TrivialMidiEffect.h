#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A MIDI effect that passes its input on and does nothing else, with Kestrova's buses: what the
// VST3 wrapper and the host cost a block, to set Kestrova's own cost against.
class TrivialMidiEffect : public juce::AudioProcessor
{
public:
    TrivialMidiEffect()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::mono(), true)
                              .withOutput ("Output", juce::AudioChannelSet::mono(), true))
    {
    }

    void prepareToPlay (double, int) override { }
    void releaseResources() override { }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override { }
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override { }

    void getStateInformation (juce::MemoryBlock&) override { }
    void setStateInformation (const void*, int) override { }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrivialMidiEffect)
};
