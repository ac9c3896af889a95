#pragma once

#include <juce_core/juce_core.h>

#include <limits>

// Tick arithmetic that holds at the ends of the 64-bit tick range instead of wrapping round.
// Ticks from a restored project or a preset made elsewhere may lie anywhere in the range; every
// sum or difference of such a tick goes through here, in the playback and in the editor alike.
namespace Ticks
{
constexpr juce::int64 max = std::numeric_limits<juce::int64>::max();
constexpr juce::int64 min = std::numeric_limits<juce::int64>::min();

// a + b, held at max or min when the sum does not fit.
constexpr juce::int64 add (juce::int64 a, juce::int64 b) noexcept
{
    juce::int64 sum = 0;
    if (__builtin_add_overflow (a, b, &sum))
        return b > 0 ? max : min;
    return sum;
}

// a - b, held at max or min when the difference does not fit.
constexpr juce::int64 sub (juce::int64 a, juce::int64 b) noexcept
{
    juce::int64 difference = 0;
    if (__builtin_sub_overflow (a, b, &difference))
        return b < 0 ? max : min;
    return difference;
}

// a * b, held at max or min when the product does not fit.
constexpr juce::int64 mul (juce::int64 a, juce::int64 b) noexcept
{
    juce::int64 product = 0;
    if (__builtin_mul_overflow (a, b, &product))
        return (a < 0) != (b < 0) ? min : max;
    return product;
}

// The length of the half-open range [start, end): 0 for an empty or reversed one, held at max
// for one wider than the range can count.
constexpr juce::int64 length (juce::int64 start, juce::int64 end) noexcept
{
    return end > start ? sub (end, start) : 0;
}

// -a, held at max for the one value whose negation does not fit.
constexpr juce::int64 negate (juce::int64 a) noexcept
{
    return a == min ? max : -a;
}

// Floor division and the matching non-negative remainder for a positive divisor; neither
// overflows, whatever the value.
constexpr juce::int64 floorMod (juce::int64 value, juce::int64 divisor) noexcept
{
    const auto r = value % divisor;
    return r < 0 ? r + divisor : r;
}

constexpr juce::int64 floorDiv (juce::int64 value, juce::int64 divisor) noexcept
{
    const auto q = value / divisor;
    return value % divisor < 0 ? q - 1 : q;
}

// A finite or infinite double as the nearest tick within the range; NaN gives fallback.
inline juce::int64 fromDouble (double value, juce::int64 fallback = 0) noexcept
{
    if (value != value)
        return fallback;
    // 2^63 is exactly representable; everything at or beyond it is held.
    if (value >= 9223372036854775808.0)
        return max;
    if (value < -9223372036854775808.0)
        return min;
    return static_cast<juce::int64> (value);
}
} // namespace Ticks
