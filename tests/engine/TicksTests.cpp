/*
 * Checks the Ticks arithmetic in one table: the calls run while the table is built, and the loop
 * then compares each result with the expected one.
 */
#include "engine/Ticks.h"

#include <gtest/gtest.h>

namespace
{
constexpr auto big = Ticks::max;
constexpr auto small = Ticks::min;

struct Case
{
    // By the time a row is compared only its result is left, so this text is what tells which call
    // failed.
    const char* what;
    juce::int64 got;
    juce::int64 expected;
};

TEST (Ticks, HoldAtTheEndsOfTheRangeInsteadOfWrapping)
{
    // C++ division cuts toward zero: -1 % 96 is -1 and -1 / 96 is 0, while the floor forms must
    // give 95 and -1. fromDouble does cut toward zero, so -12.75 becomes -12, and for NaN it
    // returns its second argument.
    const Case cases[] = {
        { "add in range", Ticks::add (5, -7), -2 },
        { "add past max", Ticks::add (big - 1, 2), big },
        { "add past min", Ticks::add (small + 1, -2), small },
        { "sub in range", Ticks::sub (-5, 7), -12 },
        { "sub past max", Ticks::sub (big, -1), big },
        { "sub past min", Ticks::sub (small, 1), small },
        { "span of the whole range", Ticks::sub (big, small), big },
        { "mul in range", Ticks::mul (-3, 4), -12 },
        { "mul past max", Ticks::mul (small, -1), big },
        { "mul past min", Ticks::mul (big, -2), small },
        { "length of a range", Ticks::length (-10, 30), 40 },
        { "length of a reversed range", Ticks::length (30, -10), 0 },
        { "length of the widest range", Ticks::length (small, big), big },
        { "negate min", Ticks::negate (small), big },
        { "floorMod of a negative value", Ticks::floorMod (-1, 96), 95 },
        { "floorMod of min", Ticks::floorMod (small, 96), small % 96 + 96 },
        { "floorDiv of a negative value", Ticks::floorDiv (-1, 96), -1 },
        { "floorDiv of min", Ticks::floorDiv (small, 2), small / 2 },
        { "double beyond max", Ticks::fromDouble (1.0e30), big },
        { "double beyond min", Ticks::fromDouble (-1.0e30), small },
        { "double NaN", Ticks::fromDouble (std::numeric_limits<double>::quiet_NaN(), 7), 7 },
        { "double in range", Ticks::fromDouble (-12.75), -12 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.got, c.expected) << c.what;
}
} // namespace
