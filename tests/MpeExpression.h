#pragma once

#include <ostream>

namespace KestrovaTest
{
// A member channel's expression as the output says it: pitch bend, channel pressure, slide (74).
struct Expression
{
    int bend = 8192;
    int pressure = 0;
    int slide = 64;

    bool operator== (const Expression& other) const
    {
        return bend == other.bend && pressure == other.pressure && slide == other.slide;
    }
};

std::ostream& operator<< (std::ostream& os, const Expression& e)
{
    return os << "bend " << e.bend << " pressure " << e.pressure << " slide " << e.slide;
}
} // namespace KestrovaTest
