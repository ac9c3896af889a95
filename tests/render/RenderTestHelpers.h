/*
 * Gives the render tests their inputs, a way to run the tool and a plain form in which to compare
 * what comes out. Chord and Step are short descriptions that makeChordFile and makePattern turn
 * into MIDI files and patterns. Once these are saved in the test's folder, runTool works on them
 * there, and readMidi with notesOf turns the output into FileNote values. TempFolderTest owns that
 * folder from SetUp to TearDown.
 */
#pragma once

#include "RenderCommand.h"
#include "engine/Pattern.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace RenderTestHelpers
{
// A note message as it stands in a MIDI file.
struct FileNote
{
    juce::int64 tick = 0;
    bool isOn = false;
    int channel = 1;
    int note = 0;
    int velocity = 0;

    bool operator== (const FileNote& other) const
    {
        return tick == other.tick && isOn == other.isOn && channel == other.channel && note == other.note
            && velocity == other.velocity;
    }
};

// googletest prints notes with this when a comparison fails.
inline std::ostream& operator<< (std::ostream& os, const FileNote& n)
{
    return os << (n.isOn ? "on " : "off ") << n.tick << " ch" << n.channel << " n" << n.note << " v" << n.velocity;
}

// Note messages of every track in file order, note-ons with velocity 0 counted as note-offs.
inline std::vector<FileNote> notesOf (const juce::MidiFile& file)
{
    std::vector<FileNote> notes;
    for (int track = 0; track < file.getNumTracks(); ++track)
        for (const auto* holder : *file.getTrack (track))
        {
            const auto& m = holder->message;
            // JUCE counts a note-on with velocity 0 as a note-off in both calls. Release
            // velocities are stored as 0, so expected lists needn't know them.
            if (m.isNoteOn() || m.isNoteOff())
                notes.push_back ({ static_cast<juce::int64> (m.getTimeStamp()), m.isNoteOn(), m.getChannel(),
                    m.getNoteNumber(), m.isNoteOn() ? m.getVelocity() : 0 });
        }

    return notes;
}

inline juce::MidiFile readMidi (const juce::File& file)
{
    juce::MidiFile midi;
    juce::FileInputStream stream (file);
    EXPECT_TRUE (stream.openedOk()) << file.getFullPathName();
    // Passing false keeps JUCE from adding note-offs for notes left open, so a note that was never
    // stopped stays visible to the test.
    EXPECT_TRUE (midi.readFrom (stream, false)) << file.getFullPathName();
    return midi;
}

inline void writeMidi (const juce::MidiFile& midi, const juce::File& file)
{
    // FileOutputStream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (midi.writeTo (stream, 1));
}

struct Chord
{
    std::vector<int> notes;
    juce::int64 startTick = 0;
    juce::int64 endTick = 0;
    int velocity = 100;
    int channel = 1;
};

// Format 1: a tempo track (tempo events as tick and bpm), then one track with the chords.
inline juce::MidiFile makeChordFile (int ticksPerQuarterNote, const std::vector<Chord>& chords,
    const std::vector<std::pair<juce::int64, double>>& tempos = { { 0, 120.0 } })
{
    juce::MidiMessageSequence tempoTrack;
    for (const auto& [tick, bpm] : tempos)
    {
        // MIDI stores a tempo as microseconds per quarter note: 120 bpm gives 500000.
        auto tempo = juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60.0e6 / bpm));
        tempo.setTimeStamp (static_cast<double> (tick));
        tempoTrack.addEvent (tempo);
    }

    auto signature = juce::MidiMessage::timeSignatureMetaEvent (4, 4);
    // Its timestamp is 0 and addEvent sorts by time, so it lands ahead of later tempo changes.
    tempoTrack.addEvent (signature);

    juce::MidiMessageSequence notes;
    for (const auto& chord : chords)
        for (const auto note : chord.notes)
        {
            notes.addEvent (juce::MidiMessage::noteOn (chord.channel, note, static_cast<juce::uint8> (chord.velocity)),
                static_cast<double> (chord.startTick));
            notes.addEvent (juce::MidiMessage::noteOff (chord.channel, note), static_cast<double> (chord.endTick));
        }

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (tempoTrack);
    file.addTrack (notes);
    return file;
}

struct Step
{
    // A pattern row, not a MIDI pitch: with 60, 64 and 67 held, row 0 plays 60 and row 3 plays 72
    // when octaves are on.
    int row;
    juce::int64 start;
    juce::int64 end;
    double velocity = 0.8;
};

inline Pattern makePattern (juce::int64 loopEnd, const std::vector<Step>& steps, int timebase = 96)
{
    Pattern pattern (timebase);
    // In pattern ticks: at 96 to the quarter note, 192 is a loop of two beats. The loop start
    // keeps the value Pattern gives it.
    pattern.loopEnd = loopEnd;
    for (const auto& step : steps)
    {
        PatternNote note;
        note.data.noteNumber = step.row;
        note.data.velocity = step.velocity;
        note.start = step.start;
        note.end = step.end;
        pattern.notes.push_back (note);
    }

    return pattern;
}

// A folder of its own per test, removed afterwards.
class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("kestrova-render-test", "", false);
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    // googletest calls this after failed tests too.
    void TearDown() override { folder.deleteRecursively(); }

    struct ToolRun
    {
        int status = -1;
        juce::String out;
        juce::String err;
    };

    ToolRun runTool (const juce::StringArray& arguments) const
    {
        juce::MemoryOutputStream out, err;
        ToolRun run;
        // Runs the tool's code inside the test process, with relative names in the arguments
        // resolved against the test's folder.
        run.status = RenderCommand::run (arguments, folder, out, err, false);
        run.out = out.toString();
        run.err = err.toString();
        return run;
    }

    juce::File folder;
};
} // namespace RenderTestHelpers
