#pragma once

// A note held on the input channel. Held notes are kept sorted and unique by note number;
// the velocity takes no part in comparisons.
struct InputNote
{
    int noteNumber = 0;
    double velocity = 0.0; // the note-on velocity byte / 127

    bool operator== (const InputNote& other) const noexcept { return noteNumber == other.noteNumber; }
    bool operator< (const InputNote& other) const noexcept { return noteNumber < other.noteNumber; }
};
