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

template <juce::int64 divisor, bool up>
constexpr juce::int64 divideBy (juce::int64 value) noexcept
{
    const auto q = value / divisor;
    if (value % divisor == 0)
        return q;
    return up ? (value > 0 ? q + 1 : q) : (value < 0 ? q - 1 : q);
}

// The rates are made of 1 to 4: by a constant, a division is a multiplication. The same floor
// or ceiling as the division by any divisor.
template <bool up>
FineTime divideByRate (FineTime value, juce::int64 divisor) noexcept
{
    if (Fine::fitsIn64 (value))
    {
        const auto v = static_cast<juce::int64> (value);
        switch (divisor)
        {
        case 1:
            return v;
        case 2:
            return divideBy<2, up> (v);
        case 3:
            return divideBy<3, up> (v);
        case 4:
            return divideBy<4, up> (v);
        default:
            break;
        }
    }
    return up ? Fine::ceilDiv (value, divisor) : Fine::floorDiv (value, divisor);
}
} // namespace

PatternClock::Pass PatternClock::passAt (FineTime time, FineTime loop, const Clock& clock) noexcept
{
    Pass pass;
    const auto window = clock.reset > 0 ? Fine::floorDiv (time - clock.origin, clock.reset) : FineTime (0);
    pass.base = clock.origin + window * clock.reset;

    // At 1x song time is pattern time: the same values as the divisions give, without them.
    const bool atOne = isOne (clock);
    const auto position = atOne ? time - pass.base : divideByRate<false> ((time - pass.base) * clock.numerator, clock.denominator);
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
    pass.start = pass.base + (atOne ? pass.patternStart : divideByRate<true> (pass.patternStart * clock.denominator, clock.numerator));
    pass.end = cut ? pass.base + clock.reset
                   : pass.base + (atOne ? patternEnd : divideByRate<true> (patternEnd * clock.denominator, clock.numerator));
    pass.key = Fine::ticksBelow (pass.start);
    return pass;
}

FineTime PatternClock::songTimeOf (const Pass& pass, FineTime offset, const Clock& clock) noexcept
{
    if (isOne (clock))
        return pass.base + pass.patternStart + offset;

    return pass.base + divideByRate<true> ((pass.patternStart + offset) * clock.denominator, clock.numerator);
}

FineTime PatternClock::patternOffsetOf (const Pass& pass, FineTime time, const Clock& clock) noexcept
{
    if (isOne (clock))
        return time - pass.base - pass.patternStart;

    return divideByRate<false> ((time - pass.base) * clock.numerator, clock.denominator) - pass.patternStart;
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
