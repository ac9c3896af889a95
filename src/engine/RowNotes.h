#pragma once

#include "Scale.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class Kestrova;

// Which note a pattern row plays over the held notes, for the editor's row names and grid. The player
// keeps its own copy of the rule, on the audio thread, in InputRouter::noteFor.
namespace RowNotes
{
// The held notes are in row order. Rows 0 to n - 1 play them; the rows beyond wrap over them,
// moving by octaves when octaves is on, or with a scale walk its notes up from the highest held
// note and down from the lowest. Nothing for no held note or a note outside 0 to 127.
std::optional<int> noteOf (const std::vector<int>& held, juce::int64 row, bool octaves,
    const std::optional<Scale>& scale = std::nullopt);

// The processor's rule as of one moment, for the editor's rows: the held notes in row order, the
// setting of the rows beyond them, and how the rows' notes are spelled.
struct Rule
{
    std::vector<int> held;
    bool octaves = true;
    std::optional<Scale> scale; // none while the rows beyond the chord go by octaves
    bool flats = false; // the scale's key is written with flats

    static Rule of (const Kestrova& processor);

    std::optional<int> noteOf (juce::int64 row) const { return RowNotes::noteOf (held, row, octaves, scale); }

    // A row the rule gives no note while keys are held: it plays nothing.
    bool isBeyondRange (juce::int64 row) const { return !held.empty() && !noteOf (row).has_value(); }

    // A row's note named as the key of the scale spells it; with sharps while no scale is on.
    juce::String nameOf (int note) const { return Scale::noteName (note, flats); }

    // The same notes spelled the same way.
    bool operator== (const Rule& other) const noexcept
    {
        return held == other.held && octaves == other.octaves && scale == other.scale && flats == other.flats;
    }
    bool operator!= (const Rule& other) const noexcept { return !operator== (other); }
};
} // namespace RowNotes
