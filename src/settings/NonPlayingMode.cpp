/*
 * Converts modes to and from text by searching one table, so the stored name and the displayed
 * name of a mode sit side by side.
 */
#include "NonPlayingMode.h"

namespace
{
struct ModeTexts
{
    NonPlayingMode mode;
    const char* serialised;
    const char* displayName;
};

// A new mode needs a row here, or it is written as "UNKNOWN" and read back as NONE. Changing a
// serialised name makes files that hold the old one read as NONE.
constexpr ModeTexts modeTexts[] {
    { NonPlayingMode::NONE, "NONE", "None" },
    { NonPlayingMode::SILENCE, "SILENCE", "Silence" },
    { NonPlayingMode::PASSTHROUGH, "PASSTHROUGH", "Passthrough" },
    { NonPlayingMode::PATTERN, "PATTERN", "Pattern" },
};
} // namespace

juce::String nonPlayingModeToString (NonPlayingMode mode)
{
    for (const auto& texts : modeTexts)
        if (texts.mode == mode)
            return texts.serialised;

    return "UNKNOWN";
}

NonPlayingMode nonPlayingModeFromString (const juce::String& text)
{
    for (const auto& texts : modeTexts)
        if (text == texts.serialised)
            return texts.mode;

    return NonPlayingMode::NONE;
}

juce::String nonPlayingModeToDisplayName (NonPlayingMode mode)
{
    for (const auto& texts : modeTexts)
        if (texts.mode == mode)
            return texts.displayName;

    return "Unknown";
}
