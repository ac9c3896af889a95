#pragma once

#include <limits>

// Row arithmetic that holds at the ends of the int range instead of wrapping round: a restored
// project or a preset made elsewhere may put a note on any row.
namespace Rows
{
constexpr int max = std::numeric_limits<int>::max();
constexpr int min = std::numeric_limits<int>::min();

// a + b, held at max or min when the sum does not fit.
constexpr int add (int a, int b) noexcept
{
    int sum = 0;
    if (__builtin_add_overflow (a, b, &sum))
        return b > 0 ? max : min;
    return sum;
}

// a - b, held at max or min when the difference does not fit.
constexpr int sub (int a, int b) noexcept
{
    int difference = 0;
    if (__builtin_sub_overflow (a, b, &difference))
        return b < 0 ? max : min;
    return difference;
}
} // namespace Rows
