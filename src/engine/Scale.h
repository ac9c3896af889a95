#pragma once

#include <juce_core/juce_core.h>

#include <array>

// A key's notes: a root and a mode, and the notes of it above or below a given note, for the rows
// beyond the held chord.
class Scale
{
public:
    static constexpr int numModes = 13;

    // The modes' names as they are saved and shown.
    static const juce::StringArray& modeNames();
    static const juce::StringArray& rootNames();
    // The twelve pitch classes from C spelled with flats, as a flat key writes them.
    static const juce::StringArray& flatNames();

    // Whether the key of a root and mode is written with flats, by the major key that gives the
    // mode its signature: F, Bb, Eb, Ab and Db are; C and the sharp keys up to F# are not.
    static bool spellsWithFlats (int root, int mode) noexcept;

    // A note's name with its octave, middle C (60) being C4: "Eb4" with flats, "D#4" without.
    static juce::String noteName (int note, bool flats);

    Scale() = default;
    Scale (int root, int mode) noexcept;

    bool contains (int note) const noexcept;

    // Equal when they hold the same notes, as C major and A minor do.
    bool operator== (const Scale& other) const noexcept { return degrees == other.degrees; }
    bool operator!= (const Scale& other) const noexcept { return degrees != other.degrees; }

    // The steps-th note of the scale above the note (steps > 0) or below it (steps < 0), not
    // counting the note itself; -1 where that lies outside 0 to 127.
    int stepFrom (int note, juce::int64 steps) const noexcept;

private:
    std::array<bool, 12> degrees {};
};
