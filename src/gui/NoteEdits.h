#pragma once

#include "engine/NoteData.h"

// The steps of the grid's wheel gestures and the note inspector, on a note's playing values.
// Values read from files or older states are not trusted: anything out of range or not a number
// is first brought into range.
namespace NoteEdits
{
constexpr double chanceStep = 0.05;

// A value the grid draws and steps from: 0 to 1, a non-number as the default.
double shownChance (double chance) noexcept;
double shownVelocity (double velocity) noexcept;
int shownRatchet (int ratchet) noexcept;

// Moves to the next multiple of 5 % in the direction of steps (each step one more), held at 0 and
// 1; a chance off the 5 % grid first reaches the grid line on that side.
double stepChance (double chance, int steps) noexcept;
int stepRatchet (int ratchet, int steps) noexcept;

// +1 for a wheel turned up or right, -1 down or left, 0 for no turn. Some systems turn Shift+wheel
// into a sideways wheel, so the vertical delta counts first and the horizontal one stands in.
int wheelDirection (float deltaX, float deltaY) noexcept;
} // namespace NoteEdits
