/*
 * Turns a pattern row into a note by wrapping over the held notes or stepping along a scale beyond
 * them, using values that Rule::of copies from the processor.
 */
#include "RowNotes.h"

#include "Kestrova.h"
#include "Ticks.h"

#include <algorithm>

namespace RowNotes
{
std::optional<int> noteOf (const std::vector<int>& held, juce::int64 row, bool octaves, const std::optional<Scale>& scale)
{
    if (held.empty())
        return std::nullopt;

    const auto count = static_cast<juce::int64> (held.size());
    // With 60, 64, 67 held and octaves on, row 4 gives 64 + 12 = 76 and row -1 gives 67 - 12 = 55;
    // with a scale, row 3 is one step above 67.
    juce::int64 note = 0;

    // The scale starts from the held notes' ends by pitch, whatever the row order.
    if (scale.has_value() && (row < 0 || row >= count))
        note = row < 0 ? scale->stepFrom (*std::min_element (held.begin(), held.end()), row)
                       : scale->stepFrom (*std::max_element (held.begin(), held.end()), row - count + 1);
    else
        note = held[static_cast<size_t> (Ticks::floorMod (row, count))] + (octaves ? 12 * Ticks::floorDiv (row, count) : 0);

    // Checked while still 64 bits wide, so a far row cannot wrap into range when narrowed.
    if (note < 0 || note > 127)
        return std::nullopt;

    return static_cast<int> (note);
}

Rule Rule::of (const Kestrova& processor)
{
    Rule rule;
    rule.held = processor.getHeldNoteNumbers();
    rule.octaves = processor.getOctaves();

    if (processor.getScaleRows())
    {
        rule.scale = Scale (processor.getScaleRoot(), processor.getScaleMode());
        rule.flats = Scale::spellsWithFlats (processor.getScaleRoot(), processor.getScaleMode());
    }

    return rule;
}
} // namespace RowNotes
