#pragma once

#include "PatternClock.h"

// The pass that a loop's times lie in, remembered from the last time asked: a block's times
// mostly fall in the pass the block before found, and every time in [start, end) of a pass, on
// the same loop and clock, gives that pass again. Only a time outside it costs the divisions.
class RememberedPass
{
public:
    const PatternClock::Pass& at (FineTime time, FineTime loop, const PatternClock::Clock& clock) noexcept
    {
        if (!(valid && time >= pass.start && time < pass.end && loop == passLoop && sameClock (clock)))
        {
            pass = PatternClock::passAt (time, loop, clock);
            passLoop = loop;
            passClock = clock;
            valid = true;
            ++numComputed;
        }
        return pass;
    }

    // How often a pass was worked out, not taken from memory.
    juce::int64 getNumComputed() const noexcept { return numComputed; }

private:
    bool sameClock (const PatternClock::Clock& clock) const noexcept
    {
        return clock.origin == passClock.origin && clock.reset == passClock.reset && clock.numerator == passClock.numerator
            && clock.denominator == passClock.denominator;
    }

    PatternClock::Pass pass;
    FineTime passLoop = 0;
    PatternClock::Clock passClock;
    bool valid = false;
    juce::int64 numComputed = 0;
};
