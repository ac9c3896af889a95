#pragma once

#include "engine/NoteData.h"

#include <juce_graphics/juce_graphics.h>

// How the grid draws one note's body: the fill fades with the note's chance and the ratchets
// divide it into equal parts.
namespace NoteDrawing
{
// The opacity of a note's fill: full at chance 1, and still plain to see at chance 0.
float fillAlpha (double chance) noexcept;

// Fills the note in its colour (faded by chance), shades the top by the missing velocity, and
// draws the ratchet separators and the outline.
void paintNote (juce::Graphics& g, juce::Rectangle<int> bounds, const NoteData& data, juce::Colour fill);

// Where the separators between a ratchet's parts fall: x positions inside the note, none for a
// single part or for parts too narrow to tell apart.
juce::Array<int> ratchetSeparators (juce::Rectangle<int> bounds, int ratchet);
} // namespace NoteDrawing
