#include "PatternCommand.h"

#include "StdStream.h"

#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    // The export runs a processor instance, which wants JUCE's message thread.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    StdStream out (stdout);
    StdStream err (stderr);

    const auto status = PatternCommand::run (arguments, juce::File::getCurrentWorkingDirectory(), out, err);
    out.flush();
    err.flush();
    return status;
}
