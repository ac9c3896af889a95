#pragma once

#include "FineTime.h"

#include <array>

// How long each loop (the pattern's, and each row's with a loop of its own) has nothing to play:
// most blocks fall between its notes, and a walk of the loop that finds nothing is most of a
// steady block's cost. A walk that went to its end remembers the earliest time it saw after its
// window, where a note starts or ends, a part is due or the next pass begins; while nothing that
// places those times changes, a window that ends before it holds nothing and needs no walk.
class QuietLanes
{
public:
    static constexpr int maxLanes = 9;

    // What the times a walk sees are made of, as counts of their changes.
    struct Key
    {
        juce::uint32 run = 0; // the strike epoch: a start, a jump, a switch
        juce::uint32 timeline = 0; // the timelines taken over
        juce::uint32 groove = 0; // the swing and gate values
        juce::uint32 clock = 0; // rate, loop reset and restarts
        int slot = 0;
        bool host = false;

        bool operator== (const Key& other) const noexcept
        {
            return run == other.run && timeline == other.timeline && groove == other.groove && clock == other.clock
                && slot == other.slot && host == other.host;
        }
    };

    // A window (after, until) begins. Its loops may be skipped only where it goes on from the last
    // window: it then sees nothing earlier than that one's end.
    void startWindow (const Key& key, FineTime after, FineTime until, bool maySkip) noexcept
    {
        if (!(key == lastKey))
        {
            lastKey = key;
            ++generation;
        }

        skippable = maySkip && after >= lastUntil - 1;
        lastUntil = until;
    }

    // Whether the window can hold nothing of the lane.
    bool isQuiet (int lane) const noexcept
    {
        return skippable && lane < maxLanes && lanes[(size_t)lane].generation == generation && lastUntil <= lanes[(size_t)lane].quietUntil;
    }

    // Whether the window can hold nothing of lanes 0 to numLanes - 1, all of them walked before.
    bool allQuiet (int numLanes) const noexcept
    {
        if (!skippable || numLanes > maxLanes)
            return false;

        for (int lane = 0; lane < numLanes; ++lane)
            if (!isQuiet (lane))
                return false;
        return true;
    }

    // After a whole walk of the window: nothing of the lane lies in [the window's end, nextDue)
    // that the walk did not see.
    void remember (int lane, FineTime nextDue) noexcept
    {
        if (lane < maxLanes)
            lanes[(size_t)lane] = { nextDue, generation };
    }

    void forget (int lane) noexcept
    {
        if (lane < maxLanes)
            lanes[(size_t)lane].generation = 0;
    }

    // The values changed: what every loop saw is out of date.
    void forgetAll() noexcept { ++generation; }

private:
    struct Lane
    {
        FineTime quietUntil = 0;
        juce::uint32 generation = 0; // of the key it was seen under; 0 for none
    };

    std::array<Lane, maxLanes> lanes {};
    Key lastKey;
    juce::uint32 generation = 1;
    FineTime lastUntil = 0;
    bool skippable = false;
};
