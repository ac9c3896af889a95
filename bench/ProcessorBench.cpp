#include "../tests/engine/ProcessorHarness.h"

#include <benchmark/benchmark.h>

using namespace KestrovaTest;

// Blocks of 512 samples at 48 kHz: each has 10.67 ms of real time to spare.
namespace
{
constexpr int blockSize = 512;

// Notes spread at random over a 16-beat loop, on rows beyond the held keys too; the same notes
// whatever their chance and ratchet.
Pattern randomPattern (int numNotes, double chance = 1.0, int ratchet = 1)
{
    juce::Random random (42);
    std::vector<Note> notes;
    for (int i = 0; i < numNotes; ++i)
    {
        const juce::int64 start = random.nextInt (96 * 16 - 24);
        notes.push_back ({ start, start + 1 + random.nextInt (24), random.nextInt (16) - 4, random.nextDouble() });
    }

    auto pattern = makePattern (notes, 96 * 16);
    pattern.seed = 7;
    for (auto& note : pattern.notes)
    {
        note.data.chance = chance;
        note.data.ratchet = ratchet;
    }
    return pattern;
}

void holdKeys (ProcessorHarness& h, int count)
{
    for (int k = 0; k < count; ++k)
        h.holdKeys ({ 48 + 3 * k });
}

// Plays blocks one after the other, the transport moving on by one block each time.
struct Transport
{
    explicit Transport (ProcessorHarness& harness) : h (harness) {}

    void next()
    {
        h.playHead.ppq = (double) (block++ * blockSize) / 24000.0;
        h.midi.clear();
        h.process (blockSize);
    }

    ProcessorHarness& h;
    juce::int64 block = 0;
};

void prepare (ProcessorHarness& h, int numNotes, int numKeys, double chance = 1.0, int ratchet = 1)
{
    h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
    h.processor.setPattern (randomPattern (numNotes, chance, ratchet));
    holdKeys (h, numKeys);
    h.playAt (0.0);
    h.runBlock (blockSize);
}

void playSteadily (benchmark::State& state, int swing, int gate, double chance = 1.0, int ratchet = 1)
{
    ProcessorHarness h;
    h.processor.setSwing (swing);
    h.processor.setGate (gate);
    prepare (h, (int) state.range (0), (int) state.range (1), chance, ratchet);
    Transport transport (h);

    for (int i = 0; i < 2000; ++i) // warm-up: buffers reach their working size
        transport.next();

    for (auto _ : state)
        transport.next();
}

void BM_PlayingBlock (benchmark::State& state)
{
    playSteadily (state, Kestrova::straightSwing, Kestrova::fullGate);
}

// The same pattern, keys and blocks with swing on sixteenths and shortened notes: every event
// time is mapped, and note ends come from the gate.
void BM_SwingGatePlayingBlock (benchmark::State& state)
{
    playSteadily (state, 62, 70);
}

// The same notes at chance 0.5, each split into 4: every pass draws each note's chance, and
// the notes that play play four times. BM_PlayingBlock is the plain case to compare with.
void BM_ChanceRatchetPlayingBlock (benchmark::State& state)
{
    playSteadily (state, Kestrova::straightSwing, Kestrova::fullGate, 0.5, 4);
}

// A block that takes over a new pattern: swap in the compiled timeline, stop the sounding notes,
// play. The compile itself runs on the thread that asks for the rebuild (BM_RequestRebuild).
void BM_RebuildBlock (benchmark::State& state)
{
    ProcessorHarness h;
    prepare (h, (int) state.range (0), (int) state.range (1));
    Transport transport (h);

    for (int i = 0; i < 200; ++i)
        transport.next();

    for (auto _ : state)
    {
        state.PauseTiming();
        h.processor.requestRebuild();
        state.ResumeTiming();
        transport.next();
    }
}

// The message-thread side of a rebuild: compile the pattern and publish it.
void BM_RequestRebuild (benchmark::State& state)
{
    ProcessorHarness h;
    prepare (h, (int) state.range (0), (int) state.range (1));

    for (auto _ : state)
        h.processor.requestRebuild();
}

// Host stopped, the pattern running from the free clock while keys are held.
void BM_StoppedPatternModeBlock (benchmark::State& state)
{
    ProcessorHarness h;
    h.processor.setNonPlayingModeOverride (NonPlayingMode::PATTERN);
    h.processor.setPattern (randomPattern (16));
    h.stop();
    holdKeys (h, 4);
    h.runBlock (blockSize);

    auto next = [&]
    {
        h.midi.clear();
        h.process (blockSize);
    };

    for (int i = 0; i < 2000; ++i)
        next();

    for (auto _ : state)
        next();

}

void BM_SaveState (benchmark::State& state)
{
    Kestrova processor;
    processor.setPattern (randomPattern ((int) state.range (0)));

    for (auto _ : state)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}

void BM_RestoreState (benchmark::State& state)
{
    Kestrova source;
    source.setPattern (randomPattern ((int) state.range (0)));
    juce::MemoryBlock block;
    source.getStateInformation (block);
    state.counters["bytes"] = (double) block.getSize();

    Kestrova processor;
    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

BENCHMARK (BM_PlayingBlock)->ArgNames ({ "notes", "keys" })->Args ({ 16, 4 })->Args ({ 10000, 8 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SwingGatePlayingBlock)->ArgNames ({ "notes", "keys" })->Args ({ 16, 4 })->Args ({ 10000, 8 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ChanceRatchetPlayingBlock)->ArgNames ({ "notes", "keys" })->Args ({ 16, 4 })->Args ({ 10000, 8 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RebuildBlock)->ArgNames ({ "notes", "keys" })->Args ({ 10000, 8 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RequestRebuild)->ArgNames ({ "notes", "keys" })->Args ({ 10000, 8 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StoppedPatternModeBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SaveState)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RestoreState)->Arg (10000)->Unit (benchmark::kMillisecond);
