#pragma once

#include "Pattern.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

// A take: the notes played into the pattern while recording. The audio thread writes their
// events into a fixed ring without allocating or locking; the message thread reads them and,
// once the take ends, makes the pattern of them.
class TakeRecorder
{
public:
    struct Event
    {
        enum Kind : std::uint8_t
        {
            noteOn,
            noteOff,
            end // the take ends: notes still held end here
        };

        Kind kind = noteOn;
        std::uint8_t note = 0;
        float velocity = 0.0f;
        juce::int64 sample = 0; // counted since the player's first block
        juce::int64 position = 0; // the pattern's tick in its loop there, from the loop start
        double ticksPerSample = 0.0; // of the pattern's time, at the tempo and rate then
    };

    // Room for the events of at least 4,096 notes, and the end.
    static constexpr int capacity = 2 * 4096 + 256;

    // Audio thread. Returns false when the ring is full: the take then stops taking notes (an
    // end still fits, as room is kept for it).
    bool push (const Event& event) noexcept;

    // Message thread: the events written since the last call, in order.
    void takeEvents (std::vector<Event>& into);

    // Whether the current take ran out of room; cleared when a new take starts.
    bool isFull() const noexcept { return full.load (std::memory_order_relaxed); }
    void setFull (bool isNowFull) noexcept { full.store (isNowFull, std::memory_order_relaxed); }

    struct Options
    {
        bool quantise = true;
        bool overdub = false;
        juce::int64 snapTicks = 24;
    };

    // Message thread: the pattern that a whole take makes of the base, or nothing for a take
    // without notes. Distinct pitches from the lowest up become rows 0, 1, 2 ...
    static std::optional<Pattern> makePattern (const std::vector<Event>& take, const Pattern& base, const Options& options);

private:
    juce::AbstractFifo fifo { capacity };
    std::array<Event, (size_t) capacity> events {};
    std::atomic<bool> full { false };
};
