#pragma once

#include <juce_core/juce_core.h>

// kestrova-pattern as a whole: a pattern preset exported as a MIDI file through the engine, or a
// MIDI file imported as a pattern preset. Returns the exit status.
class PatternCommand
{
public:
    static constexpr int success = 0;
    static constexpr int badInput = 2;

    static constexpr int maxPasses = 1024;

    static int run (const juce::StringArray& arguments, const juce::File& workingDirectory,
        juce::OutputStream& out, juce::OutputStream& err);

    static juce::String usage();
};
