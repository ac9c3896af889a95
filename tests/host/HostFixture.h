#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace kestrova::host
{
// A transport that the test moves by hand, as a host's play head would.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void moveTo (juce::int64 samplePosition, bool playing, double bpm, double sampleRate)
    {
        position = {};
        position.setTimeInSamples (samplePosition);
        position.setTimeInSeconds (static_cast<double> (samplePosition) / sampleRate);
        position.setBpm (bpm);
        position.setTimeSignature (TimeSignature { 4, 4 });
        position.setPpqPosition (static_cast<double> (samplePosition) / sampleRate * bpm / 60.0);
        position.setIsPlaying (playing);
    }

    PositionInfo position;
};

// One MIDI message as the host received it from the plug-in.
struct MidiEvent
{
    int block = 0;
    int sample = 0;
    std::vector<juce::uint8> bytes;

    bool operator== (const MidiEvent& other) const
    {
        return block == other.block && sample == other.sample && bytes == other.bytes;
    }
};

inline MidiEvent makeEvent (int block, int sample, const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    return { block, sample, std::vector<juce::uint8> (data, data + message.getRawDataSize()) };
}

inline std::ostream& operator<< (std::ostream& os, const MidiEvent& event)
{
    os << "{block " << event.block << ", sample " << event.sample << ",";
    for (const auto byte : event.bytes)
        os << ' ' << juce::String::toHexString (static_cast<int> (byte)).paddedLeft ('0', 2);
    return os << '}';
}

inline juce::File kestrovaBundle()
{
    return juce::File (KESTROVA_VST3_BUNDLE);
}

// The built Kestrova.vst3, loaded and prepared through JUCE's VST3 hosting on the message thread.
class HostedKestrova
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    static constexpr double bpm = 120.0;

    HostedKestrova()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, kestrovaBundle().getFullPathName());

        if (types.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in type in " << kestrovaBundle().getFullPathName()
                          << ", found " << types.size();
            return;
        }

        description = *types.getFirst();

        juce::String error;
        instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

        if (instance == nullptr)
        {
            ADD_FAILURE() << "could not instantiate the plug-in: " << error;
            return;
        }

        instance->setPlayHead (&playHead);
        instance->prepareToPlay (sampleRate, blockSize);
    }

    ~HostedKestrova()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    bool isLoaded() const noexcept { return instance != nullptr; }
    juce::AudioPluginInstance& plugin() { return *instance; }

    int numBufferChannels() const
    {
        return juce::jmax (1, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    }

    // Runs one block with the transport at the current position; a playing transport then moves on
    // by one block. The audio buffer, if given, is processed in place.
    std::vector<MidiEvent> processBlock (bool playing, const juce::MidiBuffer& input = {},
                                         juce::AudioBuffer<float>* audio = nullptr)
    {
        juce::AudioBuffer<float> silence (numBufferChannels(), blockSize);
        silence.clear();
        auto& buffer = audio != nullptr ? *audio : silence;

        playHead.moveTo (transportSample, playing, bpm, sampleRate);

        juce::MidiBuffer midi (input);
        instance->processBlock (buffer, midi);

        std::vector<MidiEvent> output;
        for (const auto metadata : midi)
            output.push_back (makeEvent (blockIndex, metadata.samplePosition, metadata.getMessage()));

        ++blockIndex;
        if (playing)
            transportSample += buffer.getNumSamples();

        return output;
    }

    // Hands the plug-in a state block of its own format, framed as JUCE's VST3 host frames the
    // component state that it stores in a project.
    void restorePluginState (const juce::MemoryBlock& pluginBytes)
    {
        juce::XmlElement hostState ("VST3PluginState");
        hostState.createNewChildElement ("IComponent")->addTextElement (pluginBytes.toBase64Encoding());

        juce::MemoryBlock framed;
        juce::AudioProcessor::copyXmlToBinary (hostState, framed);
        instance->setStateInformation (framed.getData(), static_cast<int> (framed.getSize()));
    }

    juce::AudioProcessorParameter* findParameter (const juce::String& id)
    {
        for (auto* parameter : instance->getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (hosted->getParameterID() == id)
                    return parameter;

        return nullptr;
    }

    TestPlayHead playHead;
    juce::PluginDescription description;

private:
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::int64 transportSample = 0;
    int blockIndex = 0;
};

// JUCE's VST3 client hands the host a numeric id per parameter, derived from the parameter's text
// id; this is what a JUCE host shows as the parameter id.
inline juce::String vst3ParameterId (const juce::String& parameterId)
{
    auto hash = static_cast<juce::uint32> (parameterId.hashCode());
    hash &= 0x7fffffffu; // the client keeps ids non-negative
    return juce::String (hash);
}

// The plug-in's own state, out of the frame a VST3 host saves it in; none when it cannot be read.
inline std::unique_ptr<juce::XmlElement> savedPluginState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto framed = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());
    if (framed == nullptr || framed->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock component;
    component.fromBase64Encoding (framed->getChildByName ("IComponent")->getAllSubText());
    return juce::parseXML (component.toString());
}

// The state block of an instance playing a factory preset, written as the plug-in writes it.
inline juce::MemoryBlock stateWithPreset (const juce::String& presetName, bool octaves, int outputChannel)
{
    const auto preset = juce::parseXML (juce::File (KESTROVA_PRESETS_DIR).getChildFile (presetName));
    EXPECT_NE (preset, nullptr) << presetName;

    juce::XmlElement root ("kestrovaPlugin");
    if (preset != nullptr)
        root.addChildElement (new juce::XmlElement (*preset));

    root.setAttribute ("octaves", octaves ? "1" : "0");
    root.setAttribute ("outputMidiChannel", outputChannel);
    root.setAttribute ("nonPlayingModeOverride", "SILENCE");

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (root.toString());
    }
    return block;
}

class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<HostedKestrova>();
        ASSERT_TRUE (host->isLoaded());
    }

    void TearDown() override { host.reset(); }

    std::unique_ptr<HostedKestrova> host;
};
} // namespace kestrova::host
