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

    HeldKeys();

    // Ascending; what the pattern's rows index.
    const juce::SortedSet<InputNote>& notes() const noexcept { return held; }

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
    void holdKeysDown() noexcept;

    juce::SortedSet<InputNote> held;
    std::bitset<128> down;      // keys down, and keys the pedal holds
    std::bitset<128> sustained; // of those, the ones released under the pedal
    std::array<double, 128> velocities {};
    bool pedal = false;
};
