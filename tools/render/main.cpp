/*
 * Passes the command line, without the program name, to the render command and returns its status
 * as the exit code.
 */
#include "RenderCommand.h"

#include "StdStream.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    StdStream out (stdout);
    StdStream err (stderr);

    // The last argument says whether stderr is a terminal.
    const auto status = RenderCommand::run (arguments, juce::File::getCurrentWorkingDirectory(), out, err,
        isatty (STDERR_FILENO) != 0);
    out.flush();
    err.flush();
    return status;
}
