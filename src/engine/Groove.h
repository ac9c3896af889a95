#pragma once

#include "BuiltEvents.h"
#include "FineTime.h"

// Swing and gate: where the notes of a loop pass start and stop, measured from the pass start.
// Swing delays every second step of its grid, stretching the first step of each pair and
// squeezing the second, so times keep their order; gate scales the notes' lengths.
class Groove
{
public:
    static constexpr int straight = 50;
    static constexpr int asDrawn = 100;

    Groove() = default;

    // stepsPerBeat is 2 for a swing on eighths, 4 on sixteenths.
    Groove (int swingPercent, int stepsPerBeat, int gatePercent, int timebase, juce::int64 loopLength) noexcept;

    FineTime place (FineTime time) const noexcept { return place (time, swungUntil); }

    // The same in a pass that ends passLength after its start, earlier than the loop's end (a loop
    // reset cuts it short): the pair that its end cuts plays straight too.
    FineTime place (FineTime time, FineTime passLength) const noexcept;

    // Where the gate ends the note, before swing moves it; the start stays.
    FineTime gatedEnd (const EventNoteData& entry) const noexcept;

    // The length of each of the entry's equal ratchet parts, before swing: whole multiples of
    // fifty fine ticks, so that swing still places them exactly.
    FineTime partLength (const EventNoteData& entry) const noexcept
    {
        const auto length = gatedEnd (entry) - Fine::ofTicks (entry.start);
        const auto parts = juce::jlimit (1, 8, entry.ratchet);
        if (parts == 1)
            return length;
        return Fine::fitsIn64 (length) ? FineTime (static_cast<juce::int64> (length) / parts) : length / parts;
    }

    // The furthest swing moves any time.
    FineTime maxDelay() const noexcept { return delay; }

private:
    int swing = straight;
    int gate = asDrawn;
    FineTime step = 0;
    // Swing acts on whole pairs of steps; the pair that the loop end cuts plays straight, so
    // nothing is pushed past the end of the pass.
    FineTime swungUntil = 0;
    FineTime delay = 0; // kept: every window asks, and it is a wide division
    juce::int64 loopLength = 0;
    // Every loop a host can play fits 64 bits with room for the swing's products; only a loop
    // of billions of ticks needs the wide arithmetic.
    bool narrow = false;
};
