#pragma once

#include "Scale.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Which note a pattern row plays over the held notes, for the editor's row names. The player
// keeps its own copy of the rule, on the audio thread, in Player::noteFor.
namespace RowNotes
{
// The held notes are in row order. Rows 0 to n - 1 play them; the rows beyond wrap over them,
// moving by octaves when octaves is on, or with a scale walk its notes up from the highest held
// note and down from the lowest. Nothing for no held note or a note outside 0 to 127.
std::optional<int> noteOf (const std::vector<int>& held, juce::int64 row, bool octaves,
    const std::optional<Scale>& scale = std::nullopt);
} // namespace RowNotes
