#pragma once

#include <juce_core/juce_core.h>

// What an instance does while the host is not playing. The values are stored and used as menu ids.
enum class NonPlayingMode : int
{
    NONE = 1,
    SILENCE = 2,
    PASSTHROUGH = 3,
    PATTERN = 4
};

// "NONE", "SILENCE", "PASSTHROUGH", "PATTERN"; "UNKNOWN" for any other value.
juce::String nonPlayingModeToString (NonPlayingMode mode);

// Exact, case-sensitive; any other text gives NONE.
NonPlayingMode nonPlayingModeFromString (const juce::String& text);

// "None", "Silence", "Passthrough", "Pattern"; "Unknown" for any other value.
juce::String nonPlayingModeToDisplayName (NonPlayingMode mode);
