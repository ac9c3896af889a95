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
};
