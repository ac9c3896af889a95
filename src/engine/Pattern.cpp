#include "Pattern.h"

#include "Ticks.h"

#include "settings/StrictXml.h"

#include <algorithm>
#include <map>

Pattern::Pattern (int tb)
    : loopStart (0), loopEnd (tb), timebase (tb)
{
}

Pattern::Pattern (const Pattern& other)
{
    const std::lock_guard<std::recursive_mutex> lock (other.mutex);
    timebase = other.timebase;
    loopStart = other.loopStart;
    loopEnd = other.loopEnd;
    notes = other.notes;
    seed = other.seed;
}

Pattern& Pattern::operator= (const Pattern& other)
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    timebase = other.timebase;
    loopStart = other.loopStart;
    loopEnd = other.loopEnd;
    notes = other.notes;
    seed = other.seed;
    return *this;
}

int Pattern::getTimebase() const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    return timebase;
}

namespace
{
// (value - origin) % length with the sign of the difference, as the % operator gives it, also
// when the difference itself does not fit into 64 bits (ticks read from a file made elsewhere).
// Exact, where Ticks::sub would hold the difference at the end of the range.
juce::int64 remainderOfDifference (juce::int64 value, juce::int64 origin, juce::int64 length) noexcept
{
    juce::int64 difference = 0;
    if (! __builtin_sub_overflow (value, origin, &difference))
        return difference % length;

    // Unsigned subtraction gives the exact distance, which always fits into 64 unsigned bits.
    const bool above = value > origin;
    const auto distance = above ? static_cast<juce::uint64> (value) - static_cast<juce::uint64> (origin)
                                : static_cast<juce::uint64> (origin) - static_cast<juce::uint64> (value);
    const auto remainder = static_cast<juce::int64> (distance % static_cast<juce::uint64> (length));
    return above ? remainder : -remainder;
}
} // namespace

BuiltEvents Pattern::buildEvents() const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);

    BuiltEvents result;
    result.timebase = timebase;
    result.seed = seed;

    // A loop longer than the 64-bit tick range can only come from a file made elsewhere; it
    // plays nothing rather than wrap round.
    const auto length = getLoopLength();
    result.loopLength = length;
    if (length <= 0)
        return result;

    std::map<juce::int64, BuiltEvent> byTime;

    auto eventAt = [&byTime] (juce::int64 time) -> BuiltEvent&
    {
        auto& event = byTime[time];
        event.time = time;
        return event;
    };

    for (const auto& note : notes)
    {
        // Only notes wholly inside the loop take part.
        if (note.start < loopStart || note.end > loopEnd)
            continue;

        const auto index = static_cast<std::uint32_t> (result.data.size());
        const auto startTime = remainderOfDifference (note.start, loopStart, length);

        EventNoteData entry;
        entry.noteNumber = note.data.noteNumber;
        entry.velocity = note.data.velocity;
        entry.pan = note.data.pan;
        entry.chance = note.data.chance;
        entry.ratchet = note.data.ratchet;
        entry.noteIndex = static_cast<std::uint32_t> (&note - notes.data());
        entry.start = startTime;
        // A note drawn forwards lies in the loop, so its length fits; one drawn backwards plays as
        // one of no length, as it always did.
        entry.length = Ticks::length (note.start, note.end);
        entry.legatoEnd = length;
        result.data.push_back (entry);

        eventAt (startTime).noteOns.insert (index);
        eventAt (remainderOfDifference (note.end, loopStart, length)).noteOffs.insert (index);

        // Every pass through the loop start stops whatever still sounds, e.g. after a loop reset.
        eventAt (0).noteOffs.insert (index);
    }

    result.events.reserve (byTime.size());
    for (auto& [time, event] : byTime)
        result.events.push_back (std::move (event));

    // The next start on each row, for notes that a long gate holds until the next one begins.
    std::vector<std::uint32_t> byRow (result.data.size());
    for (std::uint32_t i = 0; i < byRow.size(); ++i)
        byRow[i] = i;

    std::sort (byRow.begin(), byRow.end(), [&] (auto a, auto b)
    {
        const auto& x = result.data[a];
        const auto& y = result.data[b];
        return x.noteNumber != y.noteNumber ? x.noteNumber < y.noteNumber : x.start < y.start;
    });

    // Backwards, so that each entry finds the next larger start of its row in one step.
    auto following = length;
    for (auto i = byRow.size(); i-- > 0;)
    {
        auto& entry = result.data[byRow[i]];
        if (i + 1 == byRow.size() || result.data[byRow[i + 1]].noteNumber != entry.noteNumber)
            following = length;
        else if (result.data[byRow[i + 1]].start > entry.start)
            following = result.data[byRow[i + 1]].start;

        entry.legatoEnd = following;
    }

    size_t actions = 1;
    for (const auto& entry : result.data)
        actions += 4 * static_cast<size_t> (juce::jlimit (1, NoteData::maxRatchet, entry.ratchet)) + 1;

    result.sounding.reserve (result.data.size());
    result.actions.reserve (actions);

    return result;
}

juce::ValueTree Pattern::toValueTree() const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);

    juce::ValueTree tree (treeType);
    tree.setProperty (timebaseId, timebase, nullptr);
    tree.setProperty (loopStartId, loopStart, nullptr);
    tree.setProperty (loopEndId, loopEnd, nullptr);

    if (std::any_of (notes.begin(), notes.end(), [] (const PatternNote& n) { return n.data.chance < 1.0; }))
        tree.setProperty (seedId, static_cast<juce::int64> (seed), nullptr);

    auto notesTree = tree.getOrCreateChildWithName (notesType, nullptr);
    for (const auto& note : notes)
        notesTree.appendChild (note.toValueTree(), nullptr);

    return tree;
}

Pattern Pattern::fromValueTree (const juce::ValueTree& tree)
{
    const int tb = (tree.isValid() && tree.hasProperty (timebaseId)) ? static_cast<int> (tree[timebaseId])
                                                                      : defaultTimebase;
    Pattern pattern (tb);

    if (! tree.isValid() || ! tree.hasType (treeType))
        return pattern;

    if (tree.hasProperty (loopLengthId))
    {
        pattern.loopStart = 0;
        pattern.loopEnd = static_cast<juce::int64> (tree[loopLengthId]);
    }

    if (tree.hasProperty (loopStartId))
        pattern.loopStart = static_cast<juce::int64> (tree[loopStartId]);

    if (tree.hasProperty (loopEndId))
        pattern.loopEnd = static_cast<juce::int64> (tree[loopEndId]);

    if (tree.hasProperty (seedId))
    {
        // Any whole number works as a seed; only its low 32 bits count.
        const auto value = tree[seedId];
        pattern.seed = static_cast<juce::uint32> (static_cast<juce::int64> (value) & 0xffffffff);
    }

    const auto notesTree = tree.getChildWithName (notesType);
    if (notesTree.isValid())
    {
        pattern.notes.reserve (static_cast<size_t> (notesTree.getNumChildren()));
        for (const auto& child : notesTree)
            pattern.notes.push_back (PatternNote::fromValueTree (child));
    }

    return pattern;
}

bool Pattern::saveToFile (const juce::File& file) const
{
    // Not File::replaceWithText: that replaces the file even when the write failed part-way.
    return StrictXml::writeTextFile (file, toValueTree().toXmlString());
}

std::optional<Pattern> Pattern::loadFromFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    juce::String text;
    if (! StrictXml::readTextFile (file, text))
        return std::nullopt;

    const auto xml = StrictXml::parse (text);
    if (xml == nullptr)
        return std::nullopt;

    try
    {
        return fromValueTree (juce::ValueTree::fromXml (*xml));
    }
    catch (const std::invalid_argument&)
    {
        return std::nullopt;
    }
}
