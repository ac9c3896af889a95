#pragma once

#include "BuiltEvents.h"

#include <array>

// The compiled patterns of an instance's slots, "A" to "H". The player's rooms read them by slot;
// only the player swaps one in.
struct PatternSlots
{
    static constexpr int count = 8;

    BuiltEvents& operator[] (int slot) noexcept { return events[(size_t)slot]; }
    const BuiltEvents& operator[] (int slot) const noexcept { return events[(size_t)slot]; }

    auto begin() const noexcept { return events.begin(); }
    auto end() const noexcept { return events.end(); }

    std::array<BuiltEvents, count> events;
};
