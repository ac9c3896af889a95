#pragma once

#include "engine/Kestrova.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <variant>

// The command line of kestrova-render. Settings of the plug-in that are not given keep what a
// new plug-in instance (or the loaded state) has.
struct RenderOptions
{
    juce::File preset;
    juce::File state;
    juce::File input;
    juce::File output;

    // Patterns for slots B to H (index 1 to 7); slot A is the preset's or the state's.
    std::array<juce::File, Kestrova::numSlots> slotPresets;

    std::optional<bool> octaves;
    std::optional<bool> usingInputVelocity;
    std::optional<int> inputMidiChannel; // 0 = any channel
    std::optional<int> outputMidiChannel;
    std::optional<double> loopReset;
    std::optional<int> swing; // percent
    std::optional<int> swingGrid; // 8 or 16: the note value that swings
    std::optional<int> gate; // percent
    std::optional<Kestrova::LatchMode> latch;
    std::optional<bool> sustainHoldsKeys; // --sustain hold; pass leaves the pedal to the instrument
    std::optional<int> patternSlot; // the slot that plays from the start, 0 = A
    std::optional<bool> programChangeSelects; // --program-change select; pass leaves them to the instrument
    std::optional<Kestrova::SwitchAt> switchAt;
    std::optional<int> rate; // an index of Kestrova::rates
    std::optional<Kestrova::Retrigger> retrigger;
    std::optional<int> catchMs;
    std::optional<Kestrova::RowOrder> rowOrder;
    std::optional<bool> scaleRows; // --beyond scale; octaves leaves the rows beyond the chord to --octaves
    std::optional<int> scaleRoot; // 0 = C
    std::optional<int> scaleMode; // an index of Scale::modeNames()
    std::optional<bool> mpe;
    std::optional<bool> pressureToVelocity;

    double sampleRate = 48000.0;
    int blockSize = 512;
    std::optional<double> bpm;

    bool summary = false;
    bool help = false;
    bool version = false;

    // Limits of the numeric options.
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 768000.0;
    static constexpr int maxBlockSize = 65536;
    static constexpr double minBpm = 1.0;
    static constexpr double maxBpm = 999.0;
    static constexpr double maxLoopReset = 4096.0;

    // The options, or one line that names the offending option and the problem. Relative paths
    // are taken from workingDirectory.
    static std::variant<RenderOptions, juce::String> parse (const juce::StringArray& arguments,
        const juce::File& workingDirectory);

    static juce::String usage();
};
