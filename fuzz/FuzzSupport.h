#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz
{
// A broken invariant is a finding like a crash: say which one, then stop so libFuzzer keeps the input.
#define KESTROVA_FUZZ_CHECK(condition)                                                      \
    do                                                                                      \
    {                                                                                       \
        if (! (condition))                                                                  \
        {                                                                                   \
            std::fprintf (stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (false)

// Points the per-user application-data folder at a fresh scratch folder for the whole run, so
// the fuzzers never read or write the real user's settings. JUCE on Linux takes that folder from
// HOME ("~/.config"), so HOME moves there as well as XDG_CONFIG_HOME. Removed again at exit.
class ScratchHome
{
public:
    ScratchHome()
    {
        // libFuzzer ends a timed run without running destructors, so scripts/fuzz.sh names a
        // folder that it removes itself; a fresh temporary folder otherwise. With -fork several
        // processes share that name: each works in a subfolder of its own.
        if (const char* given = std::getenv ("KESTROVA_FUZZ_HOME"))
        {
            folder = juce::File (given).getChildFile ("process-" + juce::String (static_cast<int> (::getpid())));
            folder.deleteRecursively();
            if (! folder.createDirectory())
            {
                std::fprintf (stderr, "cannot make %s\n", folder.getFullPathName().toRawUTF8());
                std::abort();
            }
        }
        else
        {
            char pattern[] = "/tmp/kestrova-fuzz-XXXXXX";
            if (::mkdtemp (pattern) == nullptr)
            {
                std::perror ("mkdtemp");
                std::abort();
            }
            folder = juce::File (pattern);
        }

        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchHome() { folder.deleteRecursively(); }

    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;
};

// JUCE's shutdown deletes its singletons (the timer thread among them) from a list that is a
// function's static, made with the first of them. A fixture that is itself such a static must make
// one while it is constructed, or the list is destroyed before the fixture shuts JUCE down: every
// processor runs a timer, which makes the timer thread.
class TimerThreadFirst
{
public:
    TimerThreadFirst()
    {
        struct Idle : juce::Timer
        {
            void timerCallback() override {}
        } idle;
        idle.startTimer (1000);
        idle.stopTimer();
    }
};

// Invalid inputs make the settings code log; printing that for every input would slow the run.
class SilentLogger : public juce::Logger
{
public:
    SilentLogger() { juce::Logger::setCurrentLogger (this); }
    ~SilentLogger() override { juce::Logger::setCurrentLogger (nullptr); }

private:
    void logMessage (const juce::String&) override {}
};

// Puts an input where the code under test reads it, or removes the file for an empty input. A
// plain write: JUCE's writers sync every file to the disk, which only slows the run, since the
// reader sees the same bytes either way.
inline void writeInputFile (const juce::File& file, const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        if (! file.deleteFile())
            std::abort();
        return;
    }

    auto* stream = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (stream == nullptr)
        std::abort();

    const bool written = std::fwrite (data, 1, size, stream) == size;
    if (std::fclose (stream) != 0 || ! written)
        std::abort();
}

// The text of a byte block as the plug-in's readers see it: JUCE's stream reading of UTF-8.
inline juce::String textOf (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    return stream.readEntireStreamAsString();
}
} // namespace fuzz
