// Feeds arbitrary file contents to Pattern::loadFromFile, as when the user picks a preset that
// another program wrote. Invariants: every pattern that loads compiles without crashing; for
// its notes with start <= end the compiled events keep the event builder's invariants; and the
// pattern saves and loads back unchanged.
#include "FuzzSupport.h"

#include "engine/Pattern.h"

#include <juce_events/juce_events.h>

namespace
{
struct Fixture
{
    fuzz::ScratchHome home;
    juce::File presetFile { home.getFolder().getChildFile ("fuzzed.kvpreset") };
    juce::File savedFile { home.getFolder().getChildFile ("saved.kvpreset") };
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

bool takesPart (const PatternNote& note, const Pattern& pattern)
{
    return note.start >= pattern.loopStart && note.end <= pattern.loopEnd;
}

void checkEventInvariants (const Pattern& pattern)
{
    const auto built = pattern.buildEvents();

    juce::int64 loopLength = 0;
    const bool lengthFits = ! __builtin_sub_overflow (pattern.loopEnd, pattern.loopStart, &loopLength);

    size_t expectedEntries = 0;
    if (lengthFits && loopLength > 0)
        for (const auto& note : pattern.notes)
            if (takesPart (note, pattern))
                ++expectedEntries;

    KESTROVA_FUZZ_CHECK (built.timebase == pattern.getTimebase());
    KESTROVA_FUZZ_CHECK (built.data.size() == expectedEntries);

    if (built.data.empty())
    {
        KESTROVA_FUZZ_CHECK (built.events.empty());
        return;
    }

    KESTROVA_FUZZ_CHECK (built.loopLength == loopLength);

    for (size_t i = 0; i < built.events.size(); ++i)
    {
        const auto& event = built.events[i];
        KESTROVA_FUZZ_CHECK (event.time >= 0 && event.time < loopLength);
        KESTROVA_FUZZ_CHECK (i == 0 || built.events[i - 1].time < event.time);

        for (const auto index : event.noteOns)
            KESTROVA_FUZZ_CHECK (index < built.data.size());
        for (const auto index : event.noteOffs)
            KESTROVA_FUZZ_CHECK (index < built.data.size());
    }

    // Every pass through the loop start stops every entry.
    KESTROVA_FUZZ_CHECK (built.events.front().time == 0);
    KESTROVA_FUZZ_CHECK (built.events.front().noteOffs.size() == built.data.size());
}

bool samePattern (const Pattern& a, const Pattern& b)
{
    if (a.getTimebase() != b.getTimebase() || a.loopStart != b.loopStart || a.loopEnd != b.loopEnd
        || a.notes.size() != b.notes.size())
        return false;

    for (size_t i = 0; i < a.notes.size(); ++i)
        if (a.notes[i].start != b.notes[i].start || a.notes[i].end != b.notes[i].end
            || a.notes[i].data.noteNumber != b.notes[i].data.noteNumber)
            return false;

    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fixture();
    fuzz::writeInputFile (f.presetFile, data, size);

    const auto loaded = Pattern::loadFromFile (f.presetFile);
    if (! loaded.has_value())
        return 0;

    // Whatever the file holds compiles; notes that end before they start are the only ones
    // whose events the builder makes no promise about.
    (void) loaded->buildEvents();

    auto wellFormed = *loaded;
    auto& notes = wellFormed.notes;
    notes.erase (std::remove_if (notes.begin(), notes.end(), [] (const PatternNote& n) { return n.start > n.end; }),
                 notes.end());
    checkEventInvariants (wellFormed);

    KESTROVA_FUZZ_CHECK (loaded->saveToFile (f.savedFile));
    const auto reloaded = Pattern::loadFromFile (f.savedFile);
    KESTROVA_FUZZ_CHECK (reloaded.has_value() && samePattern (*loaded, *reloaded));
    return 0;
}
