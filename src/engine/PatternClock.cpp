#include "PatternClock.h"

#include <cmath>

namespace
{
// Only 1/1 itself: another ratio of one, such as 3/3, takes the divisions, which is how the
// shortcut is held against them.
bool isOne (const PatternClock::Clock& clock) noexcept
{
    return clock.numerator == 1 && clock.denominator == 1;
}

} // namespace

PatternClock::Pass PatternClock::passAt (FineTime time, FineTime loop, const Clock& clock) noexcept
{
    Pass pass;
    const auto window = clock.reset > 0 ? Fine::floorDiv (time - clock.origin, clock.reset) : FineTime (0);
    pass.base = clock.origin + window * clock.reset;

    // At 1x song time is pattern time: the same values as the divisions give, without them.
    const bool atOne = isOne (clock);
    const auto position = atOne ? time - pass.base : RateDivision::divideByRate<false> ((time - pass.base) * clock.numerator, clock.denominator);
    pass.patternStart = Fine::floorDiv (position, loop) * loop;
    auto patternEnd = pass.patternStart + loop;

    // The last pass before a reset is cut short. Rates have denominators that divide a tick's
    // fine ticks, so the reset's pattern length is exact.
    bool cut = false;
    if (clock.reset > 0)
    {
        const auto resetLength = atOne ? clock.reset : clock.reset * clock.numerator / clock.denominator;
        if (resetLength <= patternEnd)
        {
            patternEnd = resetLength;
            cut = true;
        }
    }

    pass.patternLength = patternEnd - pass.patternStart;
    pass.start = pass.base + (atOne ? pass.patternStart : RateDivision::divideByRate<true> (pass.patternStart * clock.denominator, clock.numerator));
    pass.end = cut ? pass.base + clock.reset
                   : pass.base + (atOne ? patternEnd : RateDivision::divideByRate<true> (patternEnd * clock.denominator, clock.numerator));
    pass.key = Fine::ticksBelow (pass.start);
    return pass;
}

FineTime PatternClock::laneLoop (const BuiltEvents& events, int lane) noexcept
{
    const auto length = lane == 0 ? events.loopLength : events.lanes[(size_t)(lane - 1)].loopLength;
    return Fine::ofTicks (length);
}

PatternClock::Clock PatternClock::workOutClock (int slot, bool host) const noexcept
{
    const auto timebase = slots[slot].timebase;

    Clock clock;
    clock.reset = Fine::ofTicks (resetLengthFor (timebase));
    clock.numerator = rateNumerator;
    clock.denominator = rateDenominator;

    if (host && restarted)
    {
        // A slot rebuilt with another timebase finds its origin in its new ticks.
        const auto origin = restartOrigin[(size_t)slot];
        const auto originTimebase = restartTimebase[(size_t)slot];
        clock.origin = originTimebase != timebase && originTimebase > 0 && timebase > 0
            ? Fine::floorDiv (origin * timebase, originTimebase)
            : origin;
    }

    lastClock = clock;
    lastSlot = slot;
    lastHost = host;
    lastTimebase = timebase;
    lastChanges = changes;
    return clock;
}

bool PatternClock::isNewRate (int numerator, int denominator) const noexcept
{
    return juce::jmax (1, numerator) != rateNumerator || juce::jmax (1, denominator) != rateDenominator;
}

void PatternClock::setRate (int numerator, int denominator) noexcept
{
    rateNumerator = juce::jmax (1, numerator);
    rateDenominator = juce::jmax (1, denominator);
    ++changes;
}

void PatternClock::restartSlot (int slot, FineTime origin, int timebase) noexcept
{
    restarted = true;
    restartOrigin[(size_t)slot] = origin;
    restartTimebase[(size_t)slot] = timebase;
    ++changes;
}

juce::int64 PatternClock::resetLengthFor (int timebase) const noexcept
{
    // A reset further away than any tick a block can reach never happens; such a length (from a
    // restored state) would not even fit the tick type.
    const auto resetTicks = loopResetBeats > 0.0 ? std::ceil (timebase * loopResetBeats) : 0.0;
    return resetTicks >= 1.0 && resetTicks < 4.0e18 ? static_cast<juce::int64> (resetTicks) : 0;
}
