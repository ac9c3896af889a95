// Rows with loops of their own play their own passes: a three-step row against a four-step loop
// meets it again every twelve steps, each row restarting at a loop reset, swung within its loop.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace KestrovaTest;

TEST (RowLoopPlayback, RowsPlayPassesOfTheirOwnLength)
{
    constexpr int samplesPerTick = ProcessorHarness::samplesPerTick;

    struct Case
    {
        const char* name;
        std::vector<Note> notes; // row 0 sounds 60, row 1 64
        juce::int64 rowLoop; // of row 1
        double reset;
        int swing;
        std::vector<juce::int64> ticks60, ticks64; // note-ons
    };

    const Case cases[] = {
        // Row 1 loops every three sixteenths; its note at tick 80 lies beyond its loop.
        { "three against four", { { 0, 12, 0 }, { 0, 12, 1 }, { 80, 90, 1 } }, 72, 0.0, 50,
          { 0, 96, 192, 288 }, { 0, 72, 144, 216, 288, 360 } },
        // A reset every beat restarts both rows.
        { "reset", { { 0, 12, 0 }, { 0, 12, 1 } }, 72, 1.0, 50, { 0, 96, 192, 288 }, { 0, 72, 96, 168, 192, 264, 288, 360 } },
        // 75 % swing on sixteenths: row 1's second sixteenth moves to tick 36 of each of its passes.
        { "swing", { { 0, 12, 0 }, { 24, 30, 1 } }, 72, 0.0, 75, { 0, 96, 192, 288 }, { 36, 108, 180, 252, 324 } },
    };

    for (const auto& c : cases)
    {
        for (const auto blockSize : { 1, 512, 8192 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            ProcessorHarness h;
            auto pattern = makePattern (c.notes, 96);
            pattern.setRowLoop (1, c.rowLoop);
            h.processor.setPattern (pattern);
            h.processor.setLoopReset (c.reset);
            h.processor.setSwing (c.swing);

            const auto events = roll (h, 384 * samplesPerTick, blockSize);
            auto ticks = [] (std::vector<juce::int64> samples)
            {
                for (auto& s : samples)
                    s /= samplesPerTick;
                return samples;
            };
            EXPECT_EQ (ticks (timesOf (events, 60).ons), c.ticks60);
            EXPECT_EQ (ticks (timesOf (events, 64).ons), c.ticks64);
            EXPECT_EQ (timesOf (events, 64).ons.size(), timesOf (events, 64).offs.size());
        }
    }
}
