#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// Row arithmetic that holds at the ends of the int range instead of wrapping round: a restored
// project or a preset made elsewhere may put a note on any row. Two rows always add up within
// 64 bits, so the exact result is held to the int range.
namespace Rows
{
constexpr int max = std::numeric_limits<int>::max();
constexpr int min = std::numeric_limits<int>::min();

constexpr int held (std::int64_t value) noexcept
{
    return static_cast<int> (std::clamp<std::int64_t> (value, min, max));
}

// a + b, held at max or min when the sum does not fit.
constexpr int add (int a, int b) noexcept { return held (static_cast<std::int64_t> (a) + b); }

// a - b, held at max or min when the difference does not fit.
constexpr int sub (int a, int b) noexcept { return held (static_cast<std::int64_t> (a) - b); }
} // namespace Rows
