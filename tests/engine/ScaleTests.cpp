#include "engine/Scale.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace
{
int modeOf (const char* name)
{
    return Scale::modeNames().indexOf (name);
}

TEST (Scale, StepFromCountsTheScalesNotesAboveOrBelowNotTheNoteItself)
{
    struct Case
    {
        int root;
        const char* mode;
        int note;
        juce::int64 steps;
        int expected;
    };

    for (const auto& c : {
             Case { 0, "major", 67, 1, 69 },
             Case { 0, "major", 67, 7, 79 },
             Case { 0, "major", 60, -1, 59 },
             // From a note outside the scale the first step is the nearest scale note.
             Case { 0, "major", 61, 1, 62 },
             Case { 0, "major", 61, -1, 60 },
             Case { 9, "harmonic minor", 64, 2, 68 }, // A B C D E F G#: F, then G#
             Case { 2, "melodic minor", 62, -1, 61 }, // D E F G A B C#
             Case { 11, "locrian", 59, 1, 60 }, // B C D E F G A
             Case { 6, "major pentatonic", 66, 3, 73 }, // F# G# A# C# D#
             Case { 0, "chromatic", 0, 127, 127 },
             Case { 0, "chromatic", 127, -127, 0 },
             Case { 0, "major", 60, 0, 60 },
             // The range's ends: nothing beyond them, however far.
             Case { 0, "chromatic", 127, 1, -1 },
             Case { 0, "chromatic", 0, -1, -1 },
             Case { 0, "chromatic", 0, 128, -1 },
             Case { 0, "major", 120, 5, -1 }, // C major ends at 127, the fourth note above 120
             Case { 0, "major", 120, 4, 127 },
             Case { 0, "major", 60, std::numeric_limits<juce::int64>::max(), -1 },
             Case { 0, "major", 60, std::numeric_limits<juce::int64>::min(), -1 },
             Case { 0, "major", 130, 0, -1 },
         })
    {
        SCOPED_TRACE (juce::String (c.root) + " " + c.mode + " from " + juce::String (c.note) + " by " + juce::String (c.steps));
        EXPECT_EQ (Scale (c.root, modeOf (c.mode)).stepFrom (c.note, c.steps), c.expected);
    }
}

TEST (Scale, RootsWrapAndModesOutOfRangeAreClamped)
{
    EXPECT_EQ (Scale (14, modeOf ("major")), Scale (2, modeOf ("major")));
    EXPECT_EQ (Scale (-1, modeOf ("major")), Scale (11, modeOf ("major")));
    EXPECT_EQ (Scale (0, 99), Scale (0, modeOf ("chromatic")));
    EXPECT_EQ (Scale (0, -5), Scale (0, modeOf ("major")));
    // The same notes are the same scale; other notes are not.
    EXPECT_EQ (Scale (0, modeOf ("major")), Scale (9, modeOf ("minor")));
    EXPECT_NE (Scale (0, modeOf ("major")), Scale (0, modeOf ("minor")));
}

TEST (Scale, BluesHoldsItsSixNotesInEveryOctave)
{
    const Scale aBlues (9, modeOf ("blues")); // A C D D# E G
    int count = 0;
    for (int note = 0; note < 12; ++note)
        count += aBlues.contains (note) ? 1 : 0;
    EXPECT_EQ (count, 6);
    for (const auto note : { 9, 12, 14, 15, 16, 19, 21, 123 })
        EXPECT_TRUE (aBlues.contains (note)) << note;
    for (const auto note : { 10, 11, 13, 17, 18, 20 })
        EXPECT_FALSE (aBlues.contains (note)) << note;
}

// By the major key whose signature the mode takes: the relative major for the minor-like modes,
// the root's own major key for chromatic; D# minor takes F#, the six-sharp key.
TEST (Scale, KeysWithFlatsAreThoseOfFBbEbAbAndDb)
{
    struct Case
    {
        int root;
        const char* mode;
        bool flats;
    };

    for (const auto& c : {
             Case { 0, "major", false },
             Case { 5, "major", true },
             Case { 10, "major", true },
             Case { 1, "major", true },
             Case { 4, "major", false },
             Case { 6, "major", false },
             Case { 11, "major", false },
             Case { 0, "minor", true },
             Case { 9, "minor", false },
             Case { 2, "minor", true },
             Case { 3, "minor", false },
             Case { 0, "dorian", true },
             Case { 2, "dorian", false },
             Case { 0, "phrygian", true },
             Case { 4, "phrygian", false },
             Case { 5, "lydian", false },
             Case { 10, "lydian", true },
             Case { 0, "mixolydian", true },
             Case { 7, "mixolydian", false },
             Case { 11, "locrian", false },
             Case { 0, "locrian", true },
             Case { 0, "harmonic minor", true },
             Case { 9, "harmonic minor", false },
             Case { 0, "melodic minor", true },
             Case { 5, "major pentatonic", true },
             Case { 0, "major pentatonic", false },
             Case { 0, "minor pentatonic", true },
             Case { 9, "minor pentatonic", false },
             Case { 0, "blues", true },
             Case { 4, "blues", false },
             Case { 0, "chromatic", false },
             Case { 5, "chromatic", true },
         })
    {
        SCOPED_TRACE (Scale::rootNames()[c.root] + " " + c.mode);
        EXPECT_EQ (Scale::spellsWithFlats (c.root, modeOf (c.mode)), c.flats);
    }
}

TEST (Scale, NoteNamesSpellTheBlackKeysWithFlatsOrSharps)
{
    // Sharps are the names JUCE gives, middle C being C4.
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (Scale::noteName (note, false), juce::MidiMessage::getMidiNoteName (note, true, true, 4)) << note;

    for (const auto& [note, name] : { std::pair { 63, "Eb4" }, std::pair { 70, "Bb4" }, std::pair { 1, "Db-1" },
             std::pair { 60, "C4" }, std::pair { 127, "G9" }, std::pair { 66, "Gb4" } })
        EXPECT_EQ (Scale::noteName (note, true), name) << note;
}
} // namespace
