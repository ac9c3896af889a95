// Feeds arbitrary bytes to setStateInformation, as a host does with a project file it read.
// Invariants: a block that is not one complete "kestrovaPlugin" document changes nothing; an
// accepted state saves and restores to the same bytes; the blocks that follow never crash.
#include "FuzzSupport.h"
#include "TestPlayHead.h"

#include "engine/Kestrova.h"
#include "settings/StrictXml.h"

#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;


struct Fixture
{
    Fixture()
    {
        processor.setPlayHead (&transport);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~Fixture() { processor.releaseResources(); }

    fuzz::ScratchHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    fuzz::SilentLogger logger;
    TestPlayHead transport;
    Kestrova processor;
    juce::AudioBuffer<float> audio { 1, blockSize };
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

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

// Two blocks with three keys held on the input channel: the first takes over the rebuild, the
// second plays from the restored pattern.
void playBlocks (Fixture& f)
{
    const auto inputChannel = juce::jlimit (1, 16, f.processor.getInputMidiChannel());

    for (int block = 0; block < 2; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            for (const auto note : { 48, 52, 55 })
                midi.addEvent (juce::MidiMessage::noteOn (inputChannel, note, (juce::uint8) 100), 0);

        f.audio.clear();
        f.processor.processBlock (f.audio, midi);
        f.transport.advance (blockSize, sampleRate);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fixture();

    const auto before = stateOf (f.processor);
    f.processor.setStateInformation (data, static_cast<int> (size));
    const auto after = stateOf (f.processor);

    if (after != before)
    {
        KESTROVA_FUZZ_CHECK (isCompleteStateDocument (data, size));

        // What the host saves now must restore to itself.
        f.processor.setStateInformation (after.getData(), static_cast<int> (after.getSize()));
        KESTROVA_FUZZ_CHECK (stateOf (f.processor) == after);
    }

    playBlocks (f);
    return 0;
}
