#include "../tests/engine/ProcessorHarness.h"

#include <benchmark/benchmark.h>

using namespace KestrovaTest;

// What a block's output costs a message through the whole processor, and whether that grows with
// the block: a busy pattern at two block sizes.
namespace
{
// Ten thousand notes at random over a 16-beat loop on rows beyond the held keys too, as the
// playing-block benchmarks use.
Pattern busyPattern()
{
    juce::Random random (42);
    std::vector<Note> notes;
    for (int i = 0; i < 10000; ++i)
    {
        const juce::int64 start = random.nextInt (96 * 16 - 24);
        notes.push_back ({ start, start + 1 + random.nextInt (24), random.nextInt (16) - 4, random.nextDouble() });
    }

    auto pattern = makePattern (notes, 96 * 16);
    pattern.seed = 7;
    return pattern;
}

// The time per message is the counter "perMessage"; "messages" is how many a block sends.
void BM_PlayingBlockPerMessage (benchmark::State& state)
{
    const auto blockSize = (int)state.range (0);

    ProcessorHarness h;
    h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
    h.processor.setPattern (busyPattern());
    for (int k = 0; k < 8; ++k)
        h.holdKeys ({ 48 + 3 * k });
    h.playAt (0.0);
    h.runBlock (blockSize);

    juce::int64 block = 1;
    auto next = [&]
    {
        h.playHead.ppq = (double)(block++ * blockSize) / 24000.0;
        h.midi.clear();
        h.process (blockSize);
    };

    // The warm-up covers many loops; it also counts what a block sends on average.
    constexpr int warmUpBlocks = 2000;
    double messages = 0.0;
    for (int i = 0; i < warmUpBlocks; ++i)
    {
        next();
        messages += h.midi.getNumEvents();
    }
    messages /= warmUpBlocks;

    for (auto _ : state)
        next();

    state.counters["messages"] = messages;
    state.counters["perMessage"] = benchmark::Counter (messages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_PlayingBlockPerMessage)->ArgNames ({ "block" })->Arg (512)->Arg (4096)->Unit (benchmark::kMicrosecond);
