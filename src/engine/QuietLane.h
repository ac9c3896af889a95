#pragma once

#include "PatternClock.h"

// How long a loop (the pattern's, or a row's with a loop of its own) has nothing to play: most
// blocks fall between its notes, and a walk of the loop that finds nothing is most of a steady
// block's cost. A walk that went to its end remembers the earliest time it saw after the window,
// where a note starts or ends, a part is due or the next pass begins; while nothing that places
// those times changes, a window that ends before it holds nothing and needs no walk.
class QuietLane
{
public:
    // What the times a walk sees are made of.
    struct Key
    {
        juce::uint32 run = 0; // the strike epoch: a start, a jump, a switch
        juce::uint32 timeline = 0; // counts the timelines taken over
        juce::uint32 groove = 0; // counts the swing and gate values
        PatternClock::Clock clock;
        bool host = false;

        bool operator== (const Key& other) const noexcept
        {
            return run == other.run && timeline == other.timeline && groove == other.groove && host == other.host
                && clock.origin == other.clock.origin && clock.reset == other.clock.reset
                && clock.numerator == other.clock.numerator && clock.denominator == other.clock.denominator;
        }
    };

    // Whether the window (after, until) can hold nothing of the lane. Only a window that goes on
    // from the last one qualifies: it then sees nothing earlier than that one's end.
    bool isQuiet (const Key& key, FineTime after, FineTime until) noexcept
    {
        if (!(valid && after >= lastUntil - 1 && until <= quietUntil && key == lastKey))
            return false;

        lastUntil = until;
        return true;
    }

    // After a whole walk of the window ending at until: nothing of the lane lies in
    // [until, nextDue) that the walk did not see.
    void remember (const Key& key, FineTime until, FineTime nextDue) noexcept
    {
        lastKey = key;
        lastUntil = until;
        quietUntil = nextDue;
        valid = true;
    }

    void forget() noexcept { valid = false; }

private:
    Key lastKey;
    FineTime lastUntil = 0;
    FineTime quietUntil = 0;
    bool valid = false;
};
