#include "TakeRecorder.h"

#include "Ticks.h"

#include <cmath>
#include <map>
#include <set>

bool TakeRecorder::push (const Event& event) noexcept
{
    // The last slots are the end's: a take that fills the ring can still be closed.
    if (event.kind != Event::end && fifo.getFreeSpace() <= 16)
        return false;

    const auto scope = fifo.write (1);
    if (scope.blockSize1 == 1)
        events[(size_t)scope.startIndex1] = event;
    else if (scope.blockSize2 == 1)
        events[(size_t)scope.startIndex2] = event;
    else
        return false;

    return true;
}

void TakeRecorder::takeEvents (std::vector<Event>& into)
{
    const auto scope = fifo.read (fifo.getNumReady());
    for (int i = 0; i < scope.blockSize1; ++i)
        into.push_back (events[(size_t)(scope.startIndex1 + i)]);
    for (int i = 0; i < scope.blockSize2; ++i)
        into.push_back (events[(size_t)(scope.startIndex2 + i)]);
}

std::optional<Pattern> TakeRecorder::makePattern (const std::vector<Event>& take, const Pattern& base, const Options& options)
{
    struct Played
    {
        int note = 0;
        float velocity = 0.0f;
        juce::int64 position = 0;
        juce::int64 length = 1;
    };

    // Each note-on pairs with the next note-off of its key, or with the take's end.
    std::vector<Played> played;
    std::map<int, std::pair<size_t, Event>> open;
    auto close = [&] (const Event& on, const Event& off, size_t index)
    {
        const auto ticks = static_cast<double> (off.sample - on.sample) * on.ticksPerSample;
        played[index].length = juce::jmax ((juce::int64)1, std::isfinite (ticks) ? Ticks::fromDouble (std::round (ticks), 1) : 1);
    };

    for (const auto& e : take)
    {
        if (e.kind == Event::noteOn)
        {
            if (const auto it = open.find (e.note); it != open.end())
                close (it->second.second, e, it->second.first);
            played.push_back ({ e.note, e.velocity, e.position, 1 });
            open[e.note] = { played.size() - 1, e };
        }
        else if (const auto it = open.find (e.note); e.kind == Event::noteOff && it != open.end())
        {
            close (it->second.second, e, it->second.first);
            open.erase (it);
        }
        else if (e.kind == Event::end)
        {
            for (const auto& [note, held] : open)
                close (held.second, e, held.first);
            open.clear();
        }
    }

    if (played.empty())
        return std::nullopt;

    std::set<int> pitches;
    for (const auto& p : played)
        pitches.insert (p.note);

    auto pattern = base;
    const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
    if (!options.overdub)
        pattern.notes.clear();

    const auto loopLength = juce::jmax ((juce::int64)1, pattern.getLoopLength());
    const auto snap = juce::jmax ((juce::int64)1, options.snapTicks);

    // One note per row and start: folding a take onto the loop, or snapping it, would otherwise
    // stack copies that each strike their own note-on. An overdub merges into the notes already
    // there the same way, keeping their chance and ratchet.
    std::map<std::pair<int, juce::int64>, size_t> byRowAndStart;
    for (size_t i = 0; i < pattern.notes.size(); ++i)
        byRowAndStart.emplace (std::make_pair (pattern.notes[i].data.noteNumber, pattern.notes[i].start), i);

    for (const auto& p : played)
    {
        // The loop holds the take: a longer one folds onto it.
        auto position = Ticks::floorMod (p.position, loopLength);
        if (options.quantise)
            position = Ticks::floorMod (Ticks::mul (Ticks::floorDiv (Ticks::add (position, snap / 2), snap), snap), loopLength);

        const auto start = Ticks::add (pattern.loopStart, position);
        const auto row = static_cast<int> (std::distance (pitches.begin(), pitches.find (p.note)));
        const auto velocity = juce::jlimit (0.0, 1.0, (double)p.velocity);

        if (const auto [it, isNew] = byRowAndStart.emplace (std::make_pair (row, start), pattern.notes.size()); !isNew)
        {
            // The longest and the loudest of them.
            auto& merged = pattern.notes[it->second];
            merged.end = Ticks::add (merged.start, juce::jmax (Ticks::length (merged.start, merged.end), p.length));
            merged.data.velocity = juce::jmax (merged.data.velocity, velocity);
            continue;
        }

        PatternNote note;
        note.start = start;
        note.end = Ticks::add (start, p.length);
        note.data.noteNumber = row;
        note.data.velocity = velocity;
        pattern.notes.push_back (note);
    }

    return pattern;
}
