/*
 * Pins the conversions between non-playing modes and their texts, one table for each direction,
 * which do not mirror each other: a number without a mode reads as UNKNOWN, while a text without
 * one falls back to NONE.
 */
#include "settings/NonPlayingMode.h"

#include <gtest/gtest.h>

// The stored integer values name the modes, so the table starts from them.
TEST (NonPlayingMode, TextsOfEveryValue)
{
    struct Row
    {
        int value;
        const char* serialised;
        const char* displayName;
    };

    const Row rows[] {
        { 0, "UNKNOWN", "Unknown" },
        { 1, "NONE", "None" },
        { 2, "SILENCE", "Silence" },
        { 3, "PASSTHROUGH", "Passthrough" },
        { 4, "PATTERN", "Pattern" },
        { 5, "UNKNOWN", "Unknown" },
        { -1, "UNKNOWN", "Unknown" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.value);
        // The cast also lets through 5 and -1, just outside the named modes, so both conversions
        // must answer for them too.
        const auto mode = static_cast<NonPlayingMode> (row.value);
        EXPECT_EQ (nonPlayingModeToString (mode), row.serialised);
        EXPECT_EQ (nonPlayingModeToDisplayName (mode), row.displayName);
    }
}

TEST (NonPlayingMode, FromStringIsExactAndCaseSensitive)
{
    // Nothing is folded or trimmed before matching: "silence" and "PATTERN " both give NONE. So
    // does "UNKNOWN", although the other direction produces that text.
    const std::vector<std::pair<const char*, NonPlayingMode>> cases {
        { "NONE", NonPlayingMode::NONE },
        { "SILENCE", NonPlayingMode::SILENCE },
        { "PASSTHROUGH", NonPlayingMode::PASSTHROUGH },
        { "PATTERN", NonPlayingMode::PATTERN },
        { "silence", NonPlayingMode::NONE },
        { "Pattern", NonPlayingMode::NONE },
        { " PATTERN", NonPlayingMode::NONE },
        { "PATTERN ", NonPlayingMode::NONE },
        { "UNKNOWN", NonPlayingMode::NONE },
        { "4", NonPlayingMode::NONE },
        { "", NonPlayingMode::NONE },
    };

    for (const auto& [text, mode] : cases)
        EXPECT_EQ (nonPlayingModeFromString (text), mode) << "\"" << text << "\"";
}
