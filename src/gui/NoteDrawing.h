#pragma once

#include "engine/NoteData.h"

#include <juce_graphics/juce_graphics.h>

// How the grid draws one note's body: velocity fills it from the bottom up over a dim base of the
// whole note, chance makes it translucent, and ratchets mark its parts with ticks from the top.
namespace NoteDrawing
{
// The opacity of a note's fill: full at chance 1, already lighter a little below it, and still
// plain to see at chance 0.
float fillAlpha (double chance) noexcept;

// How many of a note's pixel rows, counted from its bottom, its velocity fills in full.
int velocityHeight (int height, double velocity) noexcept;

// Where the ticks between a ratchet's parts fall: x positions inside the note, none for a single
// part or for parts too narrow to tell apart.
juce::Array<int> ratchetSeparators (juce::Rectangle<int> bounds, int ratchet);

// How far a ratchet's ticks reach down from the note's top edge.
int ratchetTickLength (int height) noexcept;

// Paints the note in its colour: the dim base, the velocity's part, the ratchet ticks and the
// outline.
void paintNote (juce::Graphics& g, juce::Rectangle<int> bounds, const NoteData& data, juce::Colour fill);
} // namespace NoteDrawing
