#include "NoteClipboard.h"

#include "engine/Ticks.h"

#include <cmath>

namespace
{
struct Contents
{
    std::vector<PatternNote> notes;
    int timebase = 1;
};

// Message thread only, as every editor is.
Contents& contents()
{
    static Contents shared;
    return shared;
}

juce::int64 rescale (juce::int64 ticks, int from, int to)
{
    if (from == to)
        return ticks;

    // Ticks near the ends of the range may not fit at a larger timebase: they are held there.
    return Ticks::fromDouble (std::round (static_cast<double> (ticks) * to / from));
}
} // namespace

void NoteClipboard::copy (std::vector<PatternNote> notes, int timebase)
{
    contents() = { std::move (notes), juce::jmax (1, timebase) };
}

bool NoteClipboard::isEmpty()
{
    return contents().notes.empty();
}

juce::int64 NoteClipboard::getEnd (int timebase)
{
    const auto& c = contents();
    juce::int64 end = 0;
    for (const auto& note : c.notes)
        end = juce::jmax (end, note.start, note.end);

    return rescale (end, c.timebase, juce::jmax (1, timebase));
}

std::vector<PatternNote> NoteClipboard::placedAt (juce::int64 start, int timebase)
{
    const auto& c = contents();
    if (c.notes.empty())
        return {};

    auto notes = c.notes;
    const auto target = juce::jmax (1, timebase);
    for (auto& note : notes)
    {
        note.start = rescale (note.start, c.timebase, target);
        note.end = rescale (note.end, c.timebase, target);
    }

    auto first = notes.front().start;
    for (const auto& note : notes)
        first = juce::jmin (first, note.start);

    return shifted (std::move (notes), Ticks::sub (start, first));
}

std::vector<PatternNote> NoteClipboard::shifted (std::vector<PatternNote> notes, juce::int64 ticks)
{
    if (notes.empty())
        return notes;

    auto first = notes.front().start;
    auto last = notes.front().start;
    for (const auto& note : notes)
    {
        first = juce::jmin (first, note.start);
        last = juce::jmax (last, note.start, note.end);
    }

    // A move left stops where the earliest note reaches tick 0, and a move right where the latest
    // tick reaches the end of the range, so the figure keeps its shape.
    ticks = juce::jmax (ticks, Ticks::negate (first));
    ticks = juce::jmin (ticks, Ticks::sub (Ticks::max, last));

    for (auto& note : notes)
    {
        note.start = Ticks::add (note.start, ticks);
        note.end = Ticks::add (note.end, ticks);
    }

    return notes;
}
