#pragma once

#include "BuiltEvents.h"
#include "PatternSlots.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class Player;

// A large pattern takes milliseconds to compile, which a block cannot afford: the thread that
// asks for a rebuild compiles it and publishes it here, one per slot; the audio thread swaps it
// in and hands the old timeline back through the fifo, so that it is freed off the audio thread.
// Every rebuild empties the fifo first, and a block retires at most one per slot.
class TimelineHandOver
{
public:
    TimelineHandOver() = default;
    ~TimelineHandOver();

    // Any thread but the audio thread, with the slot's pattern locked: a timeline that no block
    // took over yet is replaced.
    void publish (int slot, std::unique_ptr<BuiltEvents> rebuilt);

    // Audio thread: swaps every published timeline into the player; returns how many it did.
    int handTo (Player& player) noexcept;

private:
    void freeRetired();

    std::array<std::atomic<BuiltEvents*>, PatternSlots::count> pendingEvents {};
    std::atomic<juce::uint32> pendingSlots { 0 }; // a bit for each slot published since the last block looked
    juce::AbstractFifo retiredFifo { 2 * PatternSlots::count };
    std::array<BuiltEvents*, 2 * PatternSlots::count> retiredEvents {};
    std::mutex retiredMutex; // between rebuilding threads; never taken by the audio thread

    JUCE_DECLARE_NON_COPYABLE (TimelineHandOver)
};
