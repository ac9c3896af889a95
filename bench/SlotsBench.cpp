#include "SteadyBlocks.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace KestrovaTest;

// What eight pattern slots cost: the steady block, which plays only the playing slot, and the
// memory of eight large compiled slots.
namespace
{
constexpr int blockSize = 512;

// Notes at random over a 16-beat loop, on rows beyond the held keys too; each slot its own.
Pattern randomPattern (int numNotes, int seed)
{
    juce::Random random (seed);
    std::vector<Note> notes;
    for (int i = 0; i < numNotes; ++i)
    {
        const juce::int64 start = random.nextInt (96 * 16 - 24);
        notes.push_back ({ start, start + 1 + random.nextInt (24), random.nextInt (16) - 4, random.nextDouble() });
    }

    return makePattern (notes, 96 * 16);
}

void fillSlots (Kestrova& processor, int numSlots, int numNotes)
{
    for (int slot = 0; slot < numSlots; ++slot)
        processor.setPattern (slot, randomPattern (numNotes, 42 + slot));
}

// Slot A plays over eight held keys; the other slots hold patterns of the same size, or nothing.
void BM_SlotsPlayingBlock (benchmark::State& state)
{
    ProcessorHarness h;
    h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
    fillSlots (h.processor, (int) state.range (0), (int) state.range (1));
    for (int k = 0; k < 8; ++k)
        h.holdKeys ({ 48 + 3 * k });
    timeSteadyBlocks (h, state, blockSize);
}

// The heap that an instance with eight compiled slots of 10,000 notes holds beyond a new one's:
// the patterns as edited and their timelines, once the audio thread has taken them over.
void BM_EightSlotsMemory (benchmark::State& state)
{
    const auto numNotes = (int) state.range (0);
    double bytes = 0.0;

    for (auto _ : state)
    {
        ProcessorHarness h;
        h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
        h.runBlock (blockSize);
        const auto before = mallinfo2().uordblks;

        fillSlots (h.processor, Kestrova::numSlots, numNotes);
        h.runBlock (blockSize);
        h.processor.getUndoManager().clearUndoHistory();

        bytes = (double) mallinfo2().uordblks - (double) before;
    }

    state.counters["MiB"] = bytes / (1024.0 * 1024.0);
    state.counters["bytesPerNote"] = bytes / (Kestrova::numSlots * numNotes);
}
} // namespace

BENCHMARK (BM_SlotsPlayingBlock)->ArgNames ({ "slots", "notes" })->Args ({ 1, 16 })->Args ({ 8, 16 })->Args ({ 1, 10000 })->Args ({ 8, 10000 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EightSlotsMemory)->Arg (10000)->Iterations (3)->Unit (benchmark::kMillisecond);
