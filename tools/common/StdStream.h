#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

// A C stream as a JUCE OutputStream for the command-line tools. Unbuffered, so that a progress
// line shows at once and messages keep their order.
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
