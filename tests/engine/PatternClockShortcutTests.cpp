#include "engine/Kestrova.h"
#include "engine/RememberedPass.h"

#include <gtest/gtest.h>

// The clock's shortcuts against the arithmetic they skip: 1x without divisions, and a pass
// remembered from the last call. Random clocks and times, near zero and far past the 64-bit tick
// range, must give the very values the divisions give.
namespace
{
std::string text (FineTime value)
{
    const auto negative = value < 0;
    auto magnitude = negative ? -value : value;
    std::string digits;
    do
    {
        digits.insert (digits.begin(), (char)('0' + (int)(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude > 0);
    return negative ? "-" + digits : digits;
}

void expectSamePass (const PatternClock::Pass& actual, const PatternClock::Pass& expected, const std::string& where)
{
    EXPECT_TRUE (actual.start == expected.start) << where << " start " << text (actual.start) << " != " << text (expected.start);
    EXPECT_TRUE (actual.end == expected.end) << where << " end " << text (actual.end) << " != " << text (expected.end);
    EXPECT_TRUE (actual.base == expected.base) << where << " base";
    EXPECT_TRUE (actual.patternStart == expected.patternStart) << where << " patternStart";
    EXPECT_TRUE (actual.patternLength == expected.patternLength) << where << " patternLength";
    EXPECT_EQ (actual.key, expected.key) << where;
}

struct RandomClocks
{
    juce::Random random { 4711 };

    juce::int64 int64Below (juce::int64 limit) { return (juce::int64) ((juce::uint64)random.nextInt64() % (juce::uint64)limit); }

    // A time near zero, around the 64-bit tick limits, or past them, with a fine part.
    FineTime time()
    {
        FineTime ticks = 0;
        switch (random.nextInt (4))
        {
        case 0:
            ticks = int64Below (100000) - 1000;
            break;
        case 1:
            ticks = random.nextInt64() >> 1;
            break; // across +-2^62
        case 2:
            ticks = random.nextInt64();
            break;
        default:
            ticks = (FineTime)random.nextInt64() * 2;
            break; // beyond
        }
        return ticks * Fine::perTick + int64Below (Fine::perTick);
    }

    PatternClock::Clock clock (const Kestrova::Rate& rate)
    {
        PatternClock::Clock clock;
        clock.origin = random.nextInt (3) == 0 ? FineTime (0) : time();
        if (random.nextBool())
        {
            // As a loop reset of some beats comes out at a timebase.
            const auto timebase = 1 + random.nextInt (960);
            clock.reset = Fine::ofTicks ((juce::int64)std::ceil (timebase * (0.25 + random.nextInt (64) * 0.25)));
        }
        clock.numerator = rate.numerator;
        clock.denominator = rate.denominator;
        return clock;
    }

    FineTime loop() { return Fine::ofTicks (1 + int64Below (random.nextBool() ? 64 : 1000000)); }
};
} // namespace

// The same rate written with a common factor always takes the divisions: 1/1 against 3/3 holds
// the 1x shortcut against them, and every other rate of the list is checked the same way.
TEST (PatternClockShortcut, EveryRateGivesWhatItsDivisionsGive)
{
    RandomClocks r;
    for (const auto& rate : Kestrova::rates)
    {
        SCOPED_TRACE (rate.name);
        for (int trial = 0; trial < 2000; ++trial)
        {
            const auto clock = r.clock (rate);
            auto scaled = clock;
            const auto factor = 2 + r.random.nextInt (6);
            scaled.numerator *= factor;
            scaled.denominator *= factor;

            const auto loop = r.loop();
            const auto time = juce::jmax (clock.origin, r.time());
            const auto where = "trial " + std::to_string (trial);

            const auto pass = PatternClock::passAt (time, loop, clock);
            expectSamePass (pass, PatternClock::passAt (time, loop, scaled), where);

            const auto offset = (FineTime)r.int64Below (1 + (juce::int64)juce::jmin ((FineTime)1 << 62, pass.patternLength));
            EXPECT_TRUE (PatternClock::songTimeOf (pass, offset, clock) == PatternClock::songTimeOf (pass, offset, scaled)) << where;
            const auto other = r.random.nextBool() ? time : r.time();
            EXPECT_TRUE (PatternClock::patternOffsetOf (pass, other, clock) == PatternClock::patternOffsetOf (pass, other, scaled)) << where;

            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// Calls as a block makes them, time stepping on in small and large steps, jumping back, and now
// and then a new clock or loop: every answer equals passAt's, and both the remembered and the
// worked out answer were given.
TEST (PatternClockShortcut, ARememberedPassIsThePassAtTheTime)
{
    RandomClocks r;
    RememberedPass remembered;
    juce::int64 numCalls = 0;

    for (int run = 0; run < 400; ++run)
    {
        const auto& rate = Kestrova::rates[(size_t)r.random.nextInt ((int)Kestrova::rates.size())];
        auto clock = r.clock (rate);
        auto loop = r.loop();
        auto time = juce::jmax (clock.origin, r.time());

        for (int call = 0; call < 200; ++call, ++numCalls)
        {
            const auto where = "run " + std::to_string (run) + " call " + std::to_string (call);
            expectSamePass (remembered.at (time, loop, clock), PatternClock::passAt (time, loop, clock), where);
            if (::testing::Test::HasFailure())
                return;

            switch (r.random.nextInt (20))
            {
            case 0:
                time -= r.int64Below (3) * loop;
                break;
            case 1:
                time += loop;
                break;
            case 2:
                loop = r.loop();
                break;
            case 3:
                clock.origin += r.random.nextBool() ? 1 : -1;
                break;
            case 4:
                clock.reset = clock.reset > 0 ? FineTime (0) : Fine::ofTicks (1 + r.int64Below (10000));
                break;
            case 5:
                time = r.time();
                break;
            default:
                time += r.int64Below (loop > Fine::ofTicks (64) ? (juce::int64)Fine::ofTicks (64) : (juce::int64)loop / 4 + 1);
                break;
            }
            time = juce::jmax (clock.origin, time);
        }
    }

    EXPECT_LT (remembered.getNumComputed(), numCalls / 2);
    EXPECT_GT (remembered.getNumComputed(), numCalls / 20);
}
