#include "SteadyBlocks.h"

#include <benchmark/benchmark.h>

using namespace KestrovaTest;

// What rate, rows with loops of their own, catch and retrigger cost a steady block, against the
// same pattern played plainly.
namespace
{
constexpr int blockSize = 512;

void BM_FeelBlock (benchmark::State& state)
{
    const bool feel = state.range (0) != 0;

    ProcessorHarness h;
    h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);

    // Sixty-four notes over a four-beat loop on eight rows, two of which loop on their own.
    juce::Random random (7);
    std::vector<Note> notes;
    for (int i = 0; i < 64; ++i)
    {
        const juce::int64 start = random.nextInt (96 * 4 - 12);
        notes.push_back ({ start, start + 1 + random.nextInt (24), random.nextInt (8) });
    }
    auto pattern = makePattern (notes, 96 * 4);
    if (feel)
    {
        pattern.setRowLoop (2, 72);
        pattern.setRowLoop (5, 120);
        h.processor.getRateParameter() = h.processor.getRateParameter().choices.indexOf ("3/2x");
        h.processor.setCatchMs (30);
        h.processor.getRetriggerParameter() = (int) Kestrova::Retrigger::onTheBeat;
    }
    h.processor.setPattern (pattern);

    for (int k = 0; k < 4; ++k)
        h.holdKeys ({ 48 + 4 * k });
    timeSteadyBlocks (h, state, blockSize);
}
} // namespace

BENCHMARK (BM_FeelBlock)->ArgNames ({ "feel" })->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
