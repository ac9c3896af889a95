#pragma once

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

    // Written by the playback loop: the output note and channel this entry sounds, -1 for none.
    int lastNote = -1;
    int lastChannel = -1;
};

// The entries that start and stop at one time of the loop.
struct BuiltEvent
{
    juce::int64 time = 0;
    std::set<std::uint32_t> noteOns;
    std::set<std::uint32_t> noteOffs;
};

// The pattern compiled into a timeline, ascending by time, that the audio thread plays.
struct BuiltEvents
{
    std::vector<BuiltEvent> events;
    std::vector<EventNoteData> data;
    int timebase = 0;
    juce::int64 loopLength = 0;
};
