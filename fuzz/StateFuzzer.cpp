// Feeds arbitrary bytes to setStateInformation, as a host does with a project file it read, and
// plays the blocks that follow under a transport and keys that the input chooses too.
// Invariants: a block that is not one complete "kestrovaPlugin" document changes nothing; an
// accepted state saves and restores to the same bytes; the blocks that follow never crash.
//
// An input is a fixed header of Header::size bytes, then the state block:
//   0..7    transport position in quarter notes (a double, in the machine's byte order)
//   8..15   tempo in bpm (a double)
//   16..23  loop reset in beats that an earlier restore left; a state without "loopReset" keeps it
//           (a double)
//   24      flags: bit 0 the transport plays, bit 1 the host reports no position at all,
//           bits 2-3 the global non-playing mode (0 and 3 passthrough, 1 silence, 2 pattern),
//           bit 4 the keys come up in the last block, bit 5 the transport stops for the last block
//   25      keys: bits 0-2 how many (at most 4), bits 4-7 their channel (0: the restored input channel)
//   26..29  the keys' note numbers (bits 0-6)
//   30      number of blocks, less one (bits 0-2)
//   31      samples per block, in units of 32 (0 gives blocks of no samples)
// Shorter inputs read as if padded with zero bytes. Every input gets a new processor, transport
// and clock, so whatever an input finds, its file alone reproduces.
#include "FuzzSupport.h"
#include "TestPlayHead.h"

#include "engine/Kestrova.h"
#include "settings/StrictXml.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstring>
#include <optional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 8160;

struct Header
{
    static constexpr size_t size = 32;

    double ppq = 0.0;
    double bpm = 0.0;
    double loopReset = 0.0;
    bool playing = false;
    bool reportsPosition = true;
    NonPlayingMode globalMode = NonPlayingMode::PASSTHROUGH;
    bool releaseKeysAtEnd = false;
    bool stopAtEnd = false;
    int numKeys = 0;
    int keyChannel = 0;
    std::array<int, 4> keys {};
    int numBlocks = 1;
    int blockSize = 0;

    static Header read (const uint8_t* data, size_t size)
    {
        std::array<uint8_t, Header::size> bytes {};
        std::memcpy (bytes.data(), data, juce::jmin (size, Header::size));

        Header h;
        std::memcpy (&h.ppq, bytes.data(), sizeof (double));
        std::memcpy (&h.bpm, bytes.data() + 8, sizeof (double));
        std::memcpy (&h.loopReset, bytes.data() + 16, sizeof (double));

        const auto flags = bytes[24];
        h.playing = (flags & 1) != 0;
        h.reportsPosition = (flags & 2) == 0;
        constexpr NonPlayingMode modes[] = { NonPlayingMode::PASSTHROUGH, NonPlayingMode::SILENCE,
                                             NonPlayingMode::PATTERN, NonPlayingMode::PASSTHROUGH };
        h.globalMode = modes[(flags >> 2) & 3];
        h.releaseKeysAtEnd = (flags & 16) != 0;
        h.stopAtEnd = (flags & 32) != 0;

        h.numKeys = juce::jmin (bytes[25] & 7, 4);
        h.keyChannel = bytes[25] >> 4;
        for (size_t i = 0; i < h.keys.size(); ++i)
            h.keys[i] = bytes[26 + i] & 0x7f;

        h.numBlocks = 1 + (bytes[30] & 7);
        h.blockSize = 32 * bytes[31];
        return h;
    }
};

// For the whole run: JUCE, the scratch home and the silent logger.
struct Fixture
{
    fuzz::ScratchHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    fuzz::TimerThreadFirst timers;
    fuzz::SilentLogger logger;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// For one input: a processor as a host prepares it, a transport and a clock of its own.
struct Run
{
    explicit Run (const Header& header)
    {
        transport.hasPosition = header.reportsPosition;
        transport.playing = header.playing;
        transport.ppq = header.ppq;
        transport.bpm = header.bpm;

        processor.setPlayHead (&transport);
        processor.setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
        processor.prepareToPlay (sampleRate, maxBlockSize);

        // As the harness of the tests does: for this instance only, the settings file stays as it is.
        juce::ValueTree settings (GlobalSettings::treeType);
        settings.setProperty (GlobalSettings::nonPlayingModeId, nonPlayingModeToString (header.globalMode), nullptr);
        processor.getGlobalSettings().loadFromValueTree (settings);

        // The loop reset as an earlier session leaves it: set, saved with the project and
        // restored. Set alone it could hold a value no restore gives (a subnormal reads back as 0).
        processor.setLoopReset (header.loopReset);
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    }

    ~Run()
    {
        processor.releaseResources();
        processor.setPlayHead (nullptr);
    }

    TestPlayHead transport;
    juce::int64 samplesPlayed = 0;
    Kestrova processor;
    juce::AudioBuffer<float> audio { 1, maxBlockSize };
};

juce::MemoryBlock stateOf (Kestrova& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

bool isCompleteStateDocument (const uint8_t* data, size_t size)
{
    // The reader takes the text up to the first zero byte.
    juce::MemoryInputStream stream (data, size, false);
    const auto xml = StrictXml::parse (stream.readString());
    return xml != nullptr && xml->hasTagName (Kestrova::stateType.toString());
}

// The keys go down in the first block; the first block also takes over the rebuild.
void playBlocks (Run& run, const Header& header)
{
    const auto inputChannel = juce::jlimit (1, 16, run.processor.getInputMidiChannel());
    const auto keyChannel = header.keyChannel != 0 ? header.keyChannel : inputChannel;

    for (int block = 0; block < header.numBlocks; ++block)
    {
        const bool last = block == header.numBlocks - 1;

        juce::MidiBuffer midi;
        for (int i = 0; i < header.numKeys; ++i)
        {
            const auto note = header.keys[static_cast<size_t> (i)];
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (keyChannel, note, (juce::uint8) 100), 0);
            if (last && header.releaseKeysAtEnd)
                midi.addEvent (juce::MidiMessage::noteOff (keyChannel, note), juce::jmax (0, header.blockSize - 1));
        }

        if (last && header.stopAtEnd)
            run.transport.playing = false;

        juce::AudioBuffer<float> audio (run.audio.getArrayOfWritePointers(), 1, header.blockSize);
        audio.clear();
        run.processor.processBlock (audio, midi);

        run.transport.advance (header.blockSize, sampleRate);
        run.samplesPlayed += header.blockSize;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fixture();

    const auto header = Header::read (data, size);
    const auto* state = data + juce::jmin (size, Header::size);
    const auto stateSize = size - juce::jmin (size, Header::size);

    Run run (header);

    const auto before = stateOf (run.processor);
    run.processor.setStateInformation (state, static_cast<int> (stateSize));
    const auto after = stateOf (run.processor);

    if (after != before)
    {
        KESTROVA_FUZZ_CHECK (isCompleteStateDocument (state, stateSize));

        // What the host saves now must restore to itself.
        run.processor.setStateInformation (after.getData(), static_cast<int> (after.getSize()));
        KESTROVA_FUZZ_CHECK (stateOf (run.processor) == after);
    }

    playBlocks (run, header);
    return 0;
}
