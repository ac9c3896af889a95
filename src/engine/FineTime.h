#pragma once

#include <juce_core/juce_core.h>

#include <limits>

// Times finer than a tick. Gate lengths are hundredths of a note, swing moves steps by
// fiftieths and a note may be split into up to eight equal parts: a fine tick divides all of
// those exactly, so a moved time still lands on the very sample its exact value gives.
using FineTime = __int128;

namespace Fine
{
constexpr juce::int64 perTick = 4'200'000; // 100 * 50 * 840

constexpr FineTime maxTime = static_cast<FineTime> (std::numeric_limits<juce::int64>::max()) * perTick * 2;
constexpr FineTime minTime = -maxTime;

constexpr FineTime ofTicks (juce::int64 ticks) noexcept { return static_cast<FineTime> (ticks) * perTick; }

constexpr bool fitsIn64 (FineTime value) noexcept
{
    return value >= std::numeric_limits<juce::int64>::min() && value <= std::numeric_limits<juce::int64>::max();
}

// Floor and ceiling division for a positive divisor. Times within the 64-bit range, which is
// every transport a host reaches, take the processor's own division instead of the library's.
constexpr FineTime floorDiv (FineTime value, FineTime divisor) noexcept
{
    if (fitsIn64 (value) && fitsIn64 (divisor))
    {
        const auto v = static_cast<juce::int64> (value), d = static_cast<juce::int64> (divisor);
        const auto q = v / d;
        return (v % d != 0 && v < 0) ? q - 1 : q;
    }

    const auto q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

constexpr FineTime ceilDiv (FineTime value, FineTime divisor) noexcept
{
    if (fitsIn64 (value) && fitsIn64 (divisor))
    {
        const auto v = static_cast<juce::int64> (value), d = static_cast<juce::int64> (divisor);
        const auto q = v / d;
        return (v % d != 0 && v > 0) ? q + 1 : q;
    }

    const auto q = value / divisor;
    return (value % divisor != 0 && value > 0) ? q + 1 : q;
}

// Ticks of any time, the 128-bit way.
constexpr juce::int64 wideTicksBelow (FineTime time) noexcept
{
    const auto ticks = floorDiv (time, perTick);
    if (ticks > std::numeric_limits<juce::int64>::max())
        return std::numeric_limits<juce::int64>::max();
    if (ticks < std::numeric_limits<juce::int64>::min())
        return std::numeric_limits<juce::int64>::min();
    return static_cast<juce::int64> (ticks);
}

// Whole ticks, held within the 64-bit tick range. A constant divisor: a multiplication, where
// the time fits.
forcedinline constexpr juce::int64 ticksBelow (FineTime time) noexcept
{
    if (!fitsIn64 (time))
        return wideTicksBelow (time);

    const auto v = static_cast<juce::int64> (time);
    const auto q = v / perTick;
    return (v % perTick != 0 && v < 0) ? q - 1 : q;
}
} // namespace Fine
