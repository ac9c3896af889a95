/*
 * Gives the command-line renderer unusable options and files, and checks that it refuses each with
 * a single line naming the culprit and adds nothing to the folder. The fixture fills a temporary
 * folder with a good preset, a good MIDI file and several broken inputs, which the cases refer to
 * by bare file name. Further tests cover an output file that already exists, the options listed in
 * help and manual, and the version text.
 */
#include "RenderTestHelpers.h"

using namespace RenderTestHelpers;

namespace
{
class RenderErrorsTest : public TempFolderTest
{
protected:
    // Google Test calls this before each test, so no test sees another's files. The base class
    // goes first because the rest writes into folder. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // One sixteenth on row 0, 24 of the beat's 96 ticks. This preset and good.mid must stay
        // acceptable, or the cases about options would fail on a file instead.
        ASSERT_TRUE (makePattern (96, { { 0, 0, 24 } }).saveToFile (folder.getChildFile ("good.kvpreset")));
        writeMidi (makeChordFile (480, { { { 60, 64 }, 0, 960 } }), folder.getChildFile ("good.mid"));

        // Starts with the four letters of a MIDI header, so a check of those alone would let it
        // through.
        folder.getChildFile ("text.mid").replaceWithText ("MThd is not enough to be a MIDI file\n");
        // Neither element is closed, so this already fails as XML, whatever it contains.
        folder.getChildFile ("garbage.kvpreset").replaceWithText ("<pattern timebase=\"96\"><notes>");
        // Well-formed XML with a preset's extension. Only the root element gives it away, and the
        // message has to name that element.
        folder.getChildFile ("settings.kvpreset").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<globalSettings/>\r\n");
        folder.getChildFile ("pattern.state").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<pattern timebase=\"96\"/>\r\n");
        // Here the XML is well formed and the root is right; the fault is a note without
        // attributes.
        folder.getChildFile ("badnote.kvpreset").replaceWithText ("<pattern timebase=\"96\"><notes><noteData/></notes></pattern>");
        // Serves twice: as an input that cannot be read and as an output that cannot be written.
        folder.getChildFile ("a-folder.mid").createDirectory();

        // SMPTE time division: 25 frames per second, 40 ticks per frame.
        const juce::uint8 smpte[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xe7, 40,
            'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0 };
        // Written as data because the bytes include zeros, which would end a string. sizeof gives
        // the byte count only while smpte is an array, not a pointer.
        folder.getChildFile ("smpte.mid").replaceWithData (smpte, sizeof (smpte));
    }
};

struct BadInput
{
    const char* what;
    juce::StringArray arguments;
    juce::String named; // the option or file the message must name
    // Part of the message's wording, matched with its case. Where it is a value in quotes, the
    // message must repeat what was typed.
    juce::String problem;
};

TEST_F (RenderErrorsTest, BadInputGivesOneLineExitStatusTwoAndNoOutput)
{
    // Leaves out --out, so that a case can omit it, misuse it or get it from the with helper.
    const juce::StringArray good { "--preset", "good.kvpreset", "--in", "good.mid" };
    auto plus = [] (juce::StringArray arguments, const juce::StringArray& extra)
    {
        arguments.addArray (extra);
        return arguments;
    };
    // Appends a usable --out, so that the fault under test is the only one in the arguments.
    auto with = [&] (juce::StringArray extra, bool withOutput = true)
    {
        auto arguments = extra;
        if (withOutput)
            arguments.addArray ({ "--out", "out.mid" });
        return arguments;
    };

    // Values appear both as "--gate 9" and as "--gate=10"-style single arguments. The case of
    // --sustain without a value avoids the with helper, whose --out would land where the value
    // belongs. Slots C and c count as the same slot, and giving it twice is an error, unlike
    // settings where the last one counts. In the final case pattern.state is no plug-in state
    // either, yet the message must be about the conflict with --preset.
    const BadInput cases[] = {
        { "missing input", with ({ "--preset", "good.kvpreset", "--in", "missing.mid" }), "missing.mid", "no such file" },
        { "input is a folder", with ({ "--preset", "good.kvpreset", "--in", "a-folder.mid" }), "a-folder.mid", "folder" },
        { "input not MIDI", with ({ "--preset", "good.kvpreset", "--in", "text.mid" }), "text.mid", "not a Standard MIDI File" },
        { "input in SMPTE time", with ({ "--preset", "good.kvpreset", "--in", "smpte.mid" }), "smpte.mid", "SMPTE" },
        { "missing preset", with ({ "--preset", "missing.kvpreset", "--in", "good.mid" }), "missing.kvpreset", "no such file" },
        { "preset not XML", with ({ "--preset", "garbage.kvpreset", "--in", "good.mid" }), "garbage.kvpreset", "not a pattern preset" },
        { "preset of another kind", with ({ "--preset", "settings.kvpreset", "--in", "good.mid" }), "settings.kvpreset", "<globalSettings>" },
        { "preset with a bad note", with ({ "--preset", "badnote.kvpreset", "--in", "good.mid" }), "badnote.kvpreset", "not a pattern preset" },
        { "state of another kind", with ({ "--state", "pattern.state", "--in", "good.mid" }), "pattern.state", "not a plug-in state" },
        { "missing state", with ({ "--state", "missing.state", "--in", "good.mid" }), "missing.state", "no such file" },
        { "output folder missing", { "--preset", "good.kvpreset", "--in", "good.mid", "--out", "nowhere/out.mid" }, "nowhere", "does not exist" },
        { "output is a folder", { "--preset", "good.kvpreset", "--in", "good.mid", "--out", "a-folder.mid" }, "a-folder.mid", "folder" },
        { "output channel 17", with (plus (good, { "--output-channel", "17" })), "--output-channel", "1 to 16" },
        { "output channel 0", with (plus (good, { "--output-channel=0" })), "--output-channel", "1 to 16" },
        { "input channel 0", with (plus (good, { "--input-channel", "0" })), "--input-channel", "any or a channel" },
        { "octaves yes", with (plus (good, { "--octaves", "yes" })), "--octaves", "on or off" },
        { "negative loop reset", with (plus (good, { "--loop-reset", "-1" })), "--loop-reset", "from 0" },
        { "swing below straight", with (plus (good, { "--swing", "49" })), "--swing", "from 50 to 75" },
        { "swing past dotted", with (plus (good, { "--swing=76" })), "--swing", "from 50 to 75" },
        { "swing with a fraction", with (plus (good, { "--swing", "62.5" })), "--swing", "'62.5'" },
        { "swing with a sign", with (plus (good, { "--swing", "+60" })), "--swing", "whole percentage" },
        { "swing grid of quarters", with (plus (good, { "--swing-grid", "4" })), "--swing-grid", "8 (eighths) or 16" },
        { "swing grid as a fraction", with (plus (good, { "--swing-grid", "1/16" })), "--swing-grid", "'1/16'" },
        { "gate too short", with (plus (good, { "--gate", "9" })), "--gate", "from 10 to 200" },
        { "gate too long", with (plus (good, { "--gate", "201" })), "--gate", "from 10 to 200" },
        { "gate empty", with (plus (good, { "--gate=" })), "--gate", "''" },
        { "gate with a percent sign", with (plus (good, { "--gate", "70%" })), "--gate", "'70%'" },
        { "latch mode unknown", with (plus (good, { "--latch", "hold" })), "--latch", "off, latch, add or transpose" },
        { "latch mode capitalised", with (plus (good, { "--latch=Latch" })), "--latch", "'Latch'" },
        { "latch as a switch", with (plus (good, { "--latch", "on" })), "--latch", "'on'" },
        { "latch empty", with (plus (good, { "--latch=" })), "--latch", "''" },
        { "sustain as a switch", with (plus (good, { "--sustain", "on" })), "--sustain", "pass or hold" },
        { "sustain by the setting's name", with (plus (good, { "--sustain=holdsKeys" })), "--sustain", "'holdsKeys'" },
        { "sustain without its value", plus (good, { "--out", "out.mid", "--sustain" }), "--sustain", "needs a value" },
        { "pattern beyond the slots", with (plus (good, { "--pattern", "I" })), "--pattern", "from A to H" },
        { "pattern by number", with (plus (good, { "--pattern=1" })), "--pattern", "'1'" },
        { "program change as a switch", with (plus (good, { "--program-change", "on" })), "--program-change", "pass or select" },
        { "switch at an unknown point", with (plus (good, { "--switch-at", "next-bar" })), "--switch-at", "now, beat, bar or pass" },
        { "switch at empty", with (plus (good, { "--switch-at=" })), "--switch-at", "''" },
        { "rate as a number", with (plus (good, { "--rate", "2" })), "--rate", "1/4x, 1/3x, 1/2x, 2/3x, 3/4x, 1x, 4/3x, 3/2x, 2x, 3x, 4x" },
        { "rate not among the choices", with (plus (good, { "--rate=5x" })), "--rate", "'5x'" },
        { "rate capitalised", with (plus (good, { "--rate", "1X" })), "--rate", "'1X'" },
        { "retrigger as a switch", with (plus (good, { "--retrigger", "on" })), "--retrigger", "off, beat or key" },
        { "retrigger by the choice's name", with (plus (good, { "--retrigger=On the beat" })), "--retrigger", "'On the beat'" },
        { "catch too late", with (plus (good, { "--catch", "61" })), "--catch", "from 0 to 60" },
        { "catch negative", with (plus (good, { "--catch", "-1" })), "--catch", "'-1'" },
        { "catch with a fraction", with (plus (good, { "--catch", "2.5" })), "--catch", "whole number of milliseconds" },
        { "catch with its unit", with (plus (good, { "--catch=20ms" })), "--catch", "'20ms'" },
        { "row order unknown", with (plus (good, { "--row-order", "ascending" })), "--row-order", "pitch or played" },
        { "row order capitalised", with (plus (good, { "--row-order=Played" })), "--row-order", "'Played'" },
        { "beyond as a switch", with (plus (good, { "--beyond", "on" })), "--beyond", "octaves or scale" },
        { "beyond capitalised", with (plus (good, { "--beyond=Scale" })), "--beyond", "'Scale'" },
        { "scale without a mode", with (plus (good, { "--scale", "D" })), "--scale", "ROOT:MODE" },
        { "scale with a flat root", with (plus (good, { "--scale", "Db:major" })), "--scale", "'Db:major'" },
        { "scale with an unknown mode", with (plus (good, { "--scale=C:ionian" })), "--scale", "harmonic minor" },
        { "scale with the mode first", with (plus (good, { "--scale", "dorian:D" })), "--scale", "'dorian:D'" },
        { "scale with an empty mode", with (plus (good, { "--scale", "C:" })), "--scale", "'C:'" },
        { "slot without a file", with (plus (good, { "--slot", "B" })), "--slot", "'B'" },
        { "slot A beside the preset", with (plus (good, { "--slot", "A=good.kvpreset" })), "--slot", "from B to H" },
        { "slot beyond H", with (plus (good, { "--slot=I=good.kvpreset" })), "--slot", "from B to H" },
        { "slot with an empty file name", with (plus (good, { "--slot", "C=" })), "--slot", "needs a file name" },
        { "slot given twice", with (plus (good, { "--slot", "C=good.kvpreset", "--slot", "c=good.kvpreset" })), "--slot", "more than once" },
        { "slot preset missing", with (plus (good, { "--slot", "D=missing.kvpreset" })), "missing.kvpreset", "no such file" },
        { "slot preset not XML", with (plus (good, { "--slot", "D=garbage.kvpreset" })), "garbage.kvpreset", "not a pattern preset" },
        { "sample rate too low", with (plus (good, { "--sample-rate", "100" })), "--sample-rate", "from 8000" },
        { "block size 0", with (plus (good, { "--block-size", "0" })), "--block-size", "from 1" },
        { "block size not a number", with (plus (good, { "--block-size", "12x" })), "--block-size", "'12x'" },
        { "bpm 0", with (plus (good, { "--bpm", "0" })), "--bpm", "from 1" },
        { "bpm not finite", with (plus (good, { "--bpm", "inf" })), "--bpm", "'inf'" },
        { "value missing", plus (good, { "--out" }), "--out", "needs a value" },
        { "unknown option", with (plus (good, { "--tempo", "90" })), "--tempo", "unknown option" },
        { "no output", good, "--out", "missing" },
        { "no pattern", with ({ "--in", "good.mid" }), "--preset", "missing" },
        { "preset and state", with (plus (good, { "--state", "pattern.state" })), "--state", "not both" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Counted anew for each case, so a leftover is charged to the case that made it. Folders
        // count too: the case with nowhere/out.mid would fail if the tool created the missing
        // folder.
        const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, false).size();
        const auto run = runTool (c.arguments);

        EXPECT_EQ (run.status, RenderCommand::badInput);
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        EXPECT_TRUE (run.err.startsWith ("kestrova-render: ")) << run.err;
        EXPECT_TRUE (run.err.endsWith ("\n")) << run.err;
        // The first line break must also be the last character, which means exactly one line. An
        // empty message would pass this check, since both sides are then -1; the two checks before
        // it catch that.
        EXPECT_EQ (run.err.indexOfChar ('\n'), run.err.length() - 1) << run.err;
        EXPECT_TRUE (run.err.contains (c.named)) << run.err;
        EXPECT_TRUE (run.err.contains (c.problem)) << run.err;

        EXPECT_FALSE (folder.getChildFile ("out.mid").exists());
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), before) << "a file was left behind";
    }
}

TEST_F (RenderErrorsTest, FailedRenderLeavesAnExistingOutputAlone)
{
    const auto output = folder.getChildFile ("out.mid");
    ASSERT_TRUE (output.replaceWithText ("earlier render"));

    const auto run = runTool ({ "--preset", "settings.kvpreset", "--in", "good.mid", "--out", "out.mid" });

    EXPECT_EQ (run.status, RenderCommand::badInput);
    // Compares the whole content, so a file emptied, cut short or replaced by the failed run shows
    // up. A deleted file would read as an empty string and fail as well.
    EXPECT_EQ (output.loadFileAsString(), "earlier render");
}

TEST_F (RenderErrorsTest, HelpAndManualDocumentEveryOption)
{
    const auto run = runTool ({ "--help" });
    EXPECT_EQ (run.status, RenderCommand::success);

    // The manual sets each option in bold at the start of a line, its hyphens escaped.
    const auto manual = juce::StringArray::fromLines (juce::File (KESTROVA_RENDER_MANUAL).loadFileAsString());
    // A manual that cannot be read gives no lines. Stopping here reports that once instead of once
    // for each option below.
    ASSERT_GT (manual.size(), 0);
    const auto inManual = [&manual] (const juce::String& option)
    {
        for (const auto& line : manual)
        {
            const auto words = juce::StringArray::fromTokens (line, " ", "\"");
            // Accepts .B and macros that begin with it, such as .BR, and drops a comma after the
            // option. The comparison is exact: --swing-grid is looked up as \-\-swing\-grid, and
            // that entry does not count for --swing.
            if (words.size() >= 2 && words[0].startsWith (".B") && words[1].trimCharactersAtEnd (",") == option.replace ("-", "\\-"))
                return true;
        }
        return false;
    };

    // This list is kept by hand, so a new option is checked only once it is added here.
    for (const auto* option : { "--preset", "--state", "--in", "--out", "--octaves", "--input-velocity", "--input-channel",
             "--output-channel", "--loop-reset", "--swing", "--swing-grid", "--gate", "--latch", "--sustain", "--slot", "--pattern",
             "--program-change", "--switch-at", "--rate", "--retrigger", "--catch", "--row-order", "--beyond", "--scale", "--sample-rate", "--block-size", "--bpm", "--summary", "--version" })
    {
        // The spaces on both sides tie the match to an entry of its own: "  --in " is not found in
        // a line for --input-channel.
        EXPECT_TRUE (run.out.contains (juce::String ("  ") + option + " ")) << option;
        EXPECT_TRUE (inManual (option)) << option;
    }
}

// The second set of arguments names a missing input and gives no --out, each an error in an
// ordinary run. Success with nothing on the error stream shows that --version is answered before
// either is reported.
TEST_F (RenderErrorsTest, VersionPrintsTheProjectVersionAndNothingElse)
{
    // Wherever it stands, --version answers at once, as --help does.
    for (const auto& arguments : { juce::StringArray { "--version" },
                                   juce::StringArray { "--preset", "good.kvpreset", "--version", "--in", "missing.mid" } })
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto run = runTool (arguments);
        EXPECT_EQ (run.status, RenderCommand::success);
        // The version joins the text as a neighbouring literal, so the macro must expand to a
        // quoted string. Equality rules out any extra output.
        EXPECT_EQ (run.out, "kestrova-render " KESTROVA_PROJECT_VERSION "\n");
        EXPECT_EQ (run.err, "");
    }

    EXPECT_FALSE (folder.getChildFile ("out.mid").exists());
}
} // namespace
