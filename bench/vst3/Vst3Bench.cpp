#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <memory>

// The steady block through the VST3, as a JUCE host runs it: Kestrova playing sixteen notes over
// four held keys, against a MIDI effect that does nothing, with the same buses, through the same
// wrapper and host. The difference is what Kestrova costs a block in a host.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double bpm = 120.0;

class PlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void moveTo (juce::int64 samplePosition)
    {
        position.setTimeInSamples (samplePosition);
        position.setTimeInSeconds ((double)samplePosition / sampleRate);
        position.setBpm (bpm);
        position.setTimeSignature (TimeSignature { 4, 4 });
        position.setPpqPosition ((double)samplePosition / sampleRate * bpm / 60.0);
        position.setIsPlaying (true);
    }

    PositionInfo position;
};

// Sixteen notes at random over a 16-beat loop, on rows beyond the held keys too: the pattern of
// the playing-block benchmark with 16 notes, as Kestrova's state holds it.
juce::MemoryBlock kestrovaState()
{
    juce::XmlElement root ("kestrovaPlugin");
    root.setAttribute ("nonPlayingModeOverride", "SILENCE");

    auto* pattern = root.createNewChildElement ("pattern");
    pattern->setAttribute ("timebase", 96);
    pattern->setAttribute ("loopStart", 0);
    pattern->setAttribute ("loopEnd", 96 * 16);
    auto* notes = pattern->createNewChildElement ("notes");

    juce::Random random (42);
    for (int i = 0; i < 16; ++i)
    {
        const auto start = random.nextInt (96 * 16 - 24);
        const auto end = start + 1 + random.nextInt (24);
        const auto row = random.nextInt (16) - 4;
        const auto velocity = random.nextDouble();

        auto* note = notes->createNewChildElement ("note");
        note->setAttribute ("start", start);
        note->setAttribute ("end", end);
        auto* data = note->createNewChildElement ("noteData");
        data->setAttribute ("noteNumber", row);
        data->setAttribute ("velocity", velocity);
        data->setAttribute ("pan", 0.0);
    }

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (root.toString());
    }

    // Framed as JUCE's VST3 host frames the component state it keeps in a project.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock framed;
    juce::AudioProcessor::copyXmlToBinary (hostState, framed);
    return framed;
}

void timeSteadyBlocks (benchmark::State& state, const char* bundlePath, bool isKestrova)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);
    if (types.size() != 1)
    {
        state.SkipWithError ("no plug-in in the bundle");
        return;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    if (isKestrova)
    {
        const auto stateBlock = kestrovaState();
        instance->setStateInformation (stateBlock.getData(), (int)stateBlock.getSize());
    }

    PlayHead playHead;
    instance->setPlayHead (&playHead);
    instance->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> audio (juce::jmax (1, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    juce::int64 sample = 0;

    auto next = [&]
    {
        playHead.moveTo (sample);
        audio.clear();
        instance->processBlock (audio, midi);
        midi.clear();
        sample += blockSize;
    };

    // Four keys go down in the first block and stay down.
    for (int k = 0; k < 4; ++k)
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + 3 * k, (juce::uint8)100), 0);

    // The warm-up lets the buffers reach their working size.
    for (int i = 0; i < 2000; ++i)
        next();

    int messages = 0;
    for (auto _ : state)
    {
        playHead.moveTo (sample);
        audio.clear();
        instance->processBlock (audio, midi);
        messages += midi.getNumEvents();
        midi.clear();
        sample += blockSize;
    }

    state.counters["messagesPerBlock"] = benchmark::Counter ((double)messages, benchmark::Counter::kAvgIterations);
    instance->releaseResources();
}

void BM_Vst3SteadyBlock (benchmark::State& state)
{
    if (state.range (0) == 0)
        timeSteadyBlocks (state, KESTROVA_TRIVIAL_VST3_BUNDLE, false);
    else
        timeSteadyBlocks (state, KESTROVA_VST3_BUNDLE, true);
}
} // namespace

BENCHMARK (BM_Vst3SteadyBlock)->ArgNames ({ "kestrova" })->Arg (0)->Arg (1)->Unit (benchmark::kNanosecond);
