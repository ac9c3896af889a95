#pragma once

#include "engine/Pattern.h"

#include <vector>

// The patterns shipped under presets/. Rows index the held notes from the lowest (row 0); rows
// at or above the number of held notes play the chord an octave higher.
struct FactoryPresets
{
    struct Preset
    {
        juce::String fileName; // "up.kvpreset"
        juce::String description;
        Pattern pattern;
    };

    static std::vector<Preset> all();
};
