#pragma once

#include "InputNote.h"

#include <juce_core/juce_core.h>

#include <array>
#include <bitset>

// The notes the pattern plays over: the keys held down, and the ones that latch or the sustain
// pedal keep. Audio thread only; nothing here allocates once constructed.
class HeldKeys
{
public:
    // What releasing keys does: off releases them; latch keeps the chord until the next first key;
    // add toggles each key in and out of the chord; transpose moves the latched chord to a single
    // key and latches a new chord from two or more keys down together.
    enum class Latch
    {
        off,
        latch,
        add,
        transpose
    };

    // Which held note each row plays: row 0 the lowest, or the one pressed first.
    enum class RowOrder
    {
        pitch,
        played
    };

    // The held notes in the order the rows index them, without copying them.
    struct Rows
    {
        const InputNote* first = nullptr;
        int count = 0;

        int size() const noexcept { return count; }
        bool isEmpty() const noexcept { return count == 0; }
        const InputNote& operator[] (int index) const noexcept { return first[index]; }
        const InputNote* begin() const noexcept { return first; }
        const InputNote* end() const noexcept { return first + count; }
    };

    HeldKeys();

    // Ascending.
    const juce::SortedSet<InputNote>& notes() const noexcept { return held; }

    // What the pattern's rows index: ascending, or in the order the notes joined the held set.
    Rows rows() const noexcept;
    RowOrder getOrder() const noexcept { return order; }
    void setOrder (RowOrder newOrder) noexcept;

    // Returns whether the key starts a new figure: the first key after all were up (the own clock
    // starts over on it).
    bool press (int note, double velocity, Latch latch) noexcept;
    void release (int note, Latch latch) noexcept;

    // While the pedal holds, released keys count as down until it lets go.
    void setPedal (bool down, Latch latch) noexcept;

    // Latch switched off: only the keys down stay.
    void keepOnlyKeysDown() noexcept;

    void clear() noexcept;

private:
    void letGo (int note, Latch latch) noexcept;
    // The keys down become the held set: in the order they went down, or, for notes it holds
    // already, in the order they joined it.
    void holdKeysDown (bool keepPlaces) noexcept;
    void add (const InputNote& note, juce::uint64 place) noexcept;
    void arrange() noexcept;

    juce::SortedSet<InputNote> held;
    RowOrder order = RowOrder::pitch;
    // Of the held notes in played order, arranged after every change.
    std::array<InputNote, 128> played {};
    int numPlayed = 0;
    // A note's place in the played order is the count of presses when it joined the held set; a
    // note that stays held keeps it, also when it is struck again, and a moved chord's notes keep
    // the places of the notes they moved from.
    std::array<juce::uint64, 128> places {};
    std::array<juce::uint64, 128> pressedAt {}; // of the keys down
    juce::uint64 presses = 0;
    std::bitset<128> down;      // keys down, and keys the pedal holds
    std::bitset<128> sustained; // of those, the ones released under the pedal
    std::array<double, 128> velocities {};
    bool pedal = false;
};
