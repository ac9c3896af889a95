#pragma once

#include "../tests/engine/ProcessorHarness.h"

#include <benchmark/benchmark.h>

// Times the blocks that only play: from the block after the first, with the transport rolling
// on, once a warm-up has grown the buffers to their working size.
inline void timeSteadyBlocks (KestrovaTest::ProcessorHarness& h, benchmark::State& state, int blockSize)
{
    h.playAt (0.0);
    h.runBlock (blockSize);

    juce::int64 block = 1;
    auto next = [&]
    {
        h.playHead.ppq = (double) (block++ * blockSize) / 24000.0;
        h.midi.clear();
        h.process (blockSize);
    };

    for (int i = 0; i < 2000; ++i)
        next();

    for (auto _ : state)
        next();
}
