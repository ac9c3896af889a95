/*
 * Checks how a pattern row becomes a MIDI note from the keys held. Tables of cases go through
 * RowNotes::noteOf, first without a scale, where rows beyond the chord wrap around it, then with
 * one, where they step along the scale. The last test asks a RowNotes::Rule, which carries the
 * held notes, octave setting and scale together, whether a row falls outside MIDI's range. An
 * empty optional stands for no note.
 */
#include "engine/RowNotes.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST (RowNotes, RowsWrapOverTheHeldNotesAndMoveByOctavesWhenOctavesAreOn)
{
    const std::vector<int> chord { 60, 64, 67 };
    constexpr auto intMin = std::numeric_limits<int>::min();
    constexpr auto intMax = std::numeric_limits<int>::max();

    struct Case
    {
        std::vector<int> held;
        int row;
        bool octaves;
        std::optional<int> note;
    };

    // The row divides by the chord size, rounding down: the remainder picks the key, the quotient
    // the octaves. Row 7 over three keys is 2 * 3 + 1, so 64 + 24 = 88; row -4 is -2 * 3 + 2, so
    // 67 - 24 = 43. Rounding toward zero would break the negative rows.
    for (const auto& c : { Case { chord, 0, true, 60 }, Case { chord, 2, true, 67 }, Case { chord, 3, true, 72 },
             Case { chord, 7, true, 88 }, Case { chord, -1, true, 55 }, Case { chord, -3, true, 48 },
             Case { chord, -4, true, 43 }, Case { chord, 3, false, 60 }, Case { chord, -1, false, 67 },
             Case { chord, 7, false, 64 }, Case { { 62 }, 2, true, 86 }, Case { { 62 }, 2, false, 62 },
             Case { { 120 }, 1, true, std::nullopt }, Case { { 5 }, -1, true, std::nullopt },
             Case { {}, 0, true, std::nullopt },
             // Restored notes may lie on any row: the ends of the int range wrap too.
             Case { chord, intMin, true, std::nullopt }, Case { chord, intMax, true, std::nullopt },
             Case { chord, intMin, false, 64 }, Case { chord, intMax, false, 64 } })
    {
        SCOPED_TRACE (juce::String (c.row) + (c.octaves ? " octaves" : " no octaves") + " over " + juce::String ((int)c.held.size()));
        EXPECT_EQ (RowNotes::noteOf (c.held, c.row, c.octaves), c.note);
    }
}

// The scale walks from the highest and lowest held notes by pitch, also when the row order puts
// them elsewhere; the octave setting does not matter then.
TEST (RowNotes, RowsBeyondTheChordWalkTheScale)
{
    const Scale cMajor (0, Scale::modeNames().indexOf ("major"));
    const Scale eBlues (4, Scale::modeNames().indexOf ("blues")); // E G A A# B D

    struct Case
    {
        std::vector<int> held;
        Scale scale;
        int row;
        std::optional<int> note;
    };

    // Rows 0 to 2 take the held notes in their given order. Row 3 is the first scale note above
    // the highest, so 69, 71, 72 and 74 for rows 3 to 6; row -1 is the first below the lowest. Row
    // 37 is 35 scale steps, five octaves, above 67: 127, the last MIDI note.
    for (const auto& c : { Case { { 60, 64, 67 }, cMajor, 1, 64 }, Case { { 60, 64, 67 }, cMajor, 3, 69 },
             Case { { 60, 64, 67 }, cMajor, 6, 74 }, Case { { 60, 64, 67 }, cMajor, -2, 57 },
             Case { { 67, 60, 64 }, cMajor, 0, 67 }, Case { { 67, 60, 64 }, cMajor, 3, 69 },
             Case { { 67, 60, 64 }, cMajor, -1, 59 }, Case { { 64, 67, 71 }, eBlues, 3, 74 },
             Case { { 64, 67, 71 }, eBlues, -3, 58 }, Case { { 60, 64, 67 }, cMajor, 37, 127 },
             Case { { 60, 64, 67 }, cMajor, 38, std::nullopt }, Case { { 60, 64, 67 }, cMajor, -35, 0 },
             Case { { 60, 64, 67 }, cMajor, -36, std::nullopt }, Case { {}, cMajor, 3, std::nullopt },
             Case { { 60, 64, 67 }, cMajor, std::numeric_limits<int>::max(), std::nullopt } })
    {
        SCOPED_TRACE (juce::String (c.row) + " over " + juce::String ((int)c.held.size()) + " held from " + juce::String (c.held.empty() ? -1 : c.held[0]));
        for (const auto octaves : { true, false })
            EXPECT_EQ (RowNotes::noteOf (c.held, c.row, octaves, c.scale), c.note);
    }
}

// With keys held a row beyond MIDI's range plays nothing; without, no row is beyond anything.
TEST (RowNotes, TheRuleTellsTheRowsThatPlayNoNote)
{
    RowNotes::Rule octaves;
    octaves.held = { 60, 64, 67 };
    auto noOctaves = octaves;
    noOctaves.octaves = false;
    auto cMajor = octaves;
    cMajor.scale = Scale (0, Scale::modeNames().indexOf ("major"));
    const RowNotes::Rule nothingHeld;

    struct Case
    {
        const RowNotes::Rule& rule;
        int row;
        bool beyond;
    };

    // The edges lie one row apart: row 17 is 67 + 60 = 127 and row 18 is 60 + 72 = 132; row -15 is
    // 60 - 60 = 0 and row -16 is 67 - 72 = -5.
    for (const auto& c : { Case { octaves, 17, false }, Case { octaves, 18, true }, Case { octaves, -15, false },
             Case { octaves, -16, true }, Case { noOctaves, 1000, false }, Case { cMajor, 37, false },
             Case { cMajor, 38, true }, Case { nothingHeld, 1000, false }, Case { nothingHeld, -1000, false } })
        EXPECT_EQ (c.rule.isBeyondRange (c.row), c.beyond) << c.row;
}
} // namespace
