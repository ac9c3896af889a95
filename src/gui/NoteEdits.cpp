#include "NoteEdits.h"

#include <cmath>

namespace NoteEdits
{
namespace
{
constexpr int chanceGridSteps = 20; // 1 / chanceStep

// How far from a grid line a value may be and still count as on it: the steps are stored as
// doubles, and 0.35 * 20 is not exactly 7.
constexpr double onGrid = 1.0e-6;
} // namespace

double shownChance (double chance) noexcept
{
    return std::isfinite (chance) ? juce::jlimit (0.0, 1.0, chance) : 1.0;
}

double shownVelocity (double velocity) noexcept
{
    return std::isfinite (velocity) ? juce::jlimit (0.0, 1.0, velocity) : 0.0;
}

int shownRatchet (int ratchet) noexcept
{
    return juce::jlimit (1, NoteData::maxRatchet, ratchet);
}

double stepChance (double chance, int steps) noexcept
{
    if (steps == 0)
        return chance;

    const auto scaled = shownChance (chance) * chanceGridSteps;
    const auto line = steps > 0 ? std::floor (scaled + onGrid) + steps
                                : std::ceil (scaled - onGrid) + steps;
    return juce::jlimit (0, chanceGridSteps, static_cast<int> (line)) / static_cast<double> (chanceGridSteps);
}

int stepRatchet (int ratchet, int steps) noexcept
{
    return juce::jlimit (1, NoteData::maxRatchet, shownRatchet (ratchet) + juce::jlimit (-NoteData::maxRatchet, NoteData::maxRatchet, steps));
}

int wheelDirection (float deltaX, float deltaY) noexcept
{
    const auto delta = deltaY != 0.0f ? deltaY : deltaX;
    return delta > 0.0f ? 1 : (delta < 0.0f ? -1 : 0);
}
} // namespace NoteEdits
