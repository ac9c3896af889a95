/*
 * Runs the pattern command-line tool inside the test process and checks its exit status, its two
 * text streams and the files it leaves. The fixture builds a scratch folder with one good preset,
 * its MIDI export and a set of broken inputs, and the tests then name those files by bare name.
 * Results are read back through Pattern and juce::MidiFile and reduced to sorted lists, so storage
 * order does not affect a comparison. Tables of cases share one folder, so what one case writes
 * can be seen by the next unless it is removed.
 */
#include "PatternCommand.h"
#include "engine/PatternMidi.h"

#include <gtest/gtest.h>

namespace
{
// A folder of its own per test, removed afterwards, holding small files made here.
class PatternCommandTest : public ::testing::Test
{
protected:
    // A failed ASSERT here ends the setup and gtest skips the test body, but TearDown still runs.
    void SetUp() override
    {
        // This picks a name that is not yet taken but creates nothing, hence the createDirectory
        // that follows.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kestrova-pattern-test", "", false);
        ASSERT_TRUE (folder.createDirectory().wasOk());

        // At 96 ticks per beat the loop of 192 is two beats long. The last note ends at 190, just
        // short of the loop end, so the two values can be told apart after a round trip.
        Pattern pattern (96);
        pattern.loopEnd = 192;
        // The first element names the tuple type and the braced ones after it take that type. Row
        // 1 appears twice, so the figure has four notes on three rows.
        for (const auto& [row, start, end] : { std::tuple { 0, 0, 24 }, { 1, 24, 48 }, { 2, 48, 96 }, { 1, 100, 190 } })
        {
            PatternNote note;
            note.data.noteNumber = row;
            // Velocities are fractions here but whole numbers from 0 to 127 in MIDI. Dividing a
            // whole number by 127 gives a value that comes back as the same number: row 1 is 91 /
            // 127, and 91 again after the trip.
            note.data.velocity = (90 + row) / 127.0;
            note.start = start;
            note.end = end;
            pattern.notes.push_back (note);
        }
        figure = pattern;
        ASSERT_TRUE (figure.saveToFile (folder.getChildFile ("good.kvpreset")));
        ASSERT_TRUE (PatternMidi::writeFile (PatternMidi::exportFigure (figure, {}), folder.getChildFile ("good.mid")));

        // The text starts with the four bytes of a real MIDI header, so looking at those alone
        // would not reject it.
        folder.getChildFile ("text.mid").replaceWithText ("MThd is not enough to be a MIDI file\n");
        folder.getChildFile ("garbage.kvpreset").replaceWithText ("<pattern timebase=\"96\"><notes>");
        // Well-formed XML with a different root element, so the complaint has to come from the
        // kind of document and not from parsing.
        folder.getChildFile ("settings.kvpreset").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<globalSettings/>\r\n");
        // The root and its timebase are readable, and the fault lies in a note without attributes.
        folder.getChildFile ("badnote.kvpreset").replaceWithText ("<pattern timebase=\"96\"><notes><noteData/></notes></pattern>");
        folder.getChildFile ("a-folder").createDirectory();
        // A preset the fuzzer found, on which JUCE's XML reader never returned.
        ASSERT_TRUE (juce::File (KESTROVA_FUZZ_CORPUS_DIR).getChildFile ("preset/entity-hides-comment-start.kvpreset").copyFileTo (folder.getChildFile ("hung-reader.kvpreset")));

        juce::MidiFile silent;
        silent.setTicksPerQuarterNote (480);
        silent.addTrack (juce::MidiMessageSequence());
        ASSERT_TRUE (PatternMidi::writeFile (silent, folder.getChildFile ("silent.mid")));

        // SMPTE time division: 25 frames per second, 40 ticks per frame.
        const juce::uint8 smpte[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xe7, 40,
            'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0 };
        // The division's first byte is negative in SMPTE time: 0xe7 is 231, or -25 as a signed
        // byte. The track holds no notes either, yet the bad-input table requires the message to
        // mention SMPTE.
        folder.getChildFile ("smpte.mid").replaceWithData (smpte, sizeof (smpte));
    }

    void TearDown() override { folder.deleteRecursively(); }

    struct ToolRun
    {
        int status = -1;
        juce::String out;
        juce::String err;
    };

    // The folder is handed to the tool as the place where relative names are looked up, so the
    // tests do not depend on the working directory of the process. Memory streams keep normal
    // output and errors apart.
    ToolRun runTool (const juce::StringArray& arguments) const
    {
        juce::MemoryOutputStream out, err;
        ToolRun run;
        run.status = PatternCommand::run (arguments, folder, out, err);
        run.out = out.toString();
        run.err = err.toString();
        return run;
    }

    // Sorting goes by row first, then start: the figure becomes (0, 0, 24, 90), (1, 24, 48, 91),
    // (1, 100, 190, 91), (2, 48, 96, 92). Velocity is rounded to its MIDI number so that a tiny
    // floating-point difference does not count.
    static std::vector<std::tuple<int, juce::int64, juce::int64, int>> notesOf (const Pattern& pattern)
    {
        std::vector<std::tuple<int, juce::int64, juce::int64, int>> notes;
        for (const auto& n : pattern.notes)
            notes.emplace_back (n.data.noteNumber, n.start, n.end, juce::roundToInt (n.data.velocity * 127.0));
        std::sort (notes.begin(), notes.end());
        return notes;
    }

    // EXPECT is used because gtest's ASSERT macros need a function returning void. After a failure
    // the caller still gets a MidiFile, possibly empty, so callers check the number of notes
    // before indexing.
    static juce::MidiFile readMidi (const juce::File& file)
    {
        juce::FileInputStream stream (file);
        juce::MidiFile midi;
        // Passing false stops JUCE from adding note-offs of its own, so the file is seen as it was
        // written.
        EXPECT_TRUE (stream.openedOk() && midi.readFrom (stream, false)) << file.getFullPathName();
        return midi;
    }

    // Time stamps stay in the file's ticks because nothing converts them to seconds. All tracks
    // are merged and sorted by tick, then key, so front() is the earliest note and back() the
    // latest.
    static std::vector<std::pair<juce::int64, int>> noteOnsOf (const juce::MidiFile& file)
    {
        std::vector<std::pair<juce::int64, int>> ons;
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* holder : *file.getTrack (t))
                if (holder->message.isNoteOn())
                    ons.emplace_back ((juce::int64)holder->message.getTimeStamp(), holder->message.getNoteNumber());
        std::sort (ons.begin(), ons.end());
        return ons;
    }

    juce::File folder;
    // The expected content of good.kvpreset; SetUp replaces this initial value.
    Pattern figure { 96 };
};

// Export turns rows into chord keys and import must turn them back: rows 0, 1, 2 become 50, 53,
// 57. Ticks grow fivefold on the way out, from 96 to 480 per beat, so starts 24 and 48 appear at
// 120 and 240.
TEST_F (PatternCommandTest, ExportThenImportGivesBackThePreset)
{
    const auto exported = runTool ({ "export", "good.kvpreset", "out.mid", "--chord", "50,53,57" });
    ASSERT_EQ (exported.status, PatternCommand::success) << exported.err;
    EXPECT_TRUE (exported.out.isEmpty() && exported.err.isEmpty());

    const auto ons = noteOnsOf (readMidi (folder.getChildFile ("out.mid")));
    ASSERT_EQ (ons.size(), 4u);
    EXPECT_EQ (ons[0], std::make_pair (juce::int64 { 0 }, 50));
    EXPECT_EQ (ons[1], std::make_pair (juce::int64 { 120 }, 53));
    EXPECT_EQ (ons[2], std::make_pair (juce::int64 { 240 }, 57));

    const auto imported = runTool ({ "import", "out.mid", "back.kvpreset" });
    ASSERT_EQ (imported.status, PatternCommand::success) << imported.err;

    const auto back = Pattern::loadFromFile (folder.getChildFile ("back.kvpreset"));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (notesOf (*back), notesOf (figure));
    EXPECT_EQ (back->loopEnd, figure.loopEnd);
}

TEST_F (PatternCommandTest, ExportOptions)
{
    // Expected values are in exported ticks: the last note starts at 100 * 5 = 500 and a pass
    // lasts 192 * 5 = 960. Three passes thus give 3 * 4 = 12 notes, the last at 2 * 960 + 500 =
    // 2420.
    const struct
    {
        const char* what;
        juce::StringArray arguments;
        size_t notes;
        int lowest;
        juce::int64 lastStart;
    } cases[] = {
        { "defaults: C4 E4 G4, one pass", { "export", "good.kvpreset", "out.mid" }, 4, 60, 500 },
        { "three passes", { "export", "good.kvpreset", "out.mid", "--passes", "3" }, 12, 60, 2 * 960 + 500 },
        { "values after an equals sign", { "export", "--passes=2", "--chord=40,47,52", "good.kvpreset", "out.mid" }, 8, 40, 960 + 500 },
        { "a chord given from the top", { "export", "good.kvpreset", "out.mid", "--chord", "67,64,60" }, 4, 60, 500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runTool (c.arguments);
        ASSERT_EQ (run.status, PatternCommand::success) << run.err;

        const auto ons = noteOnsOf (readMidi (folder.getChildFile ("out.mid")));
        // Must be fatal, since front() and back() are undefined on an empty vector.
        ASSERT_EQ (ons.size(), c.notes);
        // The first note plays row 0, so this also checks the order of the chord: 67,64,60 must
        // put 60 on row 0, where the order as typed would give 67.
        EXPECT_EQ (ons.front().second, c.lowest);
        EXPECT_EQ (ons.back().first, c.lastStart);
        // Without this, a later case that wrote nothing could pass on the file of an earlier one.
        folder.getChildFile ("out.mid").deleteFile();
    }
}

// One faulty command line with two fragments its error message must contain: what is at fault, and
// why.
struct BadInput
{
    const char* what;
    juce::StringArray arguments;
    juce::String named; // the option, command or file the message must name
    juce::String problem;
};

TEST_F (PatternCommandTest, BadInputGivesOneLineExitStatusTwoAndNoOutput)
{
    // Numeric limits are tried just outside the range: 128 for a key, 0 and 1025 for passes. In
    // the --tempo row the 90 would also be a third file, but the option is what must be reported.
    const BadInput cases[] = {
        { "no command", {}, "kestrova-pattern", "needs a command" },
        { "unknown command", { "play", "good.kvpreset", "out.mid" }, "'play'", "unknown command" },
        { "export without files", { "export" }, "export", "needs IN.kvpreset OUT.mid" },
        { "export without output", { "export", "good.kvpreset" }, "export", "needs IN.kvpreset OUT.mid" },
        { "import without output", { "import", "good.mid" }, "import", "needs IN.mid OUT.kvpreset" },
        { "a file too many", { "import", "good.mid", "out.kvpreset", "more.kvpreset" }, "'more.kvpreset'", "one file too many" },
        { "unknown option", { "export", "good.kvpreset", "out.mid", "--tempo", "90" }, "--tempo", "unknown option" },
        { "a single-dash option", { "export", "good.kvpreset", "out.mid", "-p" }, "-p", "unknown option" },
        { "chord for import", { "import", "good.mid", "out.kvpreset", "--chord", "60" }, "--chord", "belongs to export" },
        { "passes for import", { "import", "good.mid", "out.kvpreset", "--passes=2" }, "--passes", "belongs to export" },
        { "chord of names", { "export", "good.kvpreset", "out.mid", "--chord", "C4,E4" }, "--chord", "'C4,E4'" },
        { "chord above 127", { "export", "good.kvpreset", "out.mid", "--chord", "60,128" }, "--chord", "from 0 to 127" },
        { "chord with a key twice", { "export", "good.kvpreset", "out.mid", "--chord", "60,64,60" }, "--chord", "distinct" },
        { "chord empty", { "export", "good.kvpreset", "out.mid", "--chord=" }, "--chord", "''" },
        { "chord negative", { "export", "good.kvpreset", "out.mid", "--chord=-1" }, "--chord", "'-1'" },
        { "chord without its value", { "export", "good.kvpreset", "out.mid", "--chord" }, "--chord", "needs a value" },
        { "chord twice", { "export", "good.kvpreset", "out.mid", "--chord", "60", "--chord", "62" }, "--chord", "more than once" },
        { "no passes", { "export", "good.kvpreset", "out.mid", "--passes", "0" }, "--passes", "from 1 to 1024" },
        { "too many passes", { "export", "good.kvpreset", "out.mid", "--passes", "1025" }, "--passes", "from 1 to 1024" },
        { "passes with a fraction", { "export", "good.kvpreset", "out.mid", "--passes", "1.5" }, "--passes", "'1.5'" },
        { "missing preset", { "export", "missing.kvpreset", "out.mid" }, "missing.kvpreset", "no such file" },
        { "preset is a folder", { "export", "a-folder", "out.mid" }, "a-folder", "folder" },
        { "preset not XML", { "export", "garbage.kvpreset", "out.mid" }, "garbage.kvpreset", "not a pattern preset" },
        { "preset that hung the XML reader", { "export", "hung-reader.kvpreset", "out.mid" }, "hung-reader.kvpreset", "not a pattern preset" },
        { "preset of another kind", { "export", "settings.kvpreset", "out.mid" }, "settings.kvpreset", "<globalSettings>" },
        { "preset with a bad note", { "export", "badnote.kvpreset", "out.mid" }, "badnote.kvpreset", "notes cannot be read" },
        { "export to a missing folder", { "export", "good.kvpreset", "nowhere/out.mid" }, "nowhere", "does not exist" },
        { "export to a folder", { "export", "good.kvpreset", "a-folder" }, "a-folder", "folder" },
        { "missing MIDI file", { "import", "missing.mid", "out.kvpreset" }, "missing.mid", "no such file" },
        { "input not MIDI", { "import", "text.mid", "out.kvpreset" }, "text.mid", "not a MIDI file" },
        { "MIDI without notes", { "import", "silent.mid", "out.kvpreset" }, "silent.mid", "holds no notes" },
        { "MIDI in SMPTE time", { "import", "smpte.mid", "out.kvpreset" }, "smpte.mid", "SMPTE" },
        { "import to a missing folder", { "import", "good.mid", "nowhere/out.kvpreset" }, "nowhere", "does not exist" },
        { "import to a folder", { "import", "good.mid", "a-folder" }, "a-folder", "folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Counted before the run so that leftovers under any name, such as a temporary file, show
        // up afterwards.
        const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
        const auto run = runTool (c.arguments);

        EXPECT_EQ (run.status, PatternCommand::badInput);
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        EXPECT_TRUE (run.err.startsWith ("kestrova-pattern: ")) << run.err;
        // The first newline must be the last character, which means exactly one line. An empty
        // text would pass here, as -1 equals 0 - 1, but the prefix check above rejects it.
        EXPECT_EQ (run.err.indexOfChar ('\n'), run.err.length() - 1) << run.err;
        EXPECT_TRUE (run.err.contains (c.named)) << run.err;
        EXPECT_TRUE (run.err.contains (c.problem)) << run.err;

        EXPECT_FALSE (folder.getChildFile ("out.mid").exists());
        EXPECT_FALSE (folder.getChildFile ("out.kvpreset").exists());
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before) << "a file was left behind";
    }
}

// Both runs fail on their input. A tool that opened or cleared its output before accepting the
// input would lose the earlier text.
TEST_F (PatternCommandTest, AFailedRunLeavesAnExistingOutputAlone)
{
    for (const auto& [arguments, output] : { std::pair { juce::StringArray { "export", "settings.kvpreset", "out.mid" }, "out.mid" },
             std::pair { juce::StringArray { "import", "text.mid", "out.kvpreset" }, "out.kvpreset" } })
    {
        SCOPED_TRACE (output);
        const auto file = folder.getChildFile (output);
        ASSERT_TRUE (file.replaceWithText ("earlier"));

        EXPECT_EQ (runTool (arguments).status, PatternCommand::badInput);
        EXPECT_EQ (file.loadFileAsString(), "earlier");
    }
}

// In each pair the second command line would fail by itself, with a missing file and too few
// names, so the answer must take precedence over those checks.
TEST_F (PatternCommandTest, HelpAndVersionAnswerWhereverTheyStand)
{
    for (const auto& arguments : { juce::StringArray { "--help" }, juce::StringArray { "export", "missing.kvpreset", "-h" } })
    {
        const auto run = runTool (arguments);
        EXPECT_EQ (run.status, PatternCommand::success);
        EXPECT_EQ (run.out, PatternCommand::usage());
        EXPECT_EQ (run.err, "");
    }

    for (const auto& arguments : { juce::StringArray { "--version" }, juce::StringArray { "import", "--version", "missing.mid" } })
    {
        const auto run = runTool (arguments);
        EXPECT_EQ (run.status, PatternCommand::success);
        // The version macro is joined to its neighbours as adjacent string literals, so it has to
        // expand to a quoted string.
        EXPECT_EQ (run.out, "kestrova-pattern " KESTROVA_PROJECT_VERSION "\n");
        EXPECT_EQ (run.err, "");
    }
}

TEST_F (PatternCommandTest, HelpAndManualDocumentEveryOption)
{
    const auto usage = PatternCommand::usage();
    const auto manual = juce::File (KESTROVA_PATTERN_MANUAL).loadFileAsString();
    // An unreadable file loads as an empty string; stopping here reports that once instead of as a
    // miss for each word.
    ASSERT_TRUE (manual.isNotEmpty());

    for (const auto* word : { "export", "import", "--chord", "--passes", "--help", "--version" })
    {
        EXPECT_TRUE (usage.contains (word)) << word;
        // The manual is searched for hyphens in their roff form, with a backslash before each:
        // --chord is looked for as \-\-chord.
        EXPECT_TRUE (manual.contains (juce::String (word).replace ("-", "\\-"))) << word;
    }
}
} // namespace
