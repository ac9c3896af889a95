/*
 * Times buildEvents() on patterns of 16, 1,000 and 10,000 random notes, each built once outside
 * the timed loop from a fixed seed.
 */
#include "engine/Pattern.h"

#include <benchmark/benchmark.h>

namespace
{
Pattern makePattern (int numNotes)
{
    Pattern pattern (96);
    pattern.loopEnd = 96 * 16;
    juce::Random random (42);

    for (int i = 0; i < numNotes; ++i)
    {
        PatternNote note;
        note.start = random.nextInt (96 * 16 - 24);
        // A note lasts 1 to 24 ticks; the latest start is 1511, so no end passes 1535, inside the
        // 1536-tick loop.
        note.end = note.start + 1 + random.nextInt (24);
        note.data.noteNumber = random.nextInt (16) - 4;
        note.data.velocity = random.nextDouble();
        pattern.notes.push_back (note);
    }

    return pattern;
}

void BM_BuildEvents (benchmark::State& state)
{
    const auto pattern = makePattern (static_cast<int> (state.range (0)));

    for (auto _ : state)
        benchmark::DoNotOptimize (pattern.buildEvents());

    state.SetItemsProcessed (state.iterations() * state.range (0));
}
} // namespace

BENCHMARK (BM_BuildEvents)->Arg (16)->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond);
