#pragma once

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

// kestrova-render as a whole: reads the options and files, sets up a plug-in instance, renders
// and writes the output. Returns the exit status.
class RenderCommand
{
public:
    static constexpr int success = 0;
    static constexpr int badInput = 2;

    static int run (const juce::StringArray& arguments, const juce::File& workingDirectory,
        juce::OutputStream& out, juce::OutputStream& err, bool showProgress);

    // What run reports of a file it cannot use: one line naming it.
    struct Failure
    {
        juce::String subject;
        juce::String problem;
    };

    // Sets up the instance a render plays: the state or the presets, then the settings given.
    // Throws a Failure for a file that cannot be read.
    static void configure (Kestrova& processor, const RenderOptions& options);
};
