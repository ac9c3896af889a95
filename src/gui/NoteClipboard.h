#pragma once

#include "engine/PatternNote.h"

#include <vector>

// The notes the grid's Copy and Cut keep for Paste. It lives in the process rather than in one
// editor, so a figure copied in one Kestrova instance pastes into another.
class NoteClipboard
{
public:
    // Keeps the notes with the timebase they were written in.
    static void copy (std::vector<PatternNote> notes, int timebase);
    static bool isEmpty();

    // Where the copied notes ended, in the given timebase: a paste with nowhere better to go
    // lands right after them.
    static juce::int64 getEnd (int timebase);

    // The copied notes in the given timebase, moved so that the earliest one starts at start.
    static std::vector<PatternNote> placedAt (juce::int64 start, int timebase);

    // Notes moved by ticks, none starting below 0 and none passing the last tick there is.
    static std::vector<PatternNote> shifted (std::vector<PatternNote> notes, juce::int64 ticks);
};
