#include "Pattern.h"

#include "Ticks.h"

#include "settings/StrictXml.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

Pattern::Pattern (int tb)
    : loopStart (0)
    , loopEnd (tb)
    , timebase (tb)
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
    rowLoops = other.rowLoops;
}

Pattern& Pattern::operator= (const Pattern& other)
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    timebase = other.timebase;
    loopStart = other.loopStart;
    loopEnd = other.loopEnd;
    notes = other.notes;
    seed = other.seed;
    rowLoops = other.rowLoops;
    return *this;
}

int Pattern::getTimebase() const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    return timebase;
}

juce::int64 Pattern::getRowLoop (int row) const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    const auto it = rowLoops.find (row);
    return it != rowLoops.end() ? it->second : 0;
}

void Pattern::setRowLoop (int row, juce::int64 loopLength)
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    if (loopLength >= 1)
        rowLoops[row] = loopLength;
    else
        rowLoops.erase (row);
}

namespace
{
// (value - origin) % length with the sign of the difference, as the % operator gives it, also
// when the difference itself does not fit into 64 bits (ticks read from a file made elsewhere).
// Exact, where Ticks::sub would hold the difference at the end of the range.
juce::int64 remainderOfDifference (juce::int64 value, juce::int64 origin, juce::int64 length) noexcept
{
    juce::int64 difference = 0;
    if (!__builtin_sub_overflow (value, origin, &difference))
        return difference % length;

    // Unsigned subtraction gives the exact distance, which always fits into 64 unsigned bits.
    const bool above = value > origin;
    const auto distance = above ? static_cast<juce::uint64> (value) - static_cast<juce::uint64> (origin)
                                : static_cast<juce::uint64> (origin) - static_cast<juce::uint64> (value);
    const auto remainder = static_cast<juce::int64> (distance % static_cast<juce::uint64> (length));
    return above ? remainder : -remainder;
}

// A whole number as a file or a tree built in code holds it: the text of one (an optional minus
// and digits, nothing else), or a number without a fraction; nothing for anything else or for a
// value beyond the 64-bit range.
std::optional<juce::int64> wholeNumberOf (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return static_cast<juce::int64> (value);

    if (value.isDouble())
    {
        const auto number = static_cast<double> (value);
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0) || number != std::floor (number))
            return std::nullopt;
        return static_cast<juce::int64> (number);
    }

    if (!value.isString())
        return std::nullopt;

    const auto text = value.toString();
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    if (p.isEmpty())
        return std::nullopt;

    // Accumulated below zero, so that the most negative value fits too.
    juce::int64 result = 0;
    for (; !p.isEmpty(); ++p)
    {
        const auto c = static_cast<juce::int64> (*p);
        if (c < '0' || c > '9')
            return std::nullopt;

        if (__builtin_mul_overflow (result, 10, &result) || __builtin_sub_overflow (result, c - '0', &result))
            return std::nullopt;
    }

    if (negative)
        return result;

    if (result == Ticks::min)
        return std::nullopt;

    return -result;
}
} // namespace

bool Pattern::takesPart (const PatternNote& note) const
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    if (note.start < loopStart)
        return false;

    const auto rowLoop = rowLoops.find (note.data.noteNumber);
    if (rowLoop == rowLoops.end())
        return note.end <= loopEnd;

    return Ticks::sub (note.start, loopStart) < rowLoop->second;
}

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

    // A lane for each row loop that has a note to play, numbered by row from 1.
    std::map<int, int> laneOfRow;
    for (const auto& note : notes)
        if (getRowLoop (note.data.noteNumber) > 0 && takesPart (note))
            laneOfRow.emplace (note.data.noteNumber, 0);

    for (auto& [row, lane] : laneOfRow)
    {
        lane = static_cast<int> (result.lanes.size()) + 1;
        result.lanes.push_back ({ row, rowLoops.at (row), {} });
    }

    std::map<juce::int64, BuiltEvent> byTime;
    std::vector<std::map<juce::int64, BuiltEvent>> laneTimes (result.lanes.size());

    auto eventAt = [] (std::map<juce::int64, BuiltEvent>& timeline, juce::int64 time) -> BuiltEvent&
    {
        auto& event = timeline[time];
        event.time = time;
        return event;
    };

    for (const auto& note : notes)
    {
        if (!takesPart (note))
            continue;

        const auto rowLoop = getRowLoop (note.data.noteNumber);

        const auto index = static_cast<std::uint32_t> (result.data.size());

        EventNoteData entry;
        entry.noteNumber = note.data.noteNumber;
        entry.velocity = note.data.velocity;
        entry.pan = note.data.pan;
        entry.chance = note.data.chance;
        entry.ratchet = note.data.ratchet;
        entry.noteIndex = static_cast<std::uint32_t> (&note - notes.data());
        // A note drawn forwards lies in the loop, so its length fits; one drawn backwards plays as
        // one of no length, as it always did.
        entry.length = Ticks::length (note.start, note.end);

        juce::int64 endTime = 0;
        if (rowLoop > 0)
        {
            entry.lane = laneOfRow.at (note.data.noteNumber);
            entry.start = Ticks::sub (note.start, loopStart);
            entry.length = juce::jmin (entry.length, rowLoop - entry.start);
            entry.legatoEnd = rowLoop;
            endTime = entry.start + entry.length < rowLoop ? entry.start + entry.length : 0;
        }
        else
        {
            entry.start = remainderOfDifference (note.start, loopStart, length);
            entry.legatoEnd = length;
            endTime = remainderOfDifference (note.end, loopStart, length);
        }

        result.data.push_back (entry);

        auto& timeline = entry.lane > 0 ? laneTimes[(size_t)entry.lane - 1] : byTime;
        eventAt (timeline, entry.start).noteOns.insert (index);
        eventAt (timeline, endTime).noteOffs.insert (index);

        // Every pass through the loop start stops whatever still sounds, e.g. after a loop reset.
        eventAt (timeline, 0).noteOffs.insert (index);
    }

    auto toEvents = [] (std::map<juce::int64, BuiltEvent>& timeline, std::vector<BuiltEvent>& events)
    {
        events.reserve (timeline.size());
        for (auto& [time, event] : timeline)
            events.push_back (std::move (event));
    };

    toEvents (byTime, result.events);
    for (size_t i = 0; i < laneTimes.size(); ++i)
        toEvents (laneTimes[i], result.lanes[i].events);

    // The next start on each row, for notes that a long gate holds until the next one begins. A
    // row's notes all loop with the pattern or all with the row.
    std::vector<std::uint32_t> byRow (result.data.size());
    for (std::uint32_t i = 0; i < byRow.size(); ++i)
        byRow[i] = i;

    std::sort (byRow.begin(), byRow.end(), [&] (auto a, auto b)
        {
        const auto& x = result.data[a];
        const auto& y = result.data[b];
        return x.noteNumber != y.noteNumber ? x.noteNumber < y.noteNumber : x.start < y.start; });

    // Backwards, so that each entry finds the next larger start of its row in one step.
    juce::int64 following = 0;
    for (auto i = byRow.size(); i-- > 0;)
    {
        auto& entry = result.data[byRow[i]];
        if (i + 1 == byRow.size() || result.data[byRow[i + 1]].noteNumber != entry.noteNumber)
            following = entry.legatoEnd;
        else if (result.data[byRow[i + 1]].start > entry.start)
            following = result.data[byRow[i + 1]].start;

        entry.legatoEnd = following;
    }

    // One pass start for the pattern and one for each lane, and each entry's actions.
    size_t actions = 1 + result.lanes.size();
    for (const auto& entry : result.data)
    {
        actions += 4 * static_cast<size_t> (juce::jlimit (1, NoteData::maxRatchet, entry.ratchet)) + 1;
        if (entry.ratchet > 1)
            result.longestRoll = juce::jmax (result.longestRoll, FineTime (Fine::perTick), Fine::ofTicks (2 * entry.length));
    }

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

    if (std::any_of (notes.begin(), notes.end(), [] (const PatternNote& n)
            { return n.data.chance < 1.0; }))
        tree.setProperty (seedId, static_cast<juce::int64> (seed), nullptr);

    auto notesTree = tree.getOrCreateChildWithName (notesType, nullptr);
    for (const auto& note : notes)
        notesTree.appendChild (note.toValueTree(), nullptr);

    // Only a pattern with row loops has the element, so that every other keeps its bytes.
    if (!rowLoops.empty())
    {
        juce::ValueTree rowsTree (rowsType);
        for (const auto& [row, rowLoop] : rowLoops)
        {
            juce::ValueTree rowTree (rowType);
            rowTree.setProperty (rowNumberId, row, nullptr);
            rowTree.setProperty (loopLengthId, rowLoop, nullptr);
            rowsTree.appendChild (rowTree, nullptr);
        }
        tree.appendChild (rowsTree, nullptr);
    }

    return tree;
}

Pattern Pattern::fromValueTree (const juce::ValueTree& tree)
{
    const int tb = (tree.isValid() && tree.hasProperty (timebaseId)) ? static_cast<int> (tree[timebaseId])
                                                                     : defaultTimebase;
    Pattern pattern (tb);

    if (!tree.isValid() || !tree.hasType (treeType))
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

    const auto rowsTree = tree.getChildWithName (rowsType);
    for (const auto& child : rowsTree)
    {
        if (!child.hasType (rowType))
            throw std::invalid_argument (StrictXml::wrongTreeMessage);

        const auto row = wholeNumberOf (child[rowNumberId]);
        const auto rowLoop = wholeNumberOf (child[loopLengthId]);
        if (!row.has_value() || *row < std::numeric_limits<int>::min() || *row > std::numeric_limits<int>::max()
            || !rowLoop.has_value() || *rowLoop < 1)
            continue;

        pattern.rowLoops.emplace (static_cast<int> (*row), *rowLoop);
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
    if (!file.existsAsFile())
        return std::nullopt;

    juce::String text;
    if (!StrictXml::readTextFile (file, text))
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
