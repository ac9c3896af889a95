// The rate: the pattern's time runs at a multiple of the song's, exactly, from the song's start
// or the last loop reset; a change of rate moves the pattern as a jump does.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace KestrovaTest;

namespace
{
// 120 bpm at 48 kHz: a beat is 24,000 samples.
constexpr juce::int64 beat = 24000;

void setRate (Kestrova& processor, const char* name)
{
    auto& rate = processor.getRateParameter();
    rate = rate.choices.indexOf (name);
}
} // namespace

// Note starts at a few rates, with and without a loop reset, the same at every block size.
TEST (Rate, ScalesThePatternsTimeExactly)
{
    struct Case
    {
        const char* name;
        const char* rate;
        std::vector<Note> notes;
        juce::int64 loopEnd;
        double reset;
        std::vector<juce::int64> ons; // of key 60, in samples
    };

    const Case cases[] = {
        // A four-beat loop with notes on beats 0 and 2 loops every two beats.
        { "2x", "2x", { { 0, 24, 0 }, { 192, 216, 0 } }, 384, 0.0, { 0, beat, 2 * beat, 3 * beat } },
        // Sixteenths become dotted sixteenths: 36 ticks of 250 samples apart.
        { "2/3x", "2/3x", { { 0, 12, 0 }, { 24, 36, 0 }, { 48, 60, 0 }, { 72, 84, 0 } }, 96, 0.0,
          { 0, 9000, 18000, 27000, 36000, 45000, 54000, 63000, 72000, 81000, 90000 } },
        // A quarter of the speed: a sixteenth is a beat.
        { "1/4x", "1/4x", { { 0, 6, 0 }, { 24, 30, 0 } }, 48, 0.0, { 0, beat, 2 * beat, 3 * beat } },
        // Eighths over a one-beat loop, reset every beat at 3/2x: the loop lasts two thirds of a
        // beat, the pass that the reset cuts plays its first eighth, and every beat starts over.
        { "3/2x with a reset", "3/2x", { { 0, 12, 0 }, { 48, 60, 0 } }, 96, 1.0,
          { 0, 8000, 16000, beat, beat + 8000, beat + 16000, 2 * beat, 2 * beat + 8000, 2 * beat + 16000, 3 * beat, 3 * beat + 8000,
            3 * beat + 16000 } },
    };

    for (const auto& c : cases)
    {
        for (const auto blockSize : { 1, 512, 8192 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            ProcessorHarness h;
            h.setPattern (c.notes, c.loopEnd);
            h.processor.setLoopReset (c.reset);
            setRate (h.processor, c.rate);

            const auto events = roll (h, 4 * beat, blockSize);
            EXPECT_EQ (timesOf (events, 60).ons, c.ons);
            EXPECT_EQ (timesOf (events, 60).ons.size(), timesOf (events, 60).offs.size());
        }
    }
}

// From the block that brings it, a new rate puts the pattern where it says: what lies between is
// skipped, nothing plays twice, and the note sounding then keeps its end.
TEST (Rate, AChangeMovesThePatternAsAJumpDoes)
{
    for (const auto blockSize : { 1, 480, 8000 })
    {
        SCOPED_TRACE (blockSize);
        ProcessorHarness h;
        h.processor.setOctaves (false);
        // Beats 0 to 3 of a four-beat loop on rows 0 to 3; row 0's note lasts a beat and a quarter.
        h.setPattern ({ { 0, 120, 0 }, { 96, 120, 1 }, { 192, 216, 2 }, { 288, 312, 3 } }, 384);

        std::vector<SampleEvent> events;
        h.holdKeys ({ 60, 64, 67, 72 });
        for (juce::int64 start = 0; start < 3 * beat; start += blockSize)
        {
            // 2x from beat 1 on: the pattern stands at its beat 2 there, loops at song beat 2.
            if (start == beat)
                setRate (h.processor, "2x");

            h.playAt ((double) start / (double) beat);
            for (const auto& e : h.runBlock (blockSize))
                events.push_back ({ start + e.offset, e });
        }

        std::vector<std::pair<juce::int64, int>> ons, offs;
        for (const auto& t : events)
            (t.event.isNoteOn() ? ons : offs).push_back ({ t.sample, t.event.note() });

        EXPECT_EQ (ons, (std::vector<std::pair<juce::int64, int>> {
                            { 0, 60 }, { beat, 67 }, { beat * 3 / 2, 72 }, { 2 * beat, 60 }, { beat * 5 / 2, 64 } }));

        // 60 ends a beat and a quarter after its start as struck; at 2x the others' 24 ticks last
        // an eighth of a beat, row 0's 120 ticks five eighths.
        EXPECT_EQ (offs, (std::vector<std::pair<juce::int64, int>> {
                             { beat + beat / 8, 67 }, { beat + beat / 4, 60 }, { beat * 3 / 2 + beat / 8, 72 },
                             { 2 * beat + beat * 5 / 8, 60 }, { 2 * beat + beat * 5 / 8, 64 } }));
    }
}
