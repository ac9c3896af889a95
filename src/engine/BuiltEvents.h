#pragma once

#include "FineTime.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <set>
#include <vector>

// One pattern note that takes part in the loop, plus what the playback is sounding for it.
struct EventNoteData
{
    int noteNumber = 0;
    double velocity = 0.8;
    double pan = 0.0;
    double chance = 1.0;
    int ratchet = 1;
    std::uint32_t noteIndex = 0; // the note's place in the pattern, which chance draws from

    // Where the note lies in the loop, in ticks from the loop start, and the start of the next
    // note on its row (the loop length when there is none): swing and gate work from these.
    juce::int64 start = 0;
    juce::int64 length = 0;
    juce::int64 legatoEnd = 0;

    // Written by the playback loop: the output note and channel this entry sounds, -1 for none,
    // and when, within a pass, the sounding note ends.
    // 0 for a note that loops with the pattern; n for one on a row with a loop of its own, lanes[n - 1].
    int lane = 0;

    int lastNote = -1;
    int lastChannel = -1;
    FineTime endTime = 0;

    // Of a ratcheted note: the part sounding.
    int part = 0;

    // The parts struck in the pass that starts at struckPass, of the transport's run struckEpoch,
    // and the sample (counted since the player's first block) of the last strike that sounded.
    FineTime struckPass = 0;
    juce::int64 struckSample = 0;
    juce::uint32 struckEpoch = 0;
    std::uint8_t struckParts = 0;
};

// The entries that start and stop at one time of the loop.
struct BuiltEvent
{
    juce::int64 time = 0;
    std::set<std::uint32_t> noteOns;
    std::set<std::uint32_t> noteOffs;
};

// A row with a loop of its own: its notes' entries by the time they start, in ticks from the
// pattern's loop start, as in the pattern's own timeline. Each pass of loopLength ticks plays
// the row's notes that start inside the first loopLength ticks of the pattern's loop.
struct BuiltLane
{
    int row = 0;
    juce::int64 loopLength = 0;
    std::vector<BuiltEvent> events;
};

// Something the playback does at a sample of the block: the pass starts over (every entry
// still sounding stops), an entry stops, or an entry starts.
struct PlaybackAction
{
    enum Kind : std::uint8_t
    {
        passStart,
        noteOff,
        noteOn
    };

    juce::int64 sample = 0;
    Kind kind = noteOn;
    std::uint8_t part = 0; // of a ratcheted note, the part it starts or stops
    // Marks the stop of whatever the entry sounded as the window began, at the end it was struck with.
    static constexpr std::uint8_t asStruck = 0x80;
    FineTime time = 0;
    std::uint32_t index = 0;

    // By sample; within one sample stops come first, then by time and entry.
    bool operator< (const PlaybackAction& other) const noexcept
    {
        if (sample != other.sample)
            return sample < other.sample;
        if (kind != other.kind)
            return kind < other.kind;
        if (time != other.time)
            return time < other.time;
        if (index != other.index)
            return index < other.index;
        return part < other.part;
    }
};

// The pattern compiled into a timeline, ascending by time, that the audio thread plays.
struct BuiltEvents
{
    std::vector<BuiltEvent> events;
    std::vector<EventNoteData> data;
    int timebase = 0;
    juce::int64 loopLength = 0;
    juce::uint32 seed = 0;
    std::vector<BuiltLane> lanes; // the rows with loops of their own, by row; none of them in events
    // The longest a roll can last, whatever the gate: where playback begins, the walk reaches back
    // that far for rolls begun before.
    FineTime longestRoll = 0;

    // Whether there is anything to play: a loop, and notes in it or in a row's own.
    bool plays() const noexcept { return loopLength > 0 && (! events.empty() || ! lanes.empty()); }

    // Audio thread: the sounding entries in ascending order, and room for one pass's actions (each
    // entry's stop as struck, and the starts and stops of its parts once more if the transport
    // jumped back over it).
    // Both are sized when the timeline is built, so that playing never allocates.
    std::vector<std::uint32_t> sounding;
    std::vector<PlaybackAction> actions;
};
