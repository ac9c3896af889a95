/*
 * Exercises Pattern and its notes along the routes their data takes: to a value tree and back,
 * through XML text, through preset files, and through copying. Helpers at the top build trees and
 * notes, compare two patterns and give a test its own folder on disk. Trouble in the input is
 * expected in two forms: gaps or a foreign root give defaults, while a wrong child inside the
 * notes or rows throws std::invalid_argument, which has to come out of loadFromFile as an empty
 * optional. Several tests also pin the written form itself, with its key order, line ends and
 * omitted keys.
 */
#include "engine/Pattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <map>
#include <thread>

namespace
{
// Compared character by character with what() of the readers' exceptions, so a change of wording
// in the engine has to be made here too.
constexpr const char* wrongTreeMessage = "Input tree must be valid and of the correct type!";

// Text that does not parse gives an invalid tree, which Pattern::fromValueTree reads as a default
// pattern instead of failing. Tests that expect defaults therefore assert isValid() first.
// Attributes arrive as strings, so the readers also have to convert text to numbers.
juce::ValueTree treeFromXml (const juce::String& xmlText)
{
    const auto xml = juce::parseXML (xmlText);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// Chance and ratchet keep the defaults of NoteData, so a note made here adds neither key to the
// written tree.
PatternNote makeNote (juce::int64 start, juce::int64 end, int noteNumber, double velocity = 0.8, double pan = 0.0)
{
    PatternNote note;
    note.start = start;
    note.end = end;
    note.data.noteNumber = noteNumber;
    note.data.velocity = velocity;
    note.data.pan = pan;
    return note;
}

// A pattern that exercises every field: 64-bit ticks, negative rows, unordered and duplicate notes.
Pattern makeRichPattern()
{
    // Not the default of 96, so a timebase lost on the way shows up.
    Pattern pattern (192);
    pattern.loopStart = -96;
    // Above 2^32 (4,294,967,296): cut to 32 bits it would come back as 705,032,704.
    pattern.loopEnd = 5'000'000'000LL;
    // The third note starts at exactly 2^32, which a 32-bit tick would turn into 0. The first and
    // fourth are equal and the last starts before the first, so a reader that sorted or merged
    // notes would fail the index-by-index comparison.
    pattern.notes = { makeNote (0, 24, 0, 0.8, 0.0),
                      makeNote (300, 310, -3, 0.3, -0.25),
                      makeNote (4'294'967'296LL, 4'294'967'400LL, 17, 1.0, 1.0),
                      makeNote (0, 24, 0, 0.8, 0.0),
                      makeNote (-50, -10, 2, 0.125, 0.5) };
    return pattern;
}

// What a double comes back as after a trip through its text form.
double viaText (double value)
{
    return juce::var (value).toString().getDoubleValue();
}

// Compares the timebase, the loop bounds and the notes in their order. Seed, row loops, chance and
// ratchet are outside this comparison and are checked in tests of their own.
void expectSamePattern (const Pattern& actual, const Pattern& expected)
{
    EXPECT_EQ (actual.getTimebase(), expected.getTimebase());
    EXPECT_EQ (actual.loopStart, expected.loopStart);
    EXPECT_EQ (actual.loopEnd, expected.loopEnd);
    // Guards the indexing below. A failed ASSERT returns from this helper alone; the calling test
    // carries on.
    ASSERT_EQ (actual.notes.size(), expected.notes.size());

    for (size_t i = 0; i < expected.notes.size(); ++i)
    {
        SCOPED_TRACE ("note " + std::to_string (i));
        const auto& a = actual.notes[i];
        const auto& e = expected.notes[i];
        EXPECT_EQ (a.start, e.start);
        EXPECT_EQ (a.end, e.end);
        EXPECT_EQ (a.data.noteNumber, e.data.noteNumber);
        // The expected side goes through text even when the patterns were merely copied, so this
        // suits values whose text form reads back to practically the same double, such as 0.8 or
        // 0.125.
        EXPECT_DOUBLE_EQ (a.data.velocity, viaText (e.data.velocity));
        EXPECT_DOUBLE_EQ (a.data.pan, viaText (e.data.pan));
    }
}

// Owns a uniquely named folder for the length of one test. Declare it before anything that uses
// its files, since they vanish with it.
class TempFolder
{
public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("kestrova-pattern-tests", {}, false))
    {
        // Until here the unique name is just a path; creating the folder claims it.
        folder.createDirectory();
    }

    // Runs as well when a failed ASSERT leaves the test early, so the files do not pile up.
    ~TempFolder() { folder.deleteRecursively(); }

    // Builds a path and creates nothing, which lets a test name a file that is missing.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};
} // namespace

//==============================================================================
struct PatternTreeCase
{
    // Becomes the last part of the generated test's name, so it must be unique within the suite
    // and made of letters and digits.
    const char* name;
    const char* xml;
    int timebase;
    juce::int64 loopStart;
    juce::int64 loopEnd;

    // GoogleTest finds this through argument-dependent lookup and shows the XML in failure
    // messages in place of the struct's raw bytes.
    friend void PrintTo (const PatternTreeCase& c, std::ostream* os) { *os << c.xml; }
};

class PatternFromTree : public ::testing::TestWithParam<PatternTreeCase>
{
};

TEST_P (PatternFromTree, TakesTimebaseAndLoopBounds)
{
    const auto& c = GetParam();
    const auto tree = treeFromXml (c.xml);
    // An invalid tree would read as 96, 0, 96, so a typing error in the XML could otherwise pass
    // for a case that expects defaults.
    ASSERT_TRUE (tree.isValid()) << c.xml;

    const auto pattern = Pattern::fromValueTree (tree);
    EXPECT_EQ (pattern.getTimebase(), c.timebase);
    EXPECT_EQ (pattern.loopStart, c.loopStart);
    EXPECT_EQ (pattern.loopEnd, c.loopEnd);
    // Holds for the foreign root too, although its tree does contain a note.
    EXPECT_TRUE (pattern.notes.empty());
}

// With no loop keys the loop runs from 0 to one timebase, so timebase 48 gives 0 to 48. loopLength
// gives the end tick itself and is not added to the start: length 384 with start 48 ends at 384,
// not 432. loopEnd beats loopLength in whichever order the attributes stand. From a root of
// another type just the timebase is taken: bounds of 10 and 500 beside timebase 48 still give 0 to
// 48.
INSTANTIATE_TEST_SUITE_P (
    Cases, PatternFromTree,
    ::testing::Values (
        PatternTreeCase { "NoKeys", R"(<pattern/>)", 96, 0, 96 },
        PatternTreeCase { "OnlyTimebase", R"(<pattern timebase="48"/>)", 48, 0, 48 },
        PatternTreeCase { "OnlyLoopLength", R"(<pattern timebase="96" loopLength="384"/>)", 96, 0, 384 },
        PatternTreeCase { "LoopEndWinsOverLength", R"(<pattern timebase="96" loopLength="384" loopEnd="192"/>)", 96, 0, 192 },
        PatternTreeCase { "LoopStartWithLength", R"(<pattern loopLength="384" loopStart="48"/>)", 96, 48, 384 },
        PatternTreeCase { "ExplicitBoundsWinInAnyOrder", R"(<pattern loopEnd="500" loopStart="100" loopLength="384"/>)", 96, 100, 500 },
        PatternTreeCase { "SixtyFourBitBounds", R"(<pattern timebase="192" loopStart="-96" loopEnd="5000000000"/>)", 192, -96, 5'000'000'000LL },
        PatternTreeCase { "WrongTypeKeepsOnlyTimebase", R"(<noteData timebase="48" loopStart="10" loopEnd="500"><notes><note/></notes></noteData>)", 48, 0, 48 },
        PatternTreeCase { "WrongTypeWithoutTimebase", R"(<kestrovaPlugin loopLength="384"/>)", 96, 0, 96 },
        PatternTreeCase { "UnknownKeysAndChildrenIgnored", R"(<pattern colour="red"><other/><notes/></pattern>)", 96, 0, 96 }),
    [] (const auto& info) { return std::string (info.param.name); });

// The whole-pattern reader accepts an invalid tree, whereas the readers of PatternNote and
// NoteData throw for one.
TEST (PatternTree, InvalidTreeGivesDefaultPattern)
{
    const auto pattern = Pattern::fromValueTree (juce::ValueTree());
    EXPECT_EQ (pattern.getTimebase(), 96);
    EXPECT_EQ (pattern.loopStart, 0);
    EXPECT_EQ (pattern.loopEnd, 96);
    EXPECT_TRUE (pattern.notes.empty());
}

TEST (PatternTree, NoteReadersUseDefaultsForMissingParts)
{
    const auto pattern = Pattern::fromValueTree (treeFromXml (
        R"(<pattern><notes>)"
        R"(<note start="10"/>)"
        R"(<note start="5" end="7"><unrelated noteNumber="9"/></note>)"
        R"(<note><noteData noteNumber="-4"/></note>)"
        R"(</notes></pattern>)"));

    ASSERT_EQ (pattern.notes.size(), 3u);

    // No noteData child; no "end".
    EXPECT_EQ (pattern.notes[0].start, 10);
    // The default end is the fixed tick 1, not something derived from the start, so this note ends
    // before it begins and is still read as it stands.
    EXPECT_EQ (pattern.notes[0].end, 1);
    EXPECT_EQ (pattern.notes[0].data.noteNumber, 0);
    EXPECT_DOUBLE_EQ (pattern.notes[0].data.velocity, 0.8);
    EXPECT_DOUBLE_EQ (pattern.notes[0].data.pan, 0.0);

    // Only a child of another type: the default note data.
    EXPECT_EQ (pattern.notes[1].start, 5);
    EXPECT_EQ (pattern.notes[1].end, 7);
    // The 9 sits on a child that is not noteData and must not be picked up.
    EXPECT_EQ (pattern.notes[1].data.noteNumber, 0);

    // noteData with only some keys.
    EXPECT_EQ (pattern.notes[2].start, 0);
    EXPECT_EQ (pattern.notes[2].end, 1);
    EXPECT_EQ (pattern.notes[2].data.noteNumber, -4);
    EXPECT_DOUBLE_EQ (pattern.notes[2].data.velocity, 0.8);
}

TEST (PatternTree, WrongChildTypeThrowsWithTheMessage)
{
    // The two types are crossed on purpose: a noteData tree goes where a note is expected, and a
    // note tree where noteData is expected.
    const juce::ValueTree wrongNote (NoteData::treeType);
    const juce::ValueTree wrongData (PatternNote::treeType);

    // Puts a good note ahead of the child under test, so the reader has to check each child and
    // not just the first.
    auto patternWithChild = [] (const juce::ValueTree& child)
    {
        auto tree = Pattern (96).toValueTree();
        // A ValueTree is a handle to shared data, so appending to notes changes tree as well. This
        // relies on toValueTree writing the notes element even for a pattern without notes.
        auto notes = tree.getChildWithName (Pattern::notesType);
        notes.appendChild (makeNote (0, 1, 0).toValueTree(), nullptr);
        notes.appendChild (child, nullptr);
        return tree;
    };

    const std::vector<std::pair<const char*, std::function<void()>>> readers {
        { "Pattern with a noteData child in notes", [&] { Pattern::fromValueTree (patternWithChild (wrongNote)); } },
        { "Pattern with an unknown child in notes", [&] { Pattern::fromValueTree (patternWithChild (juce::ValueTree ("x"))); } },
        { "PatternNote of the wrong type", [&] { PatternNote::fromValueTree (wrongNote); } },
        { "PatternNote of an invalid tree", [] { PatternNote::fromValueTree (juce::ValueTree()); } },
        { "NoteData of the wrong type", [&] { NoteData::fromValueTree (wrongData); } },
        { "NoteData of an invalid tree", [] { NoteData::fromValueTree (juce::ValueTree()); } },
    };

    for (const auto& [what, read] : readers)
    {
        SCOPED_TRACE (what);
        try
        {
            read();
            // Not fatal, so the remaining readers are still tried. An exception of another type is
            // not caught here and fails the test as a whole.
            ADD_FAILURE() << "no exception";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), wrongTreeMessage);
        }
    }
}

// Attributes appear in the XML in the order the properties were set, so the order checked here is
// the order in the saved file.
TEST (PatternTree, WritesKeysInOrderAndAnEmptyNotesElement)
{
    auto empty = Pattern (48).toValueTree();
    EXPECT_EQ (empty.getType(), Pattern::treeType);
    // The exact count also rules out extra keys; the indexed names below depend on it.
    ASSERT_EQ (empty.getNumProperties(), 3);
    EXPECT_EQ (empty.getPropertyName (0).toString(), "timebase");
    EXPECT_EQ (empty.getPropertyName (1).toString(), "loopStart");
    EXPECT_EQ (empty.getPropertyName (2).toString(), "loopEnd");
    ASSERT_EQ (empty.getNumChildren(), 1);
    EXPECT_EQ (empty.getChild (0).getType().toString(), "notes");
    EXPECT_EQ (empty.getChild (0).getNumChildren(), 0);
    EXPECT_TRUE (empty.toXmlString().contains ("<notes/>"));

    Pattern one (96);
    one.notes.push_back (makeNote (3, 9, -2, 0.5, 0.25));
    const auto note = one.toValueTree().getChildWithName (Pattern::notesType).getChild (0);
    EXPECT_EQ (note.getType().toString(), "note");
    // Just the ticks belong to the note itself; row, velocity and pan are expected on its noteData
    // child.
    ASSERT_EQ (note.getNumProperties(), 2);
    EXPECT_EQ (note.getPropertyName (0).toString(), "start");
    EXPECT_EQ (note.getPropertyName (1).toString(), "end");

    const auto data = note.getChild (0);
    EXPECT_EQ (data.getType().toString(), "noteData");
    ASSERT_EQ (data.getNumProperties(), 3);
    EXPECT_EQ (data.getPropertyName (0).toString(), "noteNumber");
    EXPECT_EQ (data.getPropertyName (1).toString(), "velocity");
    EXPECT_EQ (data.getPropertyName (2).toString(), "pan");
    // loopLength is a key the reader accepts for a pattern but the writer leaves out, since
    // loopEnd already gives the end.
    EXPECT_FALSE (one.toValueTree().hasProperty (Pattern::loopLengthId));
}

TEST (PatternTree, RoundTripThroughXmlText)
{
    const auto original = makeRichPattern();
    // Going through text turns the numbers into strings; converting the tree directly back would
    // skip that and leave the parsing untested.
    const auto back = Pattern::fromValueTree (treeFromXml (original.toValueTree().toXmlString()));
    expectSamePattern (back, original);
}

//==============================================================================
TEST (PatternCopy, CopiesAreIndependentWithTheirOwnMutex)
{
    auto source = makeRichPattern();

    Pattern copy (source);
    expectSamePattern (copy, source);
    EXPECT_NE (&copy.getMutex(), &source.getMutex());

    // Starts with another timebase and a note of its own, so anything the assignment fails to
    // replace shows in the comparison.
    Pattern assigned (24);
    assigned.notes.push_back (makeNote (1, 2, 3));
    assigned = source;
    expectSamePattern (assigned, source);
    EXPECT_NE (&assigned.getMutex(), &source.getMutex());

    // Each copy is changed in a different place and the source is then checked, which would reveal
    // shared note storage.
    copy.notes.clear();
    copy.loopEnd = 7;
    assigned.notes[0].start = 99;
    EXPECT_EQ (source.notes.size(), 5u);
    EXPECT_EQ (source.loopEnd, 5'000'000'000LL);
    EXPECT_EQ (source.notes[0].start, 0);

    // Self-assignment, by way of a reference. An assignment that cleared its target before reading
    // the source would lose the five notes and the edited start of 99.
    const auto& alias = assigned;
    assigned = alias;
    EXPECT_EQ (assigned.notes.size(), 5u);
    EXPECT_EQ (assigned.notes[0].start, 99);
}

// One thread holds the source's mutex while another assigns from that source. They have to be
// different threads because the mutex is recursive: its holder could lock it again at once and the
// test would prove nothing.
TEST (PatternCopy, AssignmentDoesNotWaitForTheSourceMutex)
{
    const auto source = makeRichPattern();
    Pattern destination (96);

    std::mutex m;
    std::condition_variable cv;
    bool locked = false, released = false;

    std::thread holder ([&]
    {
        // Taken before locked is set, so the main thread starts the assignment only once the mutex
        // is really held. It stays held through the wait below and is released when the thread
        // ends.
        const std::lock_guard<std::recursive_mutex> hold (source.getMutex());
        std::unique_lock<std::mutex> l (m);
        locked = true;
        cv.notify_all();
        // Bounded, so that a faulty assignment fails the test instead of hanging it.
        cv.wait_for (l, std::chrono::seconds (120), [&] { return released; });
    });

    {
        std::unique_lock<std::mutex> l (m);
        // The predicate covers a holder that has notified before this wait begins.
        cv.wait (l, [&] { return locked; });
    }

    // The async policy forces a separate thread; a deferred task would not start until someone
    // waited for it.
    auto assignment = std::async (std::launch::async, [&] { destination = source; });
    // Shorter than the holder's 120 seconds, so that under normal scheduling the mutex is still
    // held when the verdict is taken.
    const bool finishedWhileHeld = assignment.wait_for (std::chrono::seconds (60)) == std::future_status::ready;

    {
        // Changed under the mutex so the holder cannot test the flag, miss the notification and
        // sleep on until its timeout.
        const std::lock_guard<std::mutex> l (m);
        released = true;
    }
    cv.notify_all();
    // Joining comes before the checks, and the mutex is then free, so even an assignment that
    // needed it can finish. The destination is read after that, when no thread writes to it any
    // more.
    holder.join();
    assignment.wait();

    EXPECT_TRUE (finishedWhileHeld) << "copy assignment waited for the source's mutex";
    expectSamePattern (destination, source);
}

//==============================================================================
TEST (PatternFile, RoundTripThroughAPresetFile)
{
    TempFolder temp;
    const auto file = temp.file ("rich.kvpreset");
    const auto original = makeRichPattern();
    original.saveToFile (file);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    // Checked on the raw bytes, since converting to a String first could hide an invalid sequence.
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()));
    EXPECT_TRUE (text.contains ("\r\n"));
    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] == '\n')
        {
            // The test for i > 0 comes first so that a line feed at the very start is reported
            // without reading index -1.
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }

    EXPECT_TRUE (text.contains ("<pattern timebase=\"192\" loopStart=\"-96\" loopEnd=\"5000000000\">")) << text;

    const auto loaded = Pattern::loadFromFile (file);
    ASSERT_TRUE (loaded.has_value());
    expectSamePattern (*loaded, original);

    // Writing the loaded pattern again gives the same file.
    const auto again = temp.file ("again.kvpreset");
    loaded->saveToFile (again);
    // Compares the contents byte for byte, so a number that gained or lost digits with each save
    // would be noticed.
    EXPECT_TRUE (again.hasIdenticalContentTo (file));
}

TEST (PatternFile, EmptyPatternRoundTrip)
{
    TempFolder temp;
    const auto file = temp.file ("empty.kvpreset");
    Pattern (96).saveToFile (file);
    EXPECT_TRUE (file.loadFileAsString().contains ("<notes/>"));

    const auto loaded = Pattern::loadFromFile (file);
    // A pattern without notes is a valid result and must stay distinct from the empty optional of
    // an unreadable file.
    ASSERT_TRUE (loaded.has_value());
    expectSamePattern (*loaded, Pattern (96));
}

// Loading follows the same rule as the tree reader: the root's timebase of 48 is kept, its loopEnd
// of 10 is ignored and the loop ends at 48.
TEST (PatternFile, WellFormedDocumentOfAnotherTypeGivesTheDefaultPattern)
{
    TempFolder temp;
    const auto file = temp.file ("other.kvpreset");
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<globalSettings timebase=\"48\" loopEnd=\"10\"/>\r\n");

    const auto loaded = Pattern::loadFromFile (file);
    ASSERT_TRUE (loaded.has_value());
    EXPECT_EQ (loaded->getTimebase(), 48);
    EXPECT_EQ (loaded->loopStart, 0);
    EXPECT_EQ (loaded->loopEnd, 48);
    EXPECT_TRUE (loaded->notes.empty());
}

TEST (PatternFile, UnusableFilesGiveNothing)
{
    TempFolder temp;

    // The wrong note is well-formed XML that the tree reader rejects by throwing, so loadFromFile
    // has to return nothing instead of letting the exception out. The binary entry gives its
    // length of 7 because it contains a zero byte, at which a plain C string would end.
    const std::vector<std::pair<const char*, std::string>> contents {
        { "empty file", "" },
        { "plain text", "this is not a preset" },
        { "JSON", "{\"pattern\": 1}" },
        { "unclosed root", "<?xml version=\"1.0\"?>\r\n<pattern timebase=\"96\">\r\n  <notes/>\r\n" },
        { "mismatched tags", "<pattern><notes></pattern></notes>" },
        { "note of the wrong type", "<pattern><notes><note start=\"1\"/><noteData/></notes></pattern>" },
        { "binary", std::string ("\x01\x02\xff\xfe<\0>", 7) },
    };

    for (const auto& [what, content] : contents)
    {
        SCOPED_TRACE (what);
        const auto file = temp.file ("bad.kvpreset");
        ASSERT_TRUE (file.replaceWithData (content.data(), content.size()));
        EXPECT_FALSE (Pattern::loadFromFile (file).has_value());
    }

    EXPECT_FALSE (Pattern::loadFromFile (temp.file ("missing.kvpreset")).has_value());

    // A folder with a preset's name exists on disk but cannot be read as a file.
    const auto folder = temp.file ("folder.kvpreset");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_FALSE (Pattern::loadFromFile (folder).has_value());
}

TEST (PatternFile, EveryTruncationOfASavedFileGivesNothing)
{
    TempFolder temp;
    const auto full = temp.file ("full.kvpreset");
    makeRichPattern().saveToFile (full);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (full.loadFileAsData (bytes));
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    // Everything from the empty file up to one byte short of the root's closing '>'.
    auto lastTagEnd = size;
    // Steps back over the line end after the root's closing tag. Losing those bytes alone leaves a
    // complete document, so they do not count as a truncation. The result is one past the final
    // '>'.
    while (lastTagEnd > 0 && data[lastTagEnd - 1] != '>')
        --lastTagEnd;
    // With no '>' at all the loop below would run zero times and the test would pass without
    // checking anything.
    ASSERT_GT (lastTagEnd, 0u);

    const auto cut = temp.file ("cut.kvpreset");
    for (size_t length = 0; length < lastTagEnd; ++length)
    {
        ASSERT_TRUE (cut.replaceWithData (data, length));
        EXPECT_FALSE (Pattern::loadFromFile (cut).has_value()) << "read a file cut after " << length << " of " << size << " bytes";
    }

    // The complete document still reads, with or without its final line end.
    ASSERT_TRUE (cut.replaceWithData (data, lastTagEnd));
    EXPECT_TRUE (Pattern::loadFromFile (cut).has_value());
}

//==============================================================================
// Chance, ratchet and the variation seed: written only when they matter, so every file made
// before them keeps its bytes; read back as written; out of range held at the limits.
TEST (PatternTree, ChanceRatchetAndSeedAreWrittenOnlyWhenSet)
{
    Pattern plain (96);
    plain.notes.push_back ({});
    // A seed alone is not written, because here no note has a chance or ratchet that differs from
    // the default.
    plain.seed = 1234;
    const auto plainText = plain.toValueTree().toXmlString();
    for (const auto* name : { "chance=", "ratchet=", "seed=" })
        EXPECT_FALSE (plainText.contains (name)) << name;

    Pattern varied (96);
    // Each note gets one of the two fields, so the checks below also show that the other one falls
    // back to its default of 1.
    varied.notes.resize (2);
    varied.notes[0].data.chance = 0.35;
    varied.notes[1].data.ratchet = 6;
    // Fits 32 unsigned bits but exceeds the signed maximum of 2,147,483,647, so reading it as an
    // int would not keep it.
    varied.seed = 4000000000u;

    const auto back = Pattern::fromValueTree (juce::ValueTree::fromXml (varied.toValueTree().toXmlString()));
    ASSERT_EQ (back.notes.size(), 2u);
    EXPECT_EQ (back.notes[0].data.chance, 0.35);
    EXPECT_EQ (back.notes[0].data.ratchet, 1);
    EXPECT_EQ (back.notes[1].data.chance, 1.0);
    EXPECT_EQ (back.notes[1].data.ratchet, 6);
    EXPECT_EQ (back.seed, 4000000000u);

    struct Case
    {
        const char* chance;
        const char* ratchet;
        double expectedChance;
        int expectedRatchet;
    };

    // Chance is held to 0 to 1 and ratchet to 1 to 8, so 1.5 and 9 become 1 and 8. A fractional
    // ratchet is rounded, 2.6 to 3. The text "nan" gives the full chance of 1, while "abc" counts
    // as 0.
    for (const auto& c : { Case { "1.5", "9", 1.0, 8 }, Case { "-0.2", "0", 0.0, 1 }, Case { "nan", "2.6", 1.0, 3 }, Case { "abc", "-40", 0.0, 1 } })
    {
        SCOPED_TRACE (testing::Message() << c.chance << " " << c.ratchet);
        juce::ValueTree data (NoteData::treeType);
        data.setProperty (NoteData::chanceId, c.chance, nullptr);
        data.setProperty (NoteData::ratchetId, c.ratchet, nullptr);
        const auto read = NoteData::fromValueTree (data);
        EXPECT_EQ (read.chance, c.expectedChance);
        EXPECT_EQ (read.ratchet, c.expectedRatchet);
    }
}

//==============================================================================
// Row loops: written only when some row has one, so that every other pattern keeps its bytes;
// read back as written, in row order; entries that cannot be read are left out.
TEST (PatternTree, RowLoopsAreWrittenOnlyWhenSetAndReadBack)
{
    Pattern plain (96);
    plain.notes.push_back (makeNote (0, 24, 2));
    const auto plainText = plain.toValueTree().toXmlString();
    // Setting a loop and clearing it again must leave no trace: the text has to equal that of a
    // pattern that never had one.
    plain.setRowLoop (2, 72);
    plain.clearRowLoop (2);
    EXPECT_EQ (plain.toValueTree().toXmlString(), plainText);
    EXPECT_FALSE (plainText.contains ("<rows"));

    Pattern looped (96);
    // Set in the order 7, -3 so that the sorted output below cannot come from insertion order.
    looped.setRowLoop (7, 5'000'000'000LL);
    looped.setRowLoop (-3, 72);
    looped.setRowLoop (1, 0); // no loop of its own
    EXPECT_EQ (looped.getRowLoop (7), 5'000'000'000LL);
    // Zero is the answer for a row without a loop, and setting zero stores no entry, as the two
    // rows in the tree below confirm.
    EXPECT_EQ (looped.getRowLoop (1), 0);

    // After the notes, by row.
    const auto tree = looped.toValueTree();
    // The notes element comes first even though this pattern has no notes.
    ASSERT_EQ (tree.getNumChildren(), 2);
    const auto rows = tree.getChild (1);
    EXPECT_EQ (rows.getType(), Pattern::rowsType);
    ASSERT_EQ (rows.getNumChildren(), 2);
    EXPECT_EQ (rows.getChild (0).getType(), Pattern::rowType);
    EXPECT_EQ (rows.getChild (0)[Pattern::rowNumberId].toString(), "-3");
    EXPECT_EQ (rows.getChild (0)[Pattern::loopLengthId].toString(), "72");
    EXPECT_EQ (rows.getChild (1)[Pattern::rowNumberId].toString(), "7");
    EXPECT_EQ (rows.getChild (1)[Pattern::loopLengthId].toString(), "5000000000");

    const auto text = tree.toXmlString();

    const auto back = Pattern::fromValueTree (treeFromXml (text));
    EXPECT_EQ (back.getRowLoops(), (std::map<int, juce::int64> { { -3, 72 }, { 7, 5'000'000'000LL } }));
    EXPECT_EQ (back.toValueTree().toXmlString(), text);

    Pattern copy (96);
    // Assignment and copy construction are both checked here because expectSamePattern does not
    // look at row loops.
    copy = looped;
    EXPECT_EQ (copy.getRowLoops(), looped.getRowLoops());
    EXPECT_EQ (Pattern (looped).getRowLoops(), looped.getRowLoops());
}

TEST (PatternTree, RowEntriesThatCannotBeReadAreLeftOut)
{
    struct Case
    {
        const char* row;
        std::map<int, juce::int64> expected;
    };

    // An entry counts when both texts are whole numbers in range and the length is above zero. The
    // smallest int and the largest int64 are kept, while 2147483648 as a row or
    // 9223372036854775808 as a length drops the entry instead of being held at the limit, unlike
    // chance and ratchet. One trailing space is enough to drop it. In the last case the rejected
    // first entry does not claim row 4, so the second one gives 96.
    const Case cases[] {
        { R"(<row number="4" loopLength="48"/>)", { { 4, 48 } } },
        { R"(<row number="-2147483648" loopLength="9223372036854775807"/>)", { { std::numeric_limits<int>::min(), std::numeric_limits<juce::int64>::max() } } },
        { R"(<row loopLength="48"/>)", {} },
        { R"(<row number="4"/>)", {} },
        { R"(<row number="x4" loopLength="48"/>)", {} },
        { R"(<row number="4.5" loopLength="48"/>)", {} },
        { R"(<row number="" loopLength="48"/>)", {} },
        { R"(<row number="-" loopLength="48"/>)", {} },
        { R"(<row number="2147483648" loopLength="48"/>)", {} },
        { R"(<row number="4" loopLength="0"/>)", {} },
        { R"(<row number="4" loopLength="-48"/>)", {} },
        { R"(<row number="4" loopLength="48 "/>)", {} },
        { R"(<row number="4" loopLength="9223372036854775808"/>)", {} },
        { R"(<row number="4" loopLength="nan"/>)", {} },
        // A row named twice: the first entry counts.
        { R"(<row number="4" loopLength="48"/><row number="4" loopLength="96"/>)", { { 4, 48 } } },
        { R"(<row number="4" loopLength="0"/><row number="4" loopLength="96"/>)", { { 4, 96 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        const auto tree = treeFromXml (juce::String (R"(<pattern timebase="96" loopStart="0" loopEnd="96"><notes/><rows>)") + c.row + "</rows></pattern>");
        // An invalid tree would read as a pattern without row loops and satisfy each case that
        // expects an empty map.
        ASSERT_TRUE (tree.isValid());
        EXPECT_EQ (Pattern::fromValueTree (tree).getRowLoops(), c.expected);
    }

    // As with notes, a child of another kind makes the whole pattern unreadable.
    EXPECT_THROW (Pattern::fromValueTree (treeFromXml (R"(<pattern><rows><note/></rows></pattern>)")), std::invalid_argument);

    // A tree built in code may hold numbers rather than text.
    juce::ValueTree pattern (Pattern::treeType);
    juce::ValueTree rows (Pattern::rowsType);
    // Whole doubles such as 2.0 and 20.0 are accepted like integers. A length of 2.5 is not whole
    // and drops row 3, and a bool does not count as a row number, so true must not become row 1.
    for (const auto& [number, length] : { std::pair<juce::var, juce::var> { 1, juce::int64 (10) }, { 2.0, 20.0 }, { 3, 2.5 }, { true, 40 } })
    {
        juce::ValueTree row (Pattern::rowType);
        row.setProperty (Pattern::rowNumberId, number, nullptr);
        row.setProperty (Pattern::loopLengthId, length, nullptr);
        rows.appendChild (row, nullptr);
    }
    // This tree has no notes element, and its rows are read all the same.
    pattern.appendChild (rows, nullptr);
    EXPECT_EQ (Pattern::fromValueTree (pattern).getRowLoops(), (std::map<int, juce::int64> { { 1, 10 }, { 2, 20 } }));
}
