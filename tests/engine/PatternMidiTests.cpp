/*
 * Checks PatternMidi, which turns a Pattern into a MIDI file and a MIDI file back into a Pattern.
 * The helpers build patterns from short note lists, build MIDI files from timed messages, and
 * reduce both to sorted plain notes that can be compared directly. The tests cover the round trip,
 * the export settings, files on disk, the import of hand-made and unusable files, rows with loops
 * of their own, and ticks at the limits of 64 bits. Two tests also feed held keys through a
 * processor block to see which chord and settings an export takes from it. Exports use 480 ticks
 * to a quarter note, so at the common timebase of 96 one pattern tick is five file ticks.
 */
#include "engine/Kestrova.h"
#include "engine/PatternMidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

namespace
{
// A note of a figure, velocity as the MIDI byte it plays with.
struct FigureNote
{
    int row = 0;
    juce::int64 start = 0;
    juce::int64 end = 1;
    // The row loop cases leave the velocity out of their notes and rely on this default, because
    // the file notes they expect carry 100.
    int velocity = 100;

    bool operator== (const FigureNote& o) const { return std::tie (row, start, end, velocity) == std::tie (o.row, o.start, o.end, o.velocity); }
    // Compares the same four fields as operator==, start first, so two figures with equal notes
    // sort into the same list whatever order their notes were stored in.
    bool operator<(const FigureNote& o) const { return std::tie (start, row, end, velocity) < std::tie (o.start, o.row, o.end, o.velocity); }
};

// GoogleTest prints a failed comparison through this operator. The half-open interval shows that
// the end tick no longer belongs to the note.
std::ostream& operator<< (std::ostream& os, const FigureNote& n)
{
    return os << "row " << n.row << " [" << n.start << ", " << n.end << ") v" << n.velocity;
}

// Keeps the notes in the order given, which the row loop test needs because it picks notes by
// index. The loop start stays at the Pattern's own default, and a test that wants another sets it
// afterwards.
Pattern makePattern (int timebase, juce::int64 loopEnd, const std::vector<FigureNote>& notes)
{
    Pattern pattern (timebase);
    pattern.loopEnd = loopEnd;
    for (const auto& n : notes)
    {
        PatternNote note;
        note.data.noteNumber = n.row;
        // Patterns hold velocity as a fraction of 127, so byte 100 becomes about 0.787. figureOf
        // multiplies by 127 and rounds, which gives the same byte back.
        note.data.velocity = n.velocity / 127.0;
        note.start = n.start;
        note.end = n.end;
        pattern.notes.push_back (note);
    }
    return pattern;
}

// Reduces a pattern to its sorted notes. The timebase and the loop are left out, so tests that
// care about them check them separately.
std::vector<FigureNote> figureOf (const Pattern& pattern)
{
    std::vector<FigureNote> figure;
    for (const auto& note : pattern.notes)
        figure.push_back ({ note.data.noteNumber, note.start, note.end, juce::roundToInt (note.data.velocity * 127.0) });
    std::sort (figure.begin(), figure.end());
    return figure;
}

// A sounding note of a MIDI file: pitch, ticks and velocity, from its note-on to its note-off.
struct FileNote
{
    int pitch = 0;
    juce::int64 start = 0;
    juce::int64 end = 0;
    int velocity = 0;
};

// Every note-on must have its note-off in the same track.
std::vector<FileNote> notesOf (const juce::MidiFile& file)
{
    std::vector<FileNote> notes;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        // Works on a copy, since matching the pairs writes the note-off links into the sequence
        // and the file is const.
        juce::MidiMessageSequence track (*file.getTrack (t));
        track.updateMatchedPairs();
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto* holder = track.getEventPointer (i);
            if (!holder->message.isNoteOn())
                continue;

            // An EXPECT rather than an ASSERT, because the fatal kind can't be used in a function
            // that returns a value. The note is still collected, with an end of -1, so the
            // caller's own comparisons go on.
            EXPECT_NE (holder->noteOffObject, nullptr) << "a note-on without its note-off at " << holder->message.getTimeStamp();
            const auto end = holder->noteOffObject != nullptr ? holder->noteOffObject->message.getTimeStamp() : -1.0;
            notes.push_back ({ holder->message.getNoteNumber(), (juce::int64)holder->message.getTimeStamp(), (juce::int64)end,
                holder->message.getVelocity() });
        }
    }
    // Start comes first and pitch second, so a chord lists its lowest key first. Notes that share
    // both have no fixed order, and the lists the tests expect must follow the same sorting.
    std::sort (notes.begin(), notes.end(), [] (const FileNote& a, const FileNote& b)
        { return std::tie (a.start, a.pitch) < std::tie (b.start, b.pitch); });
    return notes;
}

// Gives the tick at which a track ends, which can lie after its last note and so tells the
// figure's length. Searches from the back and returns -1 when the track has no such event.
double endOfTrack (const juce::MidiFile& file, int track)
{
    const auto& events = *file.getTrack (track);
    for (int i = events.getNumEvents(); --i >= 0;)
        if (events.getEventPointer (i)->message.isEndOfTrackMetaEvent())
            return events.getEventPointer (i)->message.getTimeStamp();
    return -1.0;
}

// Written and read back as a file would be, so that what the tests see is what the disk holds.
juce::MidiFile throughBytes (const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    // Type 1 is the format with several tracks played together, which keeps the tempo track apart
    // from the notes.
    EXPECT_TRUE (file.writeTo (out, 1));
    // The stream reads the bytes in place without copying them, so the output stream has to
    // outlive it.
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    juce::MidiFile read;
    // With false, JUCE doesn't match up note-offs while reading. A missing one is then left for
    // notesOf or the importer to meet.
    EXPECT_TRUE (read.readFrom (in, false));
    return read;
}

// Sets the chord and the passes and leaves the other settings at their defaults. An empty chord
// stands for no held keys.
PatternMidi::ExportSettings withChord (std::vector<int> chord, int passes = 1)
{
    PatternMidi::ExportSettings settings;
    settings.chord = std::move (chord);
    settings.passes = passes;
    return settings;
}

// A file made by hand: tracks of (tick, message) with the given time division.
juce::MidiFile makeFile (int ticksPerQuarterNote, const std::vector<std::vector<std::pair<double, juce::MidiMessage>>>& tracks)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    for (const auto& events : tracks)
    {
        juce::MidiMessageSequence track;
        // addEvent adds the tick to the message's own time stamp, which is zero for these
        // messages, so ticks are absolute. The sequence sorts by time, and messages at the same
        // tick keep the order they were listed in.
        for (const auto& [tick, message] : events)
            track.addEvent (message, tick);
        file.addTrack (track);
    }
    return file;
}

juce::MidiMessage on (int pitch, int velocity = 100, int channel = 1)
{
    // The cast selects the overload that takes a velocity byte. The other one takes a float from 0
    // to 1.
    return juce::MidiMessage::noteOn (channel, pitch, static_cast<juce::uint8> (velocity));
}

juce::MidiMessage off (int pitch, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, pitch);
}

//==============================================================================
struct RoundTrip
{
    const char* what;
    int timebase;
    juce::int64 loopEnd;
    std::vector<FigureNote> notes;
    // Left empty, the export plays over its default keys 60, 64 and 67.
    std::vector<int> chord;
};

// Works only for figures whose rows count up from 0 without gaps over an ascending chord, since
// the import numbers the distinct pitches from the lowest. Over 62, 65 and 69, rows 3 and 4 sound
// as 74 and 77, which are again the fourth and fifth pitch. The loops are whole beats, as an
// imported loop always ends on a beat.
TEST (PatternMidiRoundTrip, ExportThenImportGivesBackTheFigure)
{
    const RoundTrip cases[] = {
        { "sixteenths up the chord", 96, 96, { { 0, 0, 24, 100 }, { 1, 24, 48, 90 }, { 2, 48, 72, 80 }, { 1, 72, 96, 127 } }, {} },
        { "notes off the grid", 96, 192, { { 0, 7, 19, 64 }, { 2, 33, 40, 1 }, { 1, 61, 95, 110 }, { 0, 101, 190, 77 } }, { 48, 55, 62 } },
        { "a whole chord at once, then one key", 480, 960, { { 0, 0, 700, 90 }, { 1, 0, 700, 91 }, { 2, 0, 700, 92 }, { 1, 720, 960, 60 } }, { 60, 64, 67 } },
        { "rows past the chord, an octave up", 96, 96, { { 0, 0, 12, 100 }, { 1, 12, 24, 100 }, { 2, 24, 36, 100 }, { 3, 36, 48, 100 }, { 4, 48, 60, 100 } }, { 62, 65, 69 } },
        { "a coarse timebase", 4, 8, { { 0, 0, 1, 50 }, { 1, 1, 3, 60 }, { 0, 5, 8, 70 } }, { 40, 52 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto pattern = makePattern (c.timebase, c.loopEnd, c.notes);
        const auto file = throughBytes (PatternMidi::exportFigure (pattern, withChord (c.chord)));
        // The pattern's own timebase is passed in, or the ticks would come back on another scale.
        // At timebase 4 one tick is 120 file ticks, so a note from 5 to 8 is written as 600 to 960
        // and read back as 5 to 8.
        const auto imported = PatternMidi::importFigure (file, c.timebase);

        ASSERT_TRUE (imported.pattern.has_value()) << imported.error;
        EXPECT_TRUE (imported.error.isEmpty());
        EXPECT_EQ (figureOf (*imported.pattern), figureOf (pattern));
        EXPECT_EQ (imported.pattern->getTimebase(), c.timebase);
        EXPECT_EQ (imported.pattern->loopStart, 0);
        EXPECT_EQ (imported.pattern->loopEnd, c.loopEnd);
    }
}

TEST (PatternMidiRoundTrip, ALoopOfPartBeatsComesBackRoundedUpToWholeBeats)
{
    // Three and a half beats: the notes come back as they were, the loop as four beats.
    const auto pattern = makePattern (96, 336, { { 0, 0, 48, 100 }, { 1, 96, 144, 100 }, { 2, 288, 336, 100 } });
    const auto file = throughBytes (PatternMidi::exportFigure (pattern, withChord ({ 60, 64, 67 })));

    // The file keeps the exact length, 336 * 5 = 1680 ticks, so the rounding to whole beats
    // belongs to the import.
    EXPECT_EQ (endOfTrack (file, 1), 3.5 * PatternMidi::ticksPerQuarterNote);

    // Without a timebase argument the import is expected to use 96, which the loop end below
    // relies on.
    const auto imported = PatternMidi::importFigure (file);
    ASSERT_TRUE (imported.pattern.has_value()) << imported.error;
    EXPECT_EQ (figureOf (*imported.pattern), figureOf (pattern));
    EXPECT_EQ (imported.pattern->loopEnd, 4 * 96);
}

//==============================================================================
TEST (PatternMidiExport, PlaysTheGivenPassesAndEndsEveryNote)
{
    // In file ticks the notes run from 0 to 120 and from 240 to 480, and one pass is 480 long. The
    // second note ends exactly where the next pass begins.
    const auto pattern = makePattern (96, 96, { { 0, 0, 24, 100 }, { 1, 48, 96, 80 } });

    for (const int passes : { 1, 2, 5 })
    {
        SCOPED_TRACE (passes);
        const auto file = throughBytes (PatternMidi::exportFigure (pattern, withChord ({ 60, 64 }, passes)));

        EXPECT_EQ (file.getTimeFormat(), PatternMidi::ticksPerQuarterNote);
        // Fatal, because the checks below fetch tracks 0 and 1 by index.
        ASSERT_EQ (file.getNumTracks(), 2);

        juce::MidiMessageSequence tempos;
        file.findAllTempoEvents (tempos);
        ASSERT_EQ (tempos.getNumEvents(), 1);
        // Half a second per quarter note is 120 beats a minute.
        EXPECT_NEAR (tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.5, 1e-9);
        for (const auto* holder : *file.getTrack (0))
            EXPECT_FALSE (holder->message.isNoteOnOrOff()) << "the tempo track holds no notes";

        const auto notes = notesOf (file);
        ASSERT_EQ (notes.size(), 2u * static_cast<size_t> (passes));
        for (int pass = 0; pass < passes; ++pass)
        {
            // Sorted by start, the two notes of a pass lie side by side, so pass 2 is found at
            // indices 4 and 5.
            const auto& low = notes[2 * (size_t)pass];
            const auto& high = notes[2 * (size_t)pass + 1];
            EXPECT_EQ (low.pitch, 60);
            EXPECT_EQ (low.start, 480 * pass);
            EXPECT_EQ (low.end, 480 * pass + 120);
            EXPECT_EQ (low.velocity, 100);
            EXPECT_EQ (high.pitch, 64);
            EXPECT_EQ (high.start, 480 * pass + 240);
            EXPECT_EQ (high.end, 480 * pass + 480);
            EXPECT_EQ (high.velocity, 80);
        }

        // Both tracks have to end with the last pass, the one without notes too. Five passes end
        // at 2400.
        EXPECT_EQ (endOfTrack (file, 0), 480.0 * passes);
        EXPECT_EQ (endOfTrack (file, 1), 480.0 * passes);
    }
}

TEST (PatternMidiExport, WithoutKeysTheFigurePlaysOverCEG)
{
    // Row 3 is the first past a three-key chord. It returns to the chord's first key an octave
    // higher, 60 + 12 = 72.
    const auto pattern = makePattern (96, 96, { { 0, 0, 24, 100 }, { 1, 24, 48, 100 }, { 2, 48, 72, 100 }, { 3, 72, 96, 100 } });
    const auto notes = notesOf (PatternMidi::exportFigure (pattern, {}));

    ASSERT_EQ (notes.size(), 4u);
    EXPECT_EQ (notes[0].pitch, 60);
    EXPECT_EQ (notes[1].pitch, 64);
    EXPECT_EQ (notes[2].pitch, 67);
    EXPECT_EQ (notes[3].pitch, 72) << "the row past the chord moves up an octave";

    PatternMidi::ExportSettings flat;
    flat.octaves = false;
    const auto withoutOctaves = notesOf (PatternMidi::exportFigure (pattern, flat));
    ASSERT_EQ (withoutOctaves.size(), 4u);
    EXPECT_EQ (withoutOctaves[3].pitch, 60) << "without octave transposition the row wraps to the lowest key";
}

struct SettingCase
{
    const char* what;
    // Applied to fresh settings over the chord 60, 64, 67, so a case changes just what it names
    // and nothing carries over from the one before.
    std::function<void (PatternMidi::ExportSettings&)> change;
    juce::int64 start, end; // of the second note, in the file's ticks
    int velocity;
};

TEST (PatternMidiExport, SwingGateAndVelocitySettingsShapeTheNotes)
{
    // The second note starts on the second sixteenth (an off-step of the sixteenth swing grid) and
    // on no off-step of the eighth grid; the third starts on the second eighth.
    const auto pattern = makePattern (96, 96, { { 0, 0, 24, 100 }, { 1, 24, 48, 80 }, { 2, 48, 96, 60 } });

    // Swing moves the split inside a pair of steps and leaves the pair's ends alone. At 66 % the
    // split lies at 0.66 * 240 = 158.4, and the note still ends at 240. On eighths the pair is 480
    // ticks and the split moves from 240 to 360, so the second note, halfway through the first
    // eighth, stretches to 180 up to 360. A gate of 50 % halves 120 ticks to 60, which gives an
    // end of 180.
    const SettingCase cases[] = {
        { "as drawn", [] (auto&) {}, 120, 240, 80 },
        // 66 % of a pair of sixteenths (240 ticks) for the first step.
        { "swing 66 % on sixteenths", [] (auto& s)
            { s.swing = 66; },
            158, 240, 80 },
        { "swing 75 % on eighths stretches the first eighth", [] (auto& s)
            { s.swing = 75; s.swingOnEighths = true; },
            180, 360, 80 },
        { "gate 50 %", [] (auto& s)
            { s.gate = 50; },
            120, 180, 80 },
        // The key's 100 scales the drawn velocity, 1.25 making 100 % of a full key.
        { "input velocity", [] (auto& s)
            { s.useInputVelocity = true; },
            120, 240, juce::roundToInt (80.0 * 100.0 / 127.0 * 1.25) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto settings = withChord ({ 60, 64, 67 });
        c.change (settings);
        const auto notes = notesOf (PatternMidi::exportFigure (pattern, settings));
        ASSERT_EQ (notes.size(), 3u);
        // One tick of slack allows for rounding, as swing gives fractions such as 158.4 and the
        // scaled velocity comes to about 78.7.
        EXPECT_NEAR ((double)notes[1].start, (double)c.start, 1.0);
        EXPECT_NEAR ((double)notes[1].end, (double)c.end, 1.0);
        EXPECT_NEAR (notes[1].velocity, c.velocity, 1);
    }

    // The eighth grid moves the note on the second eighth to 75 % of the beat.
    auto eighths = withChord ({ 60, 64, 67 });
    eighths.swing = 75;
    eighths.swingOnEighths = true;
    const auto swung = notesOf (PatternMidi::exportFigure (pattern, eighths));
    ASSERT_EQ (swung.size(), 3u);
    EXPECT_NEAR ((double)swung[2].start, 360.0, 1.0);
}

// The reset is counted in beats, and two passes of two beats leave the length at four beats. The
// figure therefore starts four times, at 0, 480, 960 and 1440, and sounds just its first note each
// time. Pitch 64 would show that the second beat had been reached.
TEST (PatternMidiExport, LoopResetRestartsTheFigure)
{
    // A two-beat figure restarted every beat never reaches its second beat.
    const auto pattern = makePattern (96, 192, { { 0, 0, 24, 100 }, { 1, 96, 120, 100 } });
    auto settings = withChord ({ 60, 64 }, 2);
    settings.loopReset = 1.0;

    const auto notes = notesOf (PatternMidi::exportFigure (pattern, settings));
    ASSERT_EQ (notes.size(), 4u);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ (notes[i].pitch, 60);
        EXPECT_EQ (notes[i].start, 480 * (juce::int64)i);
    }
}

TEST (PatternMidiExport, SettingsOfTakeTheInstancesSettingsAndHeldKeys)
{
    Kestrova processor;
    processor.setOctaves (false);
    processor.setUsingInputVelocity (true);
    processor.setSwing (60);
    processor.setGate (150);
    processor.setSwingGrid (Kestrova::SwingGrid::eighths);
    processor.setLoopReset (2.0);
    processor.setScaleRows (true);
    processor.setScaleRoot (2);
    processor.setScaleMode (Scale::modeNames().indexOf ("dorian"));

    // No block has been processed yet, so no key is held and the chord is empty. An export with
    // these settings would play over the default keys.
    EXPECT_TRUE (PatternMidi::settingsOf (processor).chord.empty());

    // Keys held while the host is stopped still count as held.
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (on (67), 0);
    midi.addEvent (on (55), 3);
    // Held keys reach the processor through the MIDI of a block, so settingsOf sees them only
    // after this call.
    processor.processBlock (buffer, midi);

    const auto settings = PatternMidi::settingsOf (processor);
    // The keys came in as 67 and then 55, and the chord lists them upward. That is the row order
    // when none has been set.
    EXPECT_EQ (settings.chord, (std::vector<int> { 55, 67 }));
    EXPECT_FALSE (settings.octaves);
    EXPECT_TRUE (settings.useInputVelocity);
    EXPECT_EQ (settings.swing, 60);
    EXPECT_EQ (settings.gate, 150);
    EXPECT_TRUE (settings.swingOnEighths);
    EXPECT_EQ (settings.loopReset, 2.0);
    EXPECT_TRUE (settings.scaleRows);
    EXPECT_EQ (settings.scaleRoot, 2);
    EXPECT_EQ (settings.scaleMode, Scale::modeNames().indexOf ("dorian"));
    // The number of passes isn't taken from the processor. It starts at one, and the caller raises
    // it for a longer file.
    EXPECT_EQ (settings.passes, 1);
}

// D dorian (D E F G A B C) over D4 F4 A4: above A4 come B4 and C5, below D4 C4 and B3.
TEST (PatternMidiExport, RowsBeyondTheChordWalkTheScale)
{
    // The rows are listed in the order they sound, so the pitches below follow this list: row 3 is
    // 71, row 4 is 72, row -1 is 60 and row -2 is 59. Row 1 lies within the chord and keeps its
    // key, 65.
    const auto pattern = makePattern (96, 96, { { 3, 0, 12, 100 }, { 4, 12, 24, 100 }, { -1, 24, 36, 100 }, { -2, 36, 48, 100 }, { 1, 48, 60, 100 } });
    auto settings = withChord ({ 62, 65, 69 });
    settings.scaleRows = true;
    settings.scaleRoot = 2;
    settings.scaleMode = Scale::modeNames().indexOf ("dorian");

    std::vector<int> pitches;
    for (const auto& note : notesOf (PatternMidi::exportFigure (pattern, settings)))
        pitches.push_back (note.pitch);
    EXPECT_EQ (pitches, (std::vector<int> { 71, 72, 60, 59, 65 }));
}

// Keys pressed G4 then C4: in played order row 0 plays G4, also in the file.
TEST (PatternMidiExport, TheChordPlaysInTheInstancesRowOrder)
{
    Kestrova processor;
    // Set before the block, so the order is already in force when the keys arrive.
    processor.setRowOrder (Kestrova::RowOrder::played);
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (on (67), 0);
    midi.addEvent (on (60), 3);
    processor.processBlock (buffer, midi);

    const auto settings = PatternMidi::settingsOf (processor);
    EXPECT_EQ (settings.chord, (std::vector<int> { 67, 60 }));

    const auto pattern = makePattern (96, 96, { { 0, 0, 24, 100 }, { 1, 24, 48, 100 }, { 2, 48, 72, 100 } });
    std::vector<int> pitches;
    for (const auto& note : notesOf (PatternMidi::exportFigure (pattern, settings)))
        pitches.push_back (note.pitch);
    // Row 2 is past the two keys and goes back to the first one in played order, an octave up: 67
    // + 12 = 79. Sorting the chord first would give 60, 67 and 72 instead.
    EXPECT_EQ (pitches, (std::vector<int> { 67, 60, 79 }));
}

TEST (PatternMidiExport, WriteFileIsWholeOrNothing)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pattern-midi", "", false);
    ASSERT_TRUE (folder.createDirectory().wasOk());

    const auto file = PatternMidi::exportFigure (makePattern (96, 96, { { 0, 0, 24, 100 } }), {});
    const auto target = folder.getChildFile ("out.mid");
    // The target already exists with other content, so a successful write must replace it
    // completely. Reading it back as a figure below shows that none of the old text is in the way.
    ASSERT_TRUE (target.replaceWithText ("earlier"));

    EXPECT_TRUE (PatternMidi::writeFile (file, target));
    const auto back = PatternMidi::importFile (target);
    ASSERT_TRUE (back.pattern.has_value()) << back.error;
    EXPECT_EQ (back.pattern->notes.size(), 1u);

    // Two targets that can't be written: one whose parent folder doesn't exist, and one that is
    // itself a folder. Both must return false.
    EXPECT_FALSE (PatternMidi::writeFile (file, folder.getChildFile ("missing/out.mid")));
    EXPECT_FALSE (PatternMidi::writeFile (file, folder));
    // The one entry left is out.mid, so neither the successful write nor the failed ones leave
    // anything beside it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "a temporary file was left behind";

    folder.deleteRecursively();
}

//==============================================================================
TEST (PatternMidiImport, DistinctPitchesSortedUpwardBecomeTheRows)
{
    // The first pitch to sound is 67, yet it becomes row 2, as rows follow pitch and not time. The
    // second 60 shares row 0 with the first. Going from 480 to 96 ticks divides times by five, so
    // 240 becomes 48.
    const auto file = makeFile (480, { { { 0, on (67) }, { 240, off (67) }, { 240, on (60) }, { 480, off (60) }, { 480, on (64) }, { 720, off (64) }, { 720, on (60, 30) }, { 960, off (60) } } });
    const auto imported = PatternMidi::importFigure (file);
    ASSERT_TRUE (imported.pattern.has_value()) << imported.error;

    const std::vector<FigureNote> expected { { 2, 0, 48, 100 }, { 0, 48, 96, 100 }, { 1, 96, 144, 100 }, { 0, 144, 192, 30 } };
    EXPECT_EQ (figureOf (*imported.pattern), expected);
    EXPECT_EQ (imported.pattern->loopEnd, 192);
}

TEST (PatternMidiImport, TracksAndChannelsMerge)
{
    // Pitch 50 occurs on channels 1 and 2 in different tracks and still makes a single row, 0. The
    // tempo track adds no row. The file's division equals the default timebase, so the ticks stay
    // as they are.
    const auto file = makeFile (96, { { { 0, juce::MidiMessage::tempoMetaEvent (400000) } }, { { 0, on (50) }, { 48, off (50) } }, { { 48, on (62, 90, 10) }, { 96, off (62, 10) }, { 48, on (50, 80, 2) }, { 72, off (50, 2) } } });
    const auto imported = PatternMidi::importFigure (file);
    ASSERT_TRUE (imported.pattern.has_value()) << imported.error;

    const std::vector<FigureNote> expected { { 0, 0, 48, 100 }, { 0, 48, 72, 80 }, { 1, 48, 96, 90 } };
    EXPECT_EQ (figureOf (*imported.pattern), expected);
}

TEST (PatternMidiImport, TimesVelocitiesAndTheLoopConvert)
{
    struct Case
    {
        const char* what;
        int ticksPerQuarterNote;
        std::vector<std::pair<double, juce::MidiMessage>> events;
        int timebase;
        FigureNote note;
        juce::int64 loopEnd;
    };

    // Times scale by timebase over division and round to the nearest tick: 14 / 10 gives 1 and 26
    // / 10 gives 3. The loop is rounded up to whole beats from the file's own length, not from the
    // rounded notes. A note ending at 961 rounds to 192, exactly two beats, yet the loop takes
    // three, 288. An end of track at 1500 is 3.125 beats and makes the loop four, 384.
    const Case cases[] = {
        { "same division", 96, { { 10, on (60, 127) }, { 20, off (60) } }, 96, { 0, 10, 20, 127 }, 96 },
        { "finer file, rounded to the nearest tick", 960, { { 14, on (60, 1) }, { 26, off (60) } }, 96, { 0, 1, 3, 1 }, 96 },
        { "a note shorter than a tick lasts one", 960, { { 0, on (60) }, { 2, off (60) } }, 96, { 0, 0, 1, 100 }, 96 },
        { "coarser file", 24, { { 6, on (60) }, { 30, off (60) } }, 96, { 0, 24, 120, 100 }, 192 },
        { "ending on a beat", 480, { { 0, on (60) }, { 960, off (60) } }, 96, { 0, 0, 192, 100 }, 192 },
        { "a tick past a beat", 480, { { 0, on (60) }, { 961, off (60) } }, 96, { 0, 0, 192, 100 }, 288 },
        { "end of track after the last note", 480, { { 0, on (60) }, { 100, off (60) }, { 1500, juce::MidiMessage::endOfTrack() } }, 96, { 0, 0, 20, 100 }, 384 },
        { "a note-on of velocity 0 ends the note", 480, { { 0, on (60) }, { 240, juce::MidiMessage (0x90, 60, 0) } }, 96, { 0, 0, 48, 100 }, 96 },
        { "a note never released lasts to the end", 480, { { 0, on (60) }, { 720, juce::MidiMessage::endOfTrack() } }, 96, { 0, 0, 144, 100 }, 192 },
        { "another timebase", 480, { { 240, on (60, 64) }, { 480, off (60) } }, 480, { 0, 240, 480, 64 }, 480 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto imported = PatternMidi::importFigure (throughBytes (makeFile (c.ticksPerQuarterNote, { c.events })), c.timebase);
        ASSERT_TRUE (imported.pattern.has_value()) << imported.error;
        EXPECT_EQ (imported.pattern->getTimebase(), c.timebase);
        EXPECT_EQ (figureOf (*imported.pattern), std::vector<FigureNote> { c.note });
        EXPECT_EQ (imported.pattern->loopStart, 0);
        EXPECT_EQ (imported.pattern->loopEnd, c.loopEnd);
        // figureOf rounds velocities to whole bytes and would hide a small error, so the stored
        // fraction is checked here as well.
        EXPECT_DOUBLE_EQ (imported.pattern->notes.front().data.velocity, c.note.velocity / 127.0);
    }
}

TEST (PatternMidiImport, TheFilesTempoDoesNotMatter)
{
    auto withTempo = [] (double bpm)
    {
        // A tempo event holds microseconds per quarter note, 1000000 at 60 beats a minute and
        // 333333 at 180. Notes are placed in ticks, which don't depend on it.
        return makeFile (480, { { { 0, juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60.0e6 / bpm)) } }, { { 0, on (60) }, { 240, off (60) }, { 480, on (64) }, { 600, off (64) } } });
    };

    const auto slow = PatternMidi::importFigure (withTempo (60.0));
    const auto fast = PatternMidi::importFigure (withTempo (180.0));
    ASSERT_TRUE (slow.pattern.has_value() && fast.pattern.has_value());
    EXPECT_EQ (figureOf (*slow.pattern), figureOf (*fast.pattern));
    EXPECT_EQ (slow.pattern->loopEnd, fast.pattern->loopEnd);
}

TEST (PatternMidiImport, BadFilesGiveAShortMessageAndNoPattern)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pattern-midi", "", false);
    ASSERT_TRUE (folder.createDirectory().wasOk());

    auto bytes = [&folder] (const char* name, std::vector<juce::uint8> data)
    {
        // replaceWithData deletes the file for no bytes.
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (data.empty() ? file.create().wasOk() : file.replaceWithData (data.data(), data.size()));
        EXPECT_TRUE (file.existsAsFile());
        return file;
    };

    // Goes through writeFile, so these files are well formed and are refused for what they contain
    // rather than for how they are built.
    auto written = [&folder] (const char* name, const juce::MidiFile& midi)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (PatternMidi::writeFile (midi, file));
        return file;
    };

    const std::vector<juce::uint8> header { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0, 96 };
    // 25 frames a second, 40 ticks a frame, with a note.
    const std::vector<juce::uint8> smpte { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xe7, 40,
        'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, 0x90, 60, 100, 10, 0x80, 60, 0, 0, 0xff, 0x2f, 0 };
    // A track cut short of the length its chunk claims.
    const std::vector<juce::uint8> truncated { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 40, 0, 0x90, 60, 100 };

    // The files are created while this array is being initialised, so they are on disk before the
    // loop imports the first one.
    const struct
    {
        const char* what;
        juce::File file;
        juce::String message;
    } cases[] = {
        { "text", bytes ("text.mid", { 'h', 'e', 'l', 'l', 'o', '\n' }), PatternMidi::notMidiMessage },
        { "an empty file", bytes ("empty.mid", {}), PatternMidi::notMidiMessage },
        { "a truncated track", bytes ("truncated.mid", truncated), PatternMidi::notMidiMessage },
        { "no tracks", bytes ("header.mid", header), PatternMidi::noNotesMessage },
        { "only a tempo and a controller", written ("meta.mid", makeFile (480, { { { 0, juce::MidiMessage::tempoMetaEvent (500000) }, { 10, juce::MidiMessage::controllerEvent (1, 7, 100) } } })), PatternMidi::noNotesMessage },
        { "only note-offs", written ("offs.mid", makeFile (480, { { { 10, off (60) } } })), PatternMidi::noNotesMessage },
        { "SMPTE time", bytes ("smpte.mid", smpte), PatternMidi::smpteMessage },
        { "a missing file", folder.getChildFile ("missing.mid"), PatternMidi::unreadableMessage },
        { "a folder", folder, PatternMidi::unreadableMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = PatternMidi::importFile (c.file);
        EXPECT_FALSE (result.pattern.has_value());
        // The exact message matters, as it separates a path that can't be read, data that isn't
        // MIDI, time that isn't in beats, and a valid file without notes.
        EXPECT_EQ (result.error, c.message);
        // One short sentence, fit for the toolbar.
        EXPECT_TRUE (result.error.endsWith ("."));
        EXPECT_FALSE (result.error.containsAnyOf ("\r\n"));
        EXPECT_LE (result.error.length(), 60);
    }

    folder.deleteRecursively();
}

//==============================================================================
// A row with a loop of its own repeats it from the loop start over the exported passes, which
// still make the figure's length; swing, gate and ratchet work within each pass of the row.
// The figure plays through the engine: these run once the player plays the rows' lanes.
struct RowLoopExport
{
    const char* what;
    std::vector<FigureNote> notes; // rows 1 and 2 loop on their own, every 72 and 120 ticks
    // The first number is an index into the notes above, not a row.
    std::vector<std::pair<int, int>> ratchets; // (note, parts)
    std::function<void (PatternMidi::ExportSettings&)> change;
    std::vector<FileNote> expected; // in the file's ticks, 5 to a pattern tick
};

// Row 2 loops every 120 ticks, so its note at 100 sounds again at 220, in the file at 500 and
// 1100. The next would be at 340, past the 288 ticks of the figure. With a gate of 200 % the note
// from 0 to 12 would last to 24 but stops at 18 where the next one starts, 90 in the file. With a
// reset every beat, row 1 plays at 0, 48 and 72, and then starts over at 96.
TEST (PatternMidiRowLoops, EachRowRepeatsItsOwnLoopOverThePasses)
{
    // A one-beat loop of four sixteenths (24 ticks), three passes: 288 ticks, 1440 in the file.
    // Row 1's three steps start passes at 0, 72, 144 and 216.
    const RowLoopExport cases[] = {
        { "against the pattern's loop",
            { { 0, 0, 24 }, { 1, 0, 12 }, { 1, 24, 48 }, { 2, 100, 110 } }, {}, [] (auto&) {},
            { { 60, 0, 120, 100 }, { 64, 0, 60, 100 }, { 64, 120, 240, 100 }, { 64, 360, 420, 100 }, { 60, 480, 600, 100 },
                { 64, 480, 600, 100 }, { 67, 500, 550, 100 }, { 64, 720, 780, 100 }, { 64, 840, 960, 100 },
                { 60, 960, 1080, 100 }, { 64, 1080, 1140, 100 }, { 67, 1100, 1150, 100 }, { 64, 1200, 1320, 100 } } },
        { "ratchet in every pass of the row", { { 1, 0, 24 } }, { { 0, 2 } }, [] (auto&) {},
            { { 64, 0, 60, 100 }, { 64, 60, 120, 100 }, { 64, 360, 420, 100 }, { 64, 420, 480, 100 }, { 64, 720, 780, 100 },
                { 64, 780, 840, 100 }, { 64, 1080, 1140, 100 }, { 64, 1140, 1200, 100 } } },
        // Held up to the next note of the row, and the row's last note up to its loop end.
        { "gate 200 %", { { 1, 0, 12 }, { 1, 18, 30 } }, {}, [] (auto& s) { s.gate = 200; },
            { { 64, 0, 90, 100 }, { 64, 90, 210, 100 }, { 64, 360, 450, 100 }, { 64, 450, 570, 100 }, { 64, 720, 810, 100 },
                { 64, 810, 930, 100 }, { 64, 1080, 1170, 100 }, { 64, 1170, 1290, 100 } } },
        // The row's second step is an off-step in each of its passes, wherever the pass starts:
        // 66 % of a pair of sixteenths puts it at 31.68 ticks, its end at 39.84.
        { "swing 66 % on sixteenths", { { 1, 24, 36 } }, {}, [] (auto& s) { s.swing = 66; },
            { { 64, 158, 199, 100 }, { 64, 518, 559, 100 }, { 64, 878, 919, 100 }, { 64, 1238, 1279, 100 } } },
        // Every beat restarts the pattern and every row: row 1's pass at 72 is cut at 96 before
        // its second note.
        { "loop reset every beat", { { 1, 0, 12 }, { 1, 48, 60 } }, {}, [] (auto& s) { s.loopReset = 1.0; },
            { { 64, 0, 60, 100 }, { 64, 240, 300, 100 }, { 64, 360, 420, 100 }, { 64, 480, 540, 100 }, { 64, 720, 780, 100 },
                { 64, 840, 900, 100 }, { 64, 960, 1020, 100 }, { 64, 1200, 1260, 100 }, { 64, 1320, 1380, 100 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto pattern = makePattern (96, 96, c.notes);
        // Both loops are set in each case, also where row 2 has no notes. Such a loop must not
        // change the result.
        pattern.setRowLoop (1, 72);
        pattern.setRowLoop (2, 120);
        for (const auto& [note, parts] : c.ratchets)
            pattern.notes[(size_t) note].data.ratchet = parts;

        auto settings = withChord ({ 60, 64, 67 }, 3);
        c.change (settings);
        const auto file = throughBytes (PatternMidi::exportFigure (pattern, settings));
        // Three passes of the pattern's loop, 3 * 96 * 5. The loops of 72 and 120 neither lengthen
        // nor shorten the file.
        EXPECT_EQ (endOfTrack (file, 1), 1440.0);

        const auto notes = notesOf (file);
        // Fatal, as the loop below indexes the expected notes by position. Those are listed by
        // start and then pitch, like the result of notesOf, so 60 comes before 64 where both start
        // at 480.
        ASSERT_EQ (notes.size(), c.expected.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (notes[i].pitch, c.expected[i].pitch);
            EXPECT_NEAR ((double) notes[i].start, (double) c.expected[i].start, 1.0);
            EXPECT_NEAR ((double) notes[i].end, (double) c.expected[i].end, 1.0);
            EXPECT_EQ (notes[i].velocity, c.expected[i].velocity);
        }
    }
}

//==============================================================================
// Ticks from a hostile project or preset may lie anywhere in the 64-bit range: an export stays
// within the longest figure and a file the size of its ticks, an import within the tick range
// (the sanitizer build traps on any overflow on the way).
constexpr auto maxTick = std::numeric_limits<juce::int64>::max();
constexpr auto minTick = std::numeric_limits<juce::int64>::min();

// A loop from the lowest to the highest tick is wider than 64 bits can hold, and gives an empty
// file of length 0. One tick less, from minTick + 1 to 0, is exactly maxTick long and still plays,
// with its loop start at file tick 0. With 1000-beat passes the starts are 480000 apart and five
// of the sixteen are heard, so the longest figure reaches past beat 4000 and has no start at beat
// 5000.
TEST (PatternMidiExtremeTicks, ExportStopsAtTheLongestFigure)
{
    constexpr auto longest = static_cast<double> (PatternMidi::maxExportBeats * PatternMidi::ticksPerQuarterNote);

    struct Case
    {
        const char* what;
        juce::int64 loopStart, loopEnd;
        FigureNote note;
        int passes;
        double end; // of both tracks, in the file's ticks
        std::vector<juce::int64> starts; // of the file's notes
    };

    const Case cases[] = {
        { "a note over the whole range, in a loop wider than it", minTick, maxTick, { 0, minTick + 1, maxTick - 1, 100 }, 1, 0.0, {} },
        { "a loop up to the last tick", 0, maxTick, { 0, 0, 24, 100 }, 16, longest, { 0 } },
        { "a loop from the first tick that fits", minTick + 1, 0, { 0, minTick + 1, minTick + 25, 100 }, 4, longest, { 0 } },
        { "passes beyond the longest figure", 0, 1000 * 96, { 0, 0, 24, 100 }, 16, longest, { 0, 480000, 960000, 1440000, 1920000 } },
        { "a note past the loop, at the last tick", 0, 96, { 0, maxTick - 24, maxTick, 100 }, 2, 960.0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto pattern = makePattern (96, c.loopEnd, { c.note });
        // makePattern takes no loop start, so it is set here. The note's ticks are absolute and
        // don't move with it.
        pattern.loopStart = c.loopStart;

        const auto file = throughBytes (PatternMidi::exportFigure (pattern, withChord ({ 60 }, c.passes)));
        EXPECT_EQ (endOfTrack (file, 0), c.end);
        EXPECT_EQ (endOfTrack (file, 1), c.end);

        std::vector<juce::int64> starts;
        for (const auto& note : notesOf (file))
        {
            starts.push_back (note.start);
            // A note may not outlast the track, even where the figure is cut off at its longest
            // length.
            EXPECT_LE (static_cast<double> (note.end), c.end);
        }
        EXPECT_EQ (starts, c.starts);

        // What was played comes back as a loop of the figure's whole beats.
        if (!c.starts.empty())
        {
            const auto imported = PatternMidi::importFigure (file);
            ASSERT_TRUE (imported.pattern.has_value()) << imported.error;
            // The end is a whole number of beats in these cases, so the integer division drops
            // nothing.
            EXPECT_EQ (imported.pattern->loopEnd, static_cast<juce::int64> (c.end) / PatternMidi::ticksPerQuarterNote * 96);
        }
    }
}

TEST (PatternMidiExtremeTicks, ImportHoldsTimesWithinTheTickRange)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    constexpr int fine = 1 << 30; // a timebase at which 9e15 file ticks do not fit

    struct Case
    {
        const char* what;
        int ticksPerQuarterNote;
        std::vector<std::pair<double, juce::MidiMessage>> events; // added in this order; a NaN time sorts first
        int timebase;
        juce::int64 start, end, loopEnd;
    };

    // Comparisons with NaN are false, so the sequence puts that event at the front, and the
    // note-off has to be in place before it. In the second case 9e15 is a whole number of 96-tick
    // beats, so the loop needs no rounding up. In the last case the note is held at maxTick - 1,
    // which leaves room for the one tick a note lasts at least.
    const Case cases[] = {
        { "a NaN time reads as the first tick", 96, { { 48, off (60) }, { nan, on (60) } }, 96, 0, 48, 96 },
        { "an infinite time holds at the file's last tick", 96, { { 0, on (60) }, { infinity, off (60) } }, 96, 0, 9000000000000000, 9000000000000000 },
        { "a timebase too fine for the file's length", 1, { { 0, on (60) }, { 9.0e15, off (60) } }, fine, 0, maxTick, maxTick },
        { "a note that starts beyond the range", 1, { { 1.0e300, on (60) } }, fine, maxTick - 1, maxTick, maxTick },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Handed over directly and not through bytes, because a file stores its times as whole
        // delta ticks and can't hold NaN or infinity.
        const auto imported = PatternMidi::importFigure (makeFile (c.ticksPerQuarterNote, { c.events }), c.timebase);
        ASSERT_TRUE (imported.pattern.has_value()) << imported.error;
        // Fatal, since front() on an empty list is undefined.
        ASSERT_EQ (imported.pattern->notes.size(), 1u);

        const auto& note = imported.pattern->notes.front();
        EXPECT_EQ (note.start, c.start);
        EXPECT_EQ (note.end, c.end);
        EXPECT_EQ (imported.pattern->loopStart, 0);
        EXPECT_EQ (imported.pattern->loopEnd, c.loopEnd);
    }
}
} // namespace
