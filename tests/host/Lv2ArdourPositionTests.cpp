#include "HostFixture.h"

// JUCE's LV2 hosting builds lilv into this binary; its headers come with juce_audio_processors.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wparentheses")
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace kestrova::host
{
namespace
{
// Ardour 7's LV2 time:Position: frame, speed, bar, barBeat, beatUnit, beatsPerBar and
// beatsPerMinute, but no time:beat, which is the only key JUCE's LV2 client takes a ppq position
// from. Measured in Ardour 7.3, it sends the position in every block while the transport rolls and
// once when it stops; a host may also send it only when it changes.
enum class PositionPattern
{
    everyRollingBlock,
    onlyOnChanges
};

// Where the host's transport is at the start of a block.
struct TransportAt
{
    juce::int64 frame = 0;
    bool rolling = false;
};

class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);

        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<UridMap*> (self)->map (uri); } };

private:
    std::vector<std::string> uris;
};

// The built Kestrova.lv2, instantiated through lilv and run block by block as an LV2 host runs it:
// its own atom sequences in and out, the features JUCE's LV2 client requires, nothing of JUCE's
// hosting in between.
class RawLv2Kestrova
{
public:
    static constexpr int blockSize = HostedKestrova::blockSize;
    static constexpr double sampleRate = HostedKestrova::sampleRate;
    static constexpr double bpm = HostedKestrova::bpm;

    RawLv2Kestrova()
    {
        const auto bundleUri = juce::URL (juce::File (KESTROVA_LV2_BUNDLE)).toString (false) + "/";
        auto* bundleNode = lilv_new_uri (world, bundleUri.toRawUTF8());
        lilv_world_load_bundle (world, bundleNode);
        lilv_node_free (bundleNode);

        auto* uriNode = lilv_new_uri (world, KESTROVA_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        lilv_node_free (uriNode);
        if (plugin == nullptr)
        {
            ADD_FAILURE() << "lilv found no " << KESTROVA_LV2_URI << " in " << bundleUri;
            return;
        }

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
        {
            ADD_FAILURE() << "the LV2 plug-in did not instantiate";
            return;
        }

        connect ("audio_in_1", audioIn.data());
        connect ("audio_out_1", audioOut.data());
        connect ("in", input.data());
        connect ("out", output.data());
        connect ("latency", &latency);
        connect ("freeWheeling", &freeWheeling);
        connect ("enabled", &enabled);
        lilv_instance_activate (instance);
    }

    ~RawLv2Kestrova()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    bool isLoaded() const noexcept { return instance != nullptr; }

    // As a host restores a saved instance: through the LV2 state interface, handing over the
    // plug-in's own state block under the key JUCE's client stores it with.
    bool restoreState (const juce::MemoryBlock& pluginBytes)
    {
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr || state->restore == nullptr)
            return false;

        stateText = pluginBytes.toBase64Encoding().toStdString();
        stateKey = urids.map ((juce::String (KESTROVA_LV2_URI) + ":StateString").toRawUTF8());

        const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            auto& self = *static_cast<RawLv2Kestrova*> (handle);
            if (key != self.stateKey)
                return nullptr;

            *size = self.stateText.size() + 1;
            *type = self.urids.map (LV2_ATOM__String);
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return self.stateText.c_str();
        };

        return state->restore (lilv_instance_get_handle (instance), retrieve, this, 0, features.data()) == LV2_STATE_SUCCESS;
    }

    // One block: the transport position (when given) and MIDI at sample 0 in, the MIDI out with
    // its offsets within the block.
    std::vector<MidiEvent> run (int blockIndex, std::optional<TransportAt> position, const std::vector<juce::MidiMessage>& midiIn)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), sizeof (input));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        if (position.has_value())
            writeArdourPosition (*position);

        for (const auto& message : midiIn)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_atom (&forge, static_cast<uint32_t> (message.getRawDataSize()), midiEvent);
            lv2_atom_forge_write (&forge, message.getRawData(), static_cast<uint32_t> (message.getRawDataSize()));
        }
        lv2_atom_forge_pop (&forge, &sequence);

        // The host hands the plug-in an empty chunk of the whole capacity to write into.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        out->atom.type = 0;
        out->atom.size = static_cast<uint32_t> (sizeof (output) - sizeof (LV2_Atom));

        lilv_instance_run (instance, blockSize);

        std::vector<MidiEvent> events;
        if (out->atom.type != urids.map (LV2_ATOM__Sequence))
            return events;

        for (auto* event = lv2_atom_sequence_begin (&out->body); ! lv2_atom_sequence_is_end (&out->body, out->atom.size, event); event = lv2_atom_sequence_next (event))
        {
            if (event->body.type != midiEvent)
                continue;

            const auto* bytes = static_cast<const juce::uint8*> (LV2_ATOM_BODY_CONST (&event->body));
            events.push_back ({ blockIndex, static_cast<int> (event->time.frames), std::vector<juce::uint8> (bytes, bytes + event->body.size) });
        }
        return events;
    }

private:
    void connect (const char* symbol, void* data)
    {
        auto* symbolNode = lilv_new_string (world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode);
        lilv_node_free (symbolNode);

        if (port == nullptr)
        {
            ADD_FAILURE() << "no port " << symbol;
            return;
        }
        lilv_instance_connect_port (instance, lilv_port_get_index (plugin, port), data);
    }

    // The keys and atom types Ardour writes, and nothing more.
    void writeArdourPosition (TransportAt position)
    {
        const auto frame = position.frame;
        const auto beats = static_cast<double> (frame) / (sampleRate * 60.0 / bpm);
        const auto bar = std::floor (beats / 4.0);

        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_TIME__Position));
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame));
        lv2_atom_forge_long (&forge, frame);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed));
        lv2_atom_forge_float (&forge, position.rolling ? 1.0f : 0.0f);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar));
        lv2_atom_forge_long (&forge, static_cast<int64_t> (bar));
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__barBeat));
        lv2_atom_forge_float (&forge, static_cast<float> (beats - 4.0 * bar));
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatUnit));
        lv2_atom_forge_int (&forge, 4);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerBar));
        lv2_atom_forge_float (&forge, 4.0f);
        lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float (&forge, static_cast<float> (bpm));
        lv2_atom_forge_pop (&forge, &object);
    }

    UridMap urids;
    LV2_URID midiEvent = urids.map (LV2_MIDI__MidiEvent);

    int32_t maxBlockLength = blockSize;
    int32_t sequenceSize = 16384;
    LV2_URID atomInt = urids.map (LV2_ATOM__Int);
    const std::array<LV2_Options_Option, 3> options { {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    } };

    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options.data()) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const std::array<const LV2_Feature*, 4> features { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    LV2_Atom_Forge forge = [this]
    {
        LV2_Atom_Forge f;
        lv2_atom_forge_init (&f, &urids.feature);
        return f;
    }();

    std::array<float, blockSize> audioIn {};
    std::array<float, blockSize> audioOut {};
    alignas (8) std::array<juce::uint8, 16384> input {};
    alignas (8) std::array<juce::uint8, 16384> output {};
    float latency = 0.0f;
    float freeWheeling = 0.0f;
    float enabled = 1.0f;

    std::string stateText;
    LV2_URID stateKey = 0;
};

constexpr int playingBlocks = 100; // a little over two passes of the one-beat loop
constexpr int blocksAfterStop = 20;
constexpr juce::int64 samplesPerSixteenth = 6000; // 120 bpm at 48 kHz

// Keys 60, 64, 67 go down in the first block, with the transport starting at sample 0; it rolls
// for the playing blocks and then stops, and a few blocks run on after the stop.
std::vector<MidiEvent> playChordUnderArdourPositions (PositionPattern pattern)
{
    RawLv2Kestrova lv2;
    if (! lv2.isLoaded())
        return {};

    EXPECT_TRUE (lv2.restoreState (stateWithPreset ("up.kvpreset", true, 1)));

    std::vector<MidiEvent> output;
    for (int block = 0; block < playingBlocks + 1 + blocksAfterStop; ++block)
    {
        const bool playing = block < playingBlocks;
        const bool sends = playing ? (pattern == PositionPattern::everyRollingBlock || block == 0) : block == playingBlocks;

        const TransportAt position { static_cast<juce::int64> (juce::jmin (block, playingBlocks)) * RawLv2Kestrova::blockSize, playing };

        std::vector<juce::MidiMessage> keys;
        if (block == 0)
            for (const auto note : { 60, 64, 67 })
                keys.push_back (juce::MidiMessage::noteOn (1, note, (juce::uint8) 96));

        const auto events = lv2.run (block, sends ? std::optional<TransportAt> (position) : std::nullopt, keys);
        output.insert (output.end(), events.begin(), events.end());
    }
    return output;
}

juce::int64 sampleOf (const MidiEvent& event)
{
    return static_cast<juce::int64> (event.block) * RawLv2Kestrova::blockSize + event.sample;
}

juce::MidiMessage messageOf (const MidiEvent& event)
{
    return juce::MidiMessage (event.bytes.data(), static_cast<int> (event.bytes.size()));
}

const PositionPattern patterns[] = { PositionPattern::everyRollingBlock, PositionPattern::onlyOnChanges };

const char* nameOf (PositionPattern pattern)
{
    return pattern == PositionPattern::everyRollingBlock ? "position in every rolling block" : "position only on changes";
}

// The "up" figure over the held chord, octaves on: 60, 64, 67, 72 over and over, one note at a
// time, each ended by the plug-in itself, and silence once the transport has stopped.
TEST (Lv2ArdourPosition, ArpeggiatesUnderArdoursTransport)
{
    const int upNotes[] = { 60, 64, 67, 72 };

    for (const auto pattern : patterns)
    {
        SCOPED_TRACE (nameOf (pattern));
        const auto output = playChordUnderArdourPositions (pattern);

        std::vector<int> onNotes;
        int sounding = 0;
        for (const auto& event : output)
        {
            const auto message = messageOf (event);
            ASSERT_TRUE (message.isNoteOnOrOff()) << event;
            EXPECT_EQ (message.getChannel(), 1) << event;
            EXPECT_LE (event.block, playingBlocks) << "after the stop: " << event;

            if (message.isNoteOn())
                onNotes.push_back (message.getNoteNumber());
            sounding += message.isNoteOn() ? 1 : -1;
            EXPECT_GE (sounding, 0) << event;
            EXPECT_LE (sounding, 1) << event;
        }

        // 100 blocks of 512 samples: 2.13 beats of four sixteenths.
        ASSERT_EQ (onNotes.size(), 9u);
        for (size_t i = 0; i < onNotes.size(); ++i)
            EXPECT_EQ (onNotes[i], upNotes[i % 4]) << i;
        EXPECT_EQ (sounding, 0);
    }
}

// Each sixteenth starts on the first sample at or after its beat position: 0, 6000, 12000, ...
TEST (Lv2ArdourPosition, NoteOnsLandOnTheSixteenths)
{
    for (const auto pattern : patterns)
    {
        SCOPED_TRACE (nameOf (pattern));
        std::vector<juce::int64> onsets;
        for (const auto& event : playChordUnderArdourPositions (pattern))
            if (messageOf (event).isNoteOn())
                onsets.push_back (sampleOf (event));

        ASSERT_EQ (onsets.size(), 9u);
        for (size_t i = 0; i < onsets.size(); ++i)
            EXPECT_EQ (onsets[i], static_cast<juce::int64> (i) * samplesPerSixteenth) << i;
    }
}
} // namespace
} // namespace kestrova::host
