// Feeds arbitrary file contents to Pattern::loadFromFile, as when the user picks a preset that
// another program wrote. Invariants: every pattern that loads compiles without crashing; for
// its notes with start <= end the compiled events keep the event builder's invariants, in the
// pattern's timeline and in the lanes of the rows with loops of their own; and the pattern saves
// and loads back unchanged, row loops too.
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

// A note of a row with its own loop takes part when it starts inside that loop, any other when
// it lies wholly inside the pattern's loop.
bool takesPart (const PatternNote& note, const Pattern& pattern)
{
    const auto rowLoop = pattern.getRowLoop (note.data.noteNumber);
    if (rowLoop > 0)
        return note.start >= pattern.loopStart && static_cast<__int128> (note.start) - pattern.loopStart < rowLoop;

    return note.start >= pattern.loopStart && note.end <= pattern.loopEnd;
}

// One timeline, the pattern's or a lane's: times ascend within [0, length), indices name entries
// of the timeline's lane, and the first event, at time 0, stops every entry of it.
void checkTimeline (const BuiltEvents& built, const std::vector<BuiltEvent>& events, juce::int64 length, int lane)
{
    size_t entries = 0;
    for (const auto& entry : built.data)
        entries += entry.lane == lane ? 1 : 0;

    KESTROVA_FUZZ_CHECK (events.empty() == (entries == 0));
    if (events.empty())
        return;

    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& event = events[i];
        KESTROVA_FUZZ_CHECK (event.time >= 0 && event.time < length);
        KESTROVA_FUZZ_CHECK (i == 0 || events[i - 1].time < event.time);

        for (const auto& indices : { event.noteOns, event.noteOffs })
            for (const auto index : indices)
                KESTROVA_FUZZ_CHECK (index < built.data.size() && built.data[index].lane == lane);
    }

    KESTROVA_FUZZ_CHECK (events.front().time == 0);
    KESTROVA_FUZZ_CHECK (events.front().noteOffs.size() == entries);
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
        KESTROVA_FUZZ_CHECK (built.events.empty() && built.lanes.empty());
        return;
    }

    KESTROVA_FUZZ_CHECK (built.loopLength == loopLength);
    checkTimeline (built, built.events, loopLength, 0);

    // Lanes by row, each of a row that loops on its own.
    for (size_t i = 0; i < built.lanes.size(); ++i)
    {
        const auto& lane = built.lanes[i];
        KESTROVA_FUZZ_CHECK (i == 0 || built.lanes[i - 1].row < lane.row);
        KESTROVA_FUZZ_CHECK (lane.loopLength >= 1 && lane.loopLength == pattern.getRowLoop (lane.row));
        checkTimeline (built, lane.events, lane.loopLength, static_cast<int> (i) + 1);
    }

    for (const auto& entry : built.data)
    {
        KESTROVA_FUZZ_CHECK (entry.lane >= 0 && static_cast<size_t> (entry.lane) <= built.lanes.size());
        const auto length = entry.lane > 0 ? built.lanes[(size_t) entry.lane - 1].loopLength : loopLength;
        KESTROVA_FUZZ_CHECK (entry.legatoEnd > entry.start && entry.legatoEnd <= length);
    }

    // The playback never allocates: room for every entry.
    KESTROVA_FUZZ_CHECK (built.sounding.capacity() >= built.data.size());
    KESTROVA_FUZZ_CHECK (built.actions.capacity() >= 1 + built.lanes.size() + 5 * built.data.size());
}

bool samePattern (const Pattern& a, const Pattern& b)
{
    if (a.getTimebase() != b.getTimebase() || a.loopStart != b.loopStart || a.loopEnd != b.loopEnd
        || a.notes.size() != b.notes.size() || a.getRowLoops() != b.getRowLoops())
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
