#include "engine/Groove.h"

#include <gtest/gtest.h>

namespace
{
constexpr int timebase = 96;

FineTime ticks (double t) { return static_cast<FineTime> (t * Fine::perTick); }

EventNoteData entry (juce::int64 start, juce::int64 length, juce::int64 legatoEnd)
{
    EventNoteData e;
    e.start = start;
    e.length = length;
    e.legatoEnd = legatoEnd;
    return e;
}
} // namespace

// With g the step and s the swing, r = p - 2kg maps to 2kg + 2s r up to g and to
// 2kg + 2s g + 2(1 - s)(r - g) after it.
TEST (Groove, SwingMovesTheSecondStepOfEachPair)
{
    struct Case
    {
        int swing, stepsPerBeat;
        double from, to; // ticks within the pass
    };

    const Case cases[] = {
        { 50, 4, 24, 24 },        // straight: nothing moves
        { 60, 4, 24, 28.8 },      // the off-beat sixteenth, 2 * 0.6 * 24
        { 60, 4, 12, 14.4 },
        { 60, 4, 36, 28.8 + 9.6 }, // 2 * 0.4 * 12 after the off-beat
        { 60, 4, 48, 48 },        // the next pair starts on time
        { 75, 4, 24, 36 },
        { 75, 4, 72, 84 },
        { 66, 2, 48, 63.36 },     // eighths: g = 48
        { 66, 2, 96, 96 },
        { 62, 4, 1, 1.24 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.swing << " % on " << (c.stepsPerBeat == 2 ? "1/8" : "1/16") << ", tick " << c.from);
        const Groove groove (c.swing, c.stepsPerBeat, 100, timebase, 4 * timebase);
        EXPECT_EQ (groove.place (ticks (c.from)), ticks (c.to));
    }
}

// Swing keeps times in order, and the pair that the loop end cuts stays straight, so nothing is
// pushed past the end of the pass.
TEST (Groove, SwingKeepsOrderAndStaysInsideThePass)
{
    for (const auto loopLength : { (juce::int64) 96, (juce::int64) 72, (juce::int64) 100 })
    {
        for (const auto swing : { 51, 62, 75 })
        {
            for (const auto steps : { 2, 4 })
            {
                SCOPED_TRACE (testing::Message() << "loop " << loopLength << ", " << swing << " %, " << steps << " steps a beat");
                const Groove groove (swing, steps, 100, timebase, loopLength);

                auto previous = groove.place (0);
                EXPECT_EQ (previous, 0);
                EXPECT_LE (groove.maxDelay(), ticks ((swing - 50) / 50.0 * timebase / steps));

                for (auto fine = Fine::perTick / 8; fine <= Fine::ofTicks (loopLength); fine += Fine::perTick / 8)
                {
                    const auto placed = groove.place (fine);
                    EXPECT_GT (placed, previous);
                    EXPECT_GE (placed, fine);
                    EXPECT_LE (placed - fine, groove.maxDelay());
                    previous = placed;
                }

                EXPECT_EQ (groove.place (Fine::ofTicks (loopLength)), Fine::ofTicks (loopLength));
            }
        }
    }

    // Three sixteenth pairs fit a 3/4 loop of 1/8 pairs only once: its last half pair is straight.
    const Groove waltz (75, 2, 100, timebase, 72);
    EXPECT_EQ (waltz.place (ticks (60)), ticks (60));
}

TEST (Groove, GateScalesLengthsUpToTheNextNoteOfTheRowAndTheLoopEnd)
{
    struct Case
    {
        const char* name;
        int gate;
        EventNoteData note;
        double end;
    };

    const Case cases[] = {
        { "as drawn", 100, entry (10, 24, 96), 34 },
        { "as drawn, no length", 100, entry (10, 0, 96), 10 },
        { "half", 50, entry (10, 24, 96), 22 },
        { "a tenth of five ticks is still one tick", 10, entry (10, 5, 96), 11 },
        { "no length at any other gate is one tick", 50, entry (10, 0, 96), 11 },
        { "longer, free to grow", 150, entry (10, 24, 96), 46 },
        { "longer, up to the next note of the row", 150, entry (10, 24, 40), 40 },
        { "longer, up to the loop end", 200, entry (72, 24, 96), 96 },
        { "an overlapping next note never makes it shorter than drawn", 200, entry (10, 24, 20), 34 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Groove groove (50, 4, c.gate, timebase, 96);
        EXPECT_EQ (groove.gatedEnd (c.note), ticks (c.end));
    }

    // Swing moves the gated end like any other time: 22 ticks is 2 * 0.6 * 22 with 1/16 swing.
    const Groove swung (60, 4, 50, timebase, 96);
    EXPECT_EQ (swung.place (swung.gatedEnd (entry (10, 24, 96))), ticks (26.4));
    EXPECT_EQ (swung.place (Fine::ofTicks (10)), ticks (12));

    // Ratchet parts divide the gated length exactly: 12 ticks in three.
    auto ratcheted = entry (10, 24, 96);
    ratcheted.ratchet = 3;
    EXPECT_EQ (Groove (50, 4, 50, timebase, 96).partLength (ratcheted), ticks (4));
}

// A loop of billions of ticks takes the wide arithmetic; any loop a host plays the narrow one.
// Below the shorter loop's swung end, with any pass length, both must place every time alike.
TEST (Groove, ShortAndHugeLoopsPlaceTimesAlike)
{
    juce::Random random (90210);
    constexpr juce::int64 hugeLength = 1'000'000'000'000;
    auto below = [&random] (FineTime limit)
    { return (FineTime)((juce::uint64)random.nextInt64() % (juce::uint64)limit); };

    int numMoved = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        const auto swing = Groove::straight + random.nextInt (26);
        const auto stepsPerBeat = random.nextBool() ? 2 : 4;
        const auto gate = 10 + random.nextInt (191);
        const auto timebase = 1 + random.nextInt (960);
        const auto length = timebase + (juce::int64)random.nextInt (random.nextBool() ? 64 : 2'000'000);

        const Groove narrow (swing, stepsPerBeat, gate, timebase, length);
        const Groove wide (swing, stepsPerBeat, gate, timebase, hugeLength);

        // Times are whole multiples of fifty fine ticks, below the last whole pair of the loop.
        const auto pair = 2 * (Fine::ofTicks (timebase) / stepsPerBeat);
        const auto swungUntil = Fine::ofTicks (length) / pair * pair;
        const auto time = below (swungUntil / 50) * 50;
        const auto passLength = random.nextBool() ? Fine::ofTicks (length) : below (Fine::ofTicks (length)) + 1;

        const auto placed = narrow.place (time, passLength);
        ASSERT_TRUE (placed == wide.place (time, passLength))
            << "trial " << trial << ": swing " << swing << ", " << stepsPerBeat << " steps a beat, timebase " << timebase << ", loop "
            << length << ", time " << (juce::int64)time << ", pass " << (juce::int64)passLength;
        numMoved += placed != time ? 1 : 0;
    }

    // Most of them were swung, not passed through.
    EXPECT_GT (numMoved, 10000);
}
