#include "PatternCommand.h"

#include <juce_events/juce_events.h>

namespace
{
// Unbuffered, so that messages keep their order.
class StdStream : public juce::OutputStream
{
public:
    explicit StdStream (FILE* f)
        : file (f)
    {
    }

    void flush() override { std::fflush (file); }
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return 0; }

    bool write (const void* data, size_t numBytes) override
    {
        return std::fwrite (data, 1, numBytes, file) == numBytes;
    }

private:
    FILE* file;
};
} // namespace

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
