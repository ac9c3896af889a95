#include "HostFixture.h"

namespace kestrova::host
{
namespace
{
const juce::String lv2Uri { KESTROVA_LV2_URI };

// The built Kestrova.lv2 through JUCE's LV2 hosting (lilv), which finds it in its first scan: the
// test main points LV2_PATH at it.
class HostedLv2Kestrova
{
public:
    HostedLv2Kestrova()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, lv2Uri);
        if (types.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in with the URI " << lv2Uri << " in LV2_PATH " << juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {})
                          << ", found " << types.size();
            return;
        }

        description = *types.getFirst();

        juce::String error;
        instance = format.createInstanceFromDescription (description, HostedKestrova::sampleRate, HostedKestrova::blockSize, error);
        if (instance == nullptr)
            ADD_FAILURE() << "could not instantiate the LV2 plug-in: " << error;
    }

    juce::LV2PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// JUCE's LV2 client keeps the plug-in's own state block, base64-encoded, in one property of the
// host's state; the host's state is lilv's Turtle text.
void restoreLv2PluginState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginBytes)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto text = hostState.toString();

    const auto key = text.indexOf ("StateString>");
    const auto open = text.indexOfChar (key, '"');
    const auto close = text.indexOfChar (open + 1, '"');
    ASSERT_TRUE (key >= 0 && open > key && close > open) << text;

    text = text.replaceSection (open + 1, close - open - 1, pluginBytes.toBase64Encoding());
    plugin.setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
}

// Keys 60, 64, 67 go down in the first block; the transport plays from ppq 0 for the given
// number of blocks and then stops.
std::vector<MidiEvent> playHeldChord (juce::AudioPluginInstance& plugin, int playingBlocks)
{
    TestPlayHead playHead;
    plugin.setPlayHead (&playHead);
    plugin.prepareToPlay (HostedKestrova::sampleRate, HostedKestrova::blockSize);

    const auto channels = juce::jmax (1, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, HostedKestrova::blockSize);
    std::vector<MidiEvent> output;

    for (int block = 0; block <= playingBlocks; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            for (const auto note : { 60, 64, 67 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)96), 0);

        playHead.moveTo (static_cast<juce::int64> (block) * HostedKestrova::blockSize, block < playingBlocks,
            HostedKestrova::bpm, HostedKestrova::sampleRate);
        buffer.clear();
        plugin.processBlock (buffer, midi);

        for (const auto metadata : midi)
            output.push_back (makeEvent (block, metadata.samplePosition, metadata.getMessage()));
    }

    plugin.releaseResources();
    plugin.setPlayHead (nullptr);
    return output;
}

TEST (Lv2Host, BundleLoadsUnderItsUriAsAMidiEffect)
{
    HostedLv2Kestrova lv2;
    ASSERT_NE (lv2.instance, nullptr);

    EXPECT_EQ (lv2.description.pluginFormatName, "LV2");
    EXPECT_EQ (lv2.description.fileOrIdentifier, lv2Uri);
    EXPECT_EQ (lv2.description.name, "Kestrova");
    EXPECT_EQ (lv2.description.manufacturerName, "The Kestrova contributors");
    EXPECT_FALSE (lv2.description.isInstrument);
    EXPECT_TRUE (lv2.instance->acceptsMidi());
    EXPECT_TRUE (lv2.instance->producesMidi());

    // An LV2 gets program changes as MIDI; its one program is not a slot.
    ASSERT_EQ (lv2.instance->getNumPrograms(), 1);
    EXPECT_EQ (lv2.instance->getProgramName (0), "Default");
}

// A bundle in ~/.lv2, which JUCE's LV2 hosting always scans, as a musician's machine has them
// installed: a plug-in and, as the LV2 core bundles do, a plug-in class. The host
// tests' JUCE must not see it, or the plug-in found under our URI could be another one, and lilv
// leaks the classes of bundles it reads twice.
TEST (Lv2Host, SeesOnlyTheBuiltBundle)
{
    const auto installed = juce::File ("~/.lv2/installed.lv2");
    ASSERT_TRUE (installed.createDirectory());
    ASSERT_TRUE (installed.getChildFile ("manifest.ttl").replaceWithText (R"(@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<urn:kestrova:test:installed> a lv2:Plugin ; lv2:binary <installed.so> .
<urn:kestrova:test:InstalledPlugin> a rdfs:Class ; rdfs:subClassOf lv2:Plugin ; rdfs:label "Installed" .
)"));

    juce::LV2PluginFormat format;
    EXPECT_EQ (format.searchPathsForPlugins ({}, false, false).joinIntoString ("\n"), lv2Uri);
}

struct Lv2Case
{
    bool octaves;
    int outputChannel;
    std::vector<int> upNotes; // the "up" preset's four steps over keys 60, 64, 67
};

TEST (Lv2Host, PlaysTheSameArpeggioAsTheVst3)
{
    const Lv2Case cases[] = { { true, 1, { 60, 64, 67, 72 } }, { false, 16, { 60, 64, 67, 60 } } };

    // A little over two passes of the one-beat loop (46.875 blocks per beat).
    constexpr int playingBlocks = 100;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.outputChannel);
        const auto state = stateWithPreset ("up.kvpreset", c.octaves, c.outputChannel);

        HostedKestrova vst3;
        ASSERT_TRUE (vst3.isLoaded());
        vst3.restorePluginState (state);
        const auto expected = playHeldChord (vst3.plugin(), playingBlocks);

        HostedLv2Kestrova lv2;
        ASSERT_NE (lv2.instance, nullptr);
        restoreLv2PluginState (*lv2.instance, state);
        const auto output = playHeldChord (*lv2.instance, playingBlocks);

        EXPECT_EQ (output, expected);

        // The figure itself: sixteenths up the keys, each ended before the next, all stopped at the end.
        std::vector<int> onNotes;
        int sounding = 0;
        for (const auto& event : output)
        {
            const auto message = juce::MidiMessage (event.bytes.data(), static_cast<int> (event.bytes.size()));
            EXPECT_EQ (message.getChannel(), c.outputChannel);
            if (message.isNoteOn())
                onNotes.push_back (message.getNoteNumber());
            sounding += message.isNoteOn() ? 1 : -1;
            EXPECT_GE (sounding, 0);
            EXPECT_LE (sounding, 1);
        }

        ASSERT_EQ (onNotes.size(), 9u); // 100 blocks of 512 samples: 2.13 beats of four sixteenths
        for (size_t i = 0; i < onNotes.size(); ++i)
            EXPECT_EQ (onNotes[i], c.upNotes[i % 4]) << i;

        EXPECT_EQ (sounding, 0);
        ASSERT_FALSE (output.empty());
        EXPECT_EQ (output.front().block, 0);
        EXPECT_EQ (output.front().sample, 0);
    }
}
} // namespace
} // namespace kestrova::host
