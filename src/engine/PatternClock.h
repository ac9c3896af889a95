#pragma once

#include "FineTime.h"
#include "PatternSlots.h"

namespace RateDivision
{
template <juce::int64 divisor, bool up>
forcedinline constexpr juce::int64 divideBy (juce::int64 value) noexcept
{
    const auto q = value / divisor;
    if (value % divisor == 0)
        return q;
    return up ? (value > 0 ? q + 1 : q) : (value < 0 ? q - 1 : q);
}

// The rates are made of 1 to 4: by a constant, a division is a multiplication. The same floor
// or ceiling as the division by any divisor.
template <bool up>
forcedinline FineTime divideByRate (FineTime value, juce::int64 divisor) noexcept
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
} // namespace RateDivision

// How song time becomes each slot's pattern time: from an origin (the song's start, the own
// clock's first key, or a restart), at the rate, starting over at every loop reset counted from
// the origin. Times in a slot's fine ticks. Audio thread only.
class PatternClock
{
public:
    struct Clock
    {
        FineTime origin = 0;
        FineTime reset = 0; // of song time; 0 for none
        juce::int64 numerator = 1, denominator = 1; // the rate
    };

    // One pass of a loop: where it starts and ends in song time, the reset window's start, and the
    // pattern time at its start and its length. The key, its start in whole song ticks, names the
    // pass for chance.
    struct Pass
    {
        FineTime start = 0, end = 0;
        FineTime base = 0;
        FineTime patternStart = 0, patternLength = 0;
        juce::int64 key = 0;
    };

    explicit PatternClock (const PatternSlots& slotsToRead) noexcept
        : slots (slotsToRead)
    {
    }

    static Pass passAt (FineTime time, FineTime loop, const Clock& clock) noexcept;
    // The song time of a pattern time counted from the pass's start, and back.
    static FineTime songTimeOf (const Pass& pass, FineTime offset, const Clock& clock) noexcept
    {
        // At 1x song time is pattern time. Only 1/1 itself: 3/3 takes the division, which is how
        // the shortcut is held against it.
        if (clock.numerator == 1 && clock.denominator == 1)
            return pass.base + pass.patternStart + offset;

        return pass.base + RateDivision::divideByRate<true> ((pass.patternStart + offset) * clock.denominator, clock.numerator);
    }

    static FineTime patternOffsetOf (const Pass& pass, FineTime time, const Clock& clock) noexcept
    {
        if (clock.numerator == 1 && clock.denominator == 1)
            return time - pass.base - pass.patternStart;

        return RateDivision::divideByRate<false> ((time - pass.base) * clock.numerator, clock.denominator) - pass.patternStart;
    }

    // The loop of the pattern (lane 0) or of a row with a loop of its own.
    static FineTime laneLoop (const BuiltEvents& events, int lane) noexcept;

    forcedinline Clock clockFor (int slot, bool host) const noexcept
    {
        // Asked more than once a block, and changed only by a setting, a restart or a rebuild.
        if (slot == lastSlot && host == lastHost && changes == lastChanges && slots[slot].timebase == lastTimebase)
            return lastClock;
        return workOutClock (slot, host);
    }

    // Of the block's settings.
    void setLoopReset (double beats) noexcept
    {
        if (beats != loopResetBeats)
            ++changes;
        loopResetBeats = beats;
    }

    // A new rate moves the pattern to where it puts it, as a jump does.
    bool isNewRate (int numerator, int denominator) const noexcept;
    void setRate (int numerator, int denominator) noexcept;
    juce::int64 getRateNumerator() const noexcept { return rateNumerator; }
    juce::int64 getRateDenominator() const noexcept { return rateDenominator; }

    // A restart puts the slot's pattern start at the origin, in its ticks of the timebase, while
    // the host plays; a new run of the transport follows the song again.
    void restartSlot (int slot, FineTime origin, int timebase) noexcept;
    FineTime restartOriginOf (int slot) const noexcept { return restartOrigin[(size_t)slot]; }
    // Counts what changes the clocks: rate, loop reset, restarts.
    juce::uint32 getChanges() const noexcept { return changes; }

    void forgetRestart() noexcept
    {
        restarted = false;
        ++changes;
    }

private:
    Clock workOutClock (int slot, bool host) const noexcept;
    juce::int64 resetLengthFor (int timebase) const noexcept;

    const PatternSlots& slots;
    double loopResetBeats = 0.0;

    // The rate in use, which a new one replaces as a jump does.
    juce::int64 rateNumerator = 1, rateDenominator = 1;

    bool restarted = false;
    std::array<FineTime, PatternSlots::count> restartOrigin {};
    std::array<int, PatternSlots::count> restartTimebase {};

    // The last clock worked out, and what it was worked out from.
    juce::uint32 changes = 0;
    mutable Clock lastClock;
    mutable int lastSlot = -1;
    mutable bool lastHost = false;
    mutable int lastTimebase = 0;
    mutable juce::uint32 lastChanges = 0;

    JUCE_DECLARE_NON_COPYABLE (PatternClock)
};
