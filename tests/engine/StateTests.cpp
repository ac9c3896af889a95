/*
 * Checks that a Kestrova instance writes its settings, pattern and editor state as XML text in a
 * memory block and reads them back under fixed rules. Small helpers turn processors, text and
 * value trees into blocks and feed blocks to setStateInformation. Two contrasting setups, A and B,
 * are applied to harnesses, and many tests restore something made from A into B. Results are
 * mostly compared as saved text, so attribute order and number format count as well as values.
 * Getters are read where a text comparison could miss something.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KestrovaTest;

namespace
{
juce::MemoryBlock saveState (Kestrova& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The length passed on leaves out the last byte, the zero that ends a saved block, so the string
// holds the XML alone and can be compared or parsed directly.
juce::String stateText (Kestrova& processor)
{
    const auto block = saveState (processor);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize() - 1);
}

juce::MemoryBlock blockFromText (const juce::String& text)
{
    juce::MemoryBlock block;
    // False means the stream overwrites the block from its start instead of appending to it.
    juce::MemoryOutputStream stream (block, false);
    // writeString adds a zero byte after the UTF-8 text, which gives hand-written text the same
    // form as a block saved by the processor.
    stream.writeString (text);
    // The stream may grow the block beyond what it has written. Flushing trims it to the exact
    // size while the stream still exists, before the block is handed back.
    stream.flush();
    return block;
}

juce::MemoryBlock blockFromTree (const juce::ValueTree& tree) { return blockFromText (tree.toXmlString()); }

void restore (Kestrova& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Two instances whose every saved value differs from the defaults and from each other; each has
// held keys in a block that played, so that numInputNotes is set too.
struct Setup
{
    std::vector<Note> notes;
    juce::int64 loopStart, loopEnd;
    int timebase;
    EditorState editor;
    double loopReset;
    bool octaves, inputVelocity;
    // keys is a count, not a note number: apply holds that many keys from note 60 upward, so 3
    // means 60, 61 and 62 and is later read back as three input notes.
    int keys, outputChannel, inputChannel;
    NonPlayingMode mode;
    // The last three members start at the plain playing values, so a setup that leaves them out of
    // its initialiser gets straight swing and full gate.
    int swing = Kestrova::straightSwing;
    Kestrova::SwingGrid swingGrid = Kestrova::SwingGrid::sixteenths;
    int gate = Kestrova::fullGate;
};

// Lets an EditorState be written as one expression inside the constant setups. The integer
// arguments are easily swapped without a compile error, so keep to the order divisor, length,
// velocity, pixels per beat, pixels per note, then the x and y offsets.
EditorState editorState (int width, int height, int divisor, juce::int64 length, double velocity, int ppb, int ppn, int x, int y)
{
    EditorState e;
    e.width = width;
    e.height = height;
    e.divisor = divisor;
    e.lastNoteLength = length;
    e.lastNoteVelocity = velocity;
    e.pixelsPerBeat = ppb;
    e.pixelsPerNote = ppn;
    e.editorOffsetX = x;
    e.editorOffsetY = y;
    return e;
}

// The values are matched to Setup by position: loop 24 to 216, timebase 96, then the editor state
// and the rest. The last note length of 5000000000 does not fit in 32 bits, so it shows whether
// the value stays 64-bit all the way through saving and loading. The negative note number and
// offset do the same for signs.
const Setup setupA { { { 24, 48, 0, 0.65 }, { 30, 100, -2, 0.1 }, { 120, 216, 5, 1.0 } }, 24, 216, 96,
                     editorState (900, 700, 8, 5000000000LL, 0.33, 250, 20, 40, -30),
                     1.5, false, false, 3, 5, 2, NonPlayingMode::PATTERN, 58, Kestrova::SwingGrid::eighths, 150 };

const Setup setupB { { { 0, 12, 1, 0.5 } }, 0, 48, 48,
                     editorState (700, 500, 3, 12, 0.9, 60, 9, 0, 7),
                     0.25, true, false, 2, 9, 0, NonPlayingMode::SILENCE, 66, Kestrova::SwingGrid::sixteenths, 40 };

// Brings a harness to the given setup in two stages: first it plays a block with keys held, then
// it writes the settings. The keys are thus held before the input channel changes to
// s.inputChannel.
void apply (ProcessorHarness& h, const Setup& s)
{
    h.setPattern ({ { 0, 1, 0 } });
    for (int k = 0; k < s.keys; ++k)
        h.holdKeys ({ 60 + k });
    h.playAt (0.0);
    h.runBlock (512);

    // makePattern takes the loop end before the timebase and the loop start last, unlike the order
    // of the members in Setup.
    auto pattern = makePattern (s.notes, s.loopEnd, s.timebase, s.loopStart);
    h.processor.setPattern (pattern);
    h.processor.getEditorState() = s.editor;
    h.processor.setLoopReset (s.loopReset);
    h.processor.setOctaves (s.octaves);
    h.processor.setUsingInputVelocity (s.inputVelocity);
    h.processor.setOutputMidiChannel (s.outputChannel);
    h.processor.setInputMidiChannel (s.inputChannel);
    h.processor.setNonPlayingModeOverride (s.mode);
    h.processor.setSwing (s.swing);
    h.processor.setSwingGrid (s.swingGrid);
    h.processor.setGate (s.gate);
}

// Both harnesses are constructed before the constructor body runs, so the setups are applied to
// complete processors. By convention in these tests a is the source of a state and b the instance
// that receives it.
struct StatePair
{
    StatePair()
    {
        apply (a, setupA);
        apply (b, setupB);
    }

    ProcessorHarness a, b;
};
} // namespace

//==============================================================================
TEST (State, RoundTripIntoANewInstance)
{
    StatePair states;
    ProcessorHarness fresh;

    // The untouched instance covers a state in which default values are left out, and A one in
    // which they are written.
    for (auto* source : { &fresh.processor, &states.a.processor })
    {
        Kestrova target;
        restore (target, saveState (*source));
        EXPECT_EQ (stateText (target), stateText (*source));
    }

    // Equal texts can't reveal a value that is missing from both, so the getters are checked
    // against the numbers in setupA.
    Kestrova target;
    restore (target, saveState (states.a.processor));
    EXPECT_EQ (target.getLoopReset(), 1.5);
    EXPECT_FALSE (target.getOctaves());
    EXPECT_FALSE (target.getUsingInputVelocity());
    EXPECT_EQ (target.getNumInputNotes(), 3);
    EXPECT_EQ (target.getOutputMidiChannel(), 5);
    EXPECT_EQ (target.getInputMidiChannel(), 2);
    EXPECT_EQ (target.getNonPlayingModeOverride(), NonPlayingMode::PATTERN);
    EXPECT_EQ (target.getEditorState().lastNoteLength, 5000000000LL);
    EXPECT_EQ (target.getEditorState().editorOffsetY, -30);
    EXPECT_EQ (target.getSwing(), 58);
    EXPECT_EQ (target.getSwingGrid(), Kestrova::SwingGrid::eighths);
    EXPECT_EQ (target.getGate(), 150);

    // The guard keeps the pattern locked until the test ends, as its loop points and notes are
    // read directly from here on.
    const std::lock_guard<std::recursive_mutex> lock (target.getPattern().getMutex());
    EXPECT_EQ (target.getPattern().getTimebase(), 96);
    EXPECT_EQ (target.getPattern().loopStart, 24);
    EXPECT_EQ (target.getPattern().loopEnd, 216);
    // Must stop the test on failure, because the next line indexes the second note.
    ASSERT_EQ (target.getPattern().notes.size(), 3u);
    EXPECT_EQ (target.getPattern().notes[1].data.noteNumber, -2);
}

TEST (State, SavedBlockIsTheXmlTextAndOneZeroByte)
{
    StatePair states;
    const auto block = saveState (states.a.processor);
    const auto* bytes = static_cast<const char*> (block.getData());

    ASSERT_GT (block.getSize(), 1u);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // With the single zero at the very end, the block can be read as a C string, which the call
    // without a length below relies on.
    EXPECT_EQ (std::count (bytes, bytes + block.getSize(), 0), 1);

    const auto text = juce::String::fromUTF8 (bytes);
    EXPECT_EQ (text, states.a.processor.toValueTree().toXmlString());
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "kestrovaPlugin");
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "pattern");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "editorState");

    // The order is checked as well as the names, since the saved bytes depend on it. Swing, grid
    // and gate appear in the list because A sets all three away from their defaults.
    const juce::StringArray order { "loopReset", "patternXml", "octaves", "usingInputVelocity", "numInputNotes",
                                    "outputMidiChannel", "inputMidiChannel", "nonPlayingModeOverride",
                                    "swing", "swingGrid", "gate" };
    // Comparing the count first means an additional attribute fails here, and the loop never asks
    // for an index that does not exist.
    ASSERT_EQ (xml->getNumAttributes(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (xml->getAttributeName (i), order[i]);

    EXPECT_EQ (xml->getStringAttribute ("swing"), "58");
    EXPECT_EQ (xml->getStringAttribute ("swingGrid"), "1/8");
    EXPECT_EQ (xml->getStringAttribute ("gate"), "150");

    // At their defaults swing and gate are not written: such a state keeps the bytes it had.
    Kestrova fresh;
    const auto plain = juce::parseXML (stateText (fresh));
    ASSERT_NE (plain, nullptr);
    for (const auto* name : { "swing", "swingGrid", "gate" })
        EXPECT_FALSE (plain->hasAttribute (name)) << name;

    EXPECT_TRUE (xml->hasAttribute ("patternXml"));
    EXPECT_EQ (xml->getStringAttribute ("patternXml"), "");
    EXPECT_EQ (xml->getStringAttribute ("octaves"), "0");
    EXPECT_EQ (xml->getStringAttribute ("nonPlayingModeOverride"), "PATTERN");
}

//==============================================================================
// Instance B restores a block made from A's state tree with one change; the expected state is
// A's tree with the matching change (taking B's values where the block leaves them out).
struct RestoreCase
{
    const char* name;
    std::function<juce::MemoryBlock (juce::ValueTree a)> block;
    std::function<juce::ValueTree (juce::ValueTree a, const juce::ValueTree& b)> expected;
};

TEST (State, RestoreRules)
{
    // A ValueTree is a handle to shared data, so passing it by value does not copy it: the
    // property changes in the caller's tree too. Callers that need the old tree must pass a copy.
    auto withProperty = [] (juce::ValueTree tree, const juce::Identifier& id, const juce::var& value)
    {
        tree.setProperty (id, value, nullptr);
        return tree;
    };

    auto withChild = [] (juce::ValueTree tree, const juce::Identifier& type, const juce::ValueTree& child)
    {
        // The replacement goes in at the old child's index, because child order shows in the
        // compared text. The tree must therefore still have a child of this type when withChild is
        // called.
        const auto index = tree.indexOf (tree.getChildWithName (type));
        tree.removeChild (index, nullptr);
        // A tree node can have just one parent. Copying leaves b's own child where it is and lets
        // defaultPattern serve several cases.
        tree.addChild (child.createCopy(), index, nullptr);
        return tree;
    };

    const auto defaultPattern = Pattern (Pattern::defaultTimebase).toValueTree();

    std::vector<RestoreCase> cases {
        { "patternXml text is ignored",
          [&] (auto a) { return blockFromTree (withProperty (a, Kestrova::patternXmlId, "<pattern timebase=\"12\"/>")); },
          [] (auto a, auto&) { return a; } },
        { "bytes after the zero byte are ignored",
          [] (auto a)
          {
              auto block = blockFromTree (a);
              // Eight is the length of the text without its own terminator, so the block ends in
              // stray characters after the real zero byte.
              block.append ("<garbage", 8);
              return block;
          },
          [] (auto a, auto&) { return a; } },
        { "only the root: default pattern, swing and gate, everything else kept",
          [] (auto) { return blockFromText ("<kestrovaPlugin/>"); },
          [&] (auto, auto& b)
          {
              // Starts from B's tree, because an attribute that is absent keeps B's value. Swing,
              // grid and gate are the exception: they return to their defaults, and defaults are
              // not written, so they are removed from the expected tree.
              auto expected = withChild (b.createCopy(), Pattern::treeType, defaultPattern);
              for (const auto* id : { &Kestrova::swingId, &Kestrova::swingGridId, &Kestrova::gateId })
                  expected.removeProperty (*id, nullptr);
              return expected;
          } },
        { "without a pattern child the pattern becomes the default one",
          [] (auto a)
          {
              a.removeChild (a.getChildWithName (Pattern::treeType), nullptr);
              return blockFromTree (a);
          },
          [&] (auto a, auto&) { return withChild (a, Pattern::treeType, defaultPattern); } },
        { "without an editorState child the editor state is kept",
          [] (auto a)
          {
              a.removeChild (a.getChildWithName (EditorState::treeType), nullptr);
              return blockFromTree (a);
          },
          [&] (auto a, auto& b) { return withChild (a, EditorState::treeType, b.getChildWithName (EditorState::treeType)); } },
        { "\"PATTERN\" sets the override",
          [&] (auto a) { return blockFromTree (withProperty (a, Kestrova::nonPlayingModeOverrideId, "PATTERN")); },
          [&] (auto a, auto&) { return withProperty (a, Kestrova::nonPlayingModeOverrideId, "PATTERN"); } },
        { "lower-case \"pattern\" gives NONE",
          [&] (auto a) { return blockFromTree (withProperty (a, Kestrova::nonPlayingModeOverrideId, "pattern")); },
          [&] (auto a, auto&) { return withProperty (a, Kestrova::nonPlayingModeOverrideId, "NONE"); } },
        { "a negative loop reset is stored as it is",
          [&] (auto a) { return blockFromTree (withProperty (a, Kestrova::loopResetId, "-2")); },
          [&] (auto a, auto&) { return withProperty (a, Kestrova::loopResetId, -2.0); } },
        { "numbers that are not numbers read as 0, channels out of range are kept",
          [&] (auto a)
          {
              // The text "abc" reads as 0, while 40 is stored unchanged although MIDI has 16
              // channels. No clamping takes place here, in contrast to swing and gate.
              return blockFromTree (withProperty (withProperty (a, Kestrova::outputMidiChannelId, "abc"), Kestrova::inputMidiChannelId, "40"));
          },
          [&] (auto a, auto&) { return withProperty (withProperty (a, Kestrova::outputMidiChannelId, 0), Kestrova::inputMidiChannelId, 40); } },
    };

    // Swing and gate are newer than the other values: a state without them is one from before they
    // existed, and plays straight and as drawn.
    auto withSwingAndGate = [withProperty] (juce::ValueTree tree, const juce::var& swing, const juce::var& grid, const juce::var& gate)
    {
        // A's tree already has these three properties, so setting them replaces the values in
        // place and the attribute order stays as saved.
        return withProperty (withProperty (withProperty (tree, Kestrova::swingId, swing), Kestrova::swingGridId, grid), Kestrova::gateId, gate);
    };

    auto withoutSwingAndGate = [] (juce::ValueTree tree)
    {
        for (const auto* id : { &Kestrova::swingId, &Kestrova::swingGridId, &Kestrova::gateId })
            tree.removeProperty (*id, nullptr);
        return tree;
    };

    // B starts with swing 66 and gate 40, so the case fails if either survives the restore.
    cases.push_back ({ "without swing and gate they are the defaults, whatever the instance had",
                       [withoutSwingAndGate] (auto a) { return blockFromTree (withoutSwingAndGate (a)); },
                       [withoutSwingAndGate] (auto a, auto&) { return withoutSwingAndGate (a); } });
    // Swing 99 comes back as 75 and gate -5 as 10.
    cases.push_back ({ "swing and gate out of range are held at their limits",
                       [withSwingAndGate] (auto a) { return blockFromTree (withSwingAndGate (a, 99, "1/8", -5)); },
                       [withSwingAndGate] (auto a, auto&) { return withSwingAndGate (a, 75, "1/8", 10); } });
    // The swing "nan" and the grid "1/32" fall back to defaults and so vanish from the expected
    // tree. The gate "1e400" is too large for a double and ends at the upper limit, 200.
    cases.push_back ({ "swing and gate that are not numbers, and an unknown grid",
                       [withSwingAndGate] (auto a) { return blockFromTree (withSwingAndGate (a, "nan", "1/32", "1e400")); },
                       [withoutSwingAndGate, withProperty] (auto a, auto&)
                       { return withProperty (withoutSwingAndGate (a), Kestrova::gateId, 200); } });

    for (const auto* id : { &Kestrova::loopResetId, &Kestrova::octavesId, &Kestrova::usingInputVelocityId, &Kestrova::numInputNotesId,
                            &Kestrova::outputMidiChannelId, &Kestrova::inputMidiChannelId, &Kestrova::nonPlayingModeOverrideId })
    {
        // The functions run after this loop has finished, so id is captured by value; a reference
        // to the loop variable would dangle. For loopReset, for instance, A's 1.5 is removed from
        // the block and B should still have its 0.25.
        cases.push_back ({ "a missing attribute keeps its value",
                           [id] (auto a)
                           {
                               a.removeProperty (*id, nullptr);
                               return blockFromTree (a);
                           },
                           [id, withProperty] (auto a, auto& b) { return withProperty (a, *id, b[*id]); } });
    }

    for (const auto& c : cases)
    {
        // A new pair for each case, since the restore changes B and would otherwise affect the
        // cases that follow.
        StatePair states;
        const auto a = states.a.processor.toValueTree();
        const auto b = states.b.processor.toValueTree();
        SCOPED_TRACE (c.name);

        // block and expected each get their own copy because both may edit the tree. If they
        // shared one, the case that removes the pattern child would leave withChild nothing to
        // replace when the expected tree is built.
        restore (states.b.processor, c.block (a.createCopy()));
        EXPECT_EQ (states.b.processor.toValueTree().toXmlString(), c.expected (a.createCopy(), b).toXmlString());
    }
}

TEST (State, OctavesOffNotifiesTheHostOnce)
{
    // The counter is declared before the processor and so is destroyed after it, which keeps the
    // registered listener valid even if a failed assertion leaves the test early.
    struct Counter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes.push_back (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<int> changes;
    } counter;

    Kestrova processor;
    processor.addListener (&counter);
    ASSERT_TRUE (processor.getOctaves());

    const auto block = blockFromText ("<kestrovaPlugin octaves=\"0\"/>");
    restore (processor, block);
    EXPECT_FALSE (processor.getOctaves());
    EXPECT_EQ (counter.changes, std::vector<int> { 0 });

    // Octaves are already off, so the same block causes no second notification and the list still
    // holds one entry.
    restore (processor, block);
    EXPECT_EQ (counter.changes, std::vector<int> { 0 });
    processor.removeListener (&counter);
}

//==============================================================================
TEST (State, UnusableBlocksChangeNothing)
{
    // One pair is enough for all the checks, because each expects B to be exactly as it was
    // before.
    StatePair states;
    const auto before = stateText (states.b.processor);

    auto check = [&] (const void* data, int size, const juce::String& what)
    {
        SCOPED_TRACE (what);
        EXPECT_NO_THROW (states.b.processor.setStateInformation (data, size));
        EXPECT_EQ (stateText (states.b.processor), before);
    };

    const auto a = states.a.processor.toValueTree();
    auto badNotes = a.createCopy();
    // An otherwise complete state with one unknown child among the notes. The whole block must be
    // refused, not just that child or the pattern.
    badNotes.getChildWithName (Pattern::treeType).getChildWithName (Pattern::notesType).appendChild (juce::ValueTree ("foo"), nullptr);

    // In order: empty text, plain text, a declaration without a root, a different root element, a
    // root that is never closed, wrongly nested tags, and the state with the unknown note child.
    for (const auto& text : { juce::String(), juce::String ("not xml at all"), juce::String ("<?xml version=\"1.0\"?>"),
                              juce::String ("<pattern timebase=\"96\"/>"), juce::String ("<kestrovaPlugin loopReset=\"1\">"),
                              juce::String ("<kestrovaPlugin><pattern></kestrovaPlugin>"), badNotes.toXmlString() })
    {
        const auto block = blockFromText (text);
        check (block.getData(), (int) block.getSize(), text.substring (0, 60));
    }

    // sizeof counts the inner zero and the terminator, 19 bytes in all, so the size covers the
    // whole tag although the text stops at "<kestrovaPl".
    const char zeroInside[] = "<kestrovaPl\0ugin/>";
    check (zeroInside, (int) sizeof (zeroInside), "zero byte inside the root tag");
    check (zeroInside, 0, "size 0");
    check (zeroInside, -5, "negative size");
    check (nullptr, 100, "no data");

    // A fixed seed gives the same blocks in each run, so the index in a failure message leads back
    // to the same data.
    juce::Random random (20240601);
    for (int i = 0; i < 200; ++i)
    {
        // The upper end of the range is exclusive: sizes run from 1 to 2999 bytes.
        juce::MemoryBlock noise ((size_t) random.nextInt ({ 1, 3000 }));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        check (noise.getData(), (int) noise.getSize(), "random bytes " + juce::String (i));
    }
}

// A block cut anywhere before the end of the root's closing tag changes nothing; from there on it
// restores everything. It never replaces the user's pattern by the default one.
TEST (State, EveryCutPositionRestoresAllOrNothing)
{
    StatePair states;
    const auto full = saveState (states.a.processor);
    const auto saved = stateText (states.a.processor);
    const auto blockB = saveState (states.b.processor);
    const auto before = stateText (states.b.processor);

    // The first length that contains the whole closing tag. It is counted in characters but
    // compared with byte lengths, which agree as long as the saved text is ASCII.
    const auto complete = saved.lastIndexOf ("</kestrovaPlugin>") + (int) strlen ("</kestrovaPlugin>");
    // Catches a missing tag: lastIndexOf would give -1, and adding the 17 characters of the tag
    // makes 16.
    ASSERT_GT (complete, 100);

    for (int length = 1; length <= (int) full.getSize(); ++length)
    {
        // Puts B back before each cut. Otherwise, once A had been restored, a longer cut that did
        // nothing would still compare equal to A's state.
        restore (states.b.processor, blockB);
        // The buffer still holds the complete state beyond length, so code that read past the
        // given size would restore A and fail the comparison for a short cut.
        states.b.processor.setStateInformation (full.getData(), length);

        const auto now = stateText (states.b.processor);
        if (length >= complete)
            ASSERT_EQ (now, saved) << "cut at " << length;
        else
            ASSERT_EQ (now, before) << "cut at " << length << ": " << saved.substring (length - 20, length);
    }
}

// Latch and the sustain pedal are newer than the other values: written only when set, and a state
// without them releases keys as before.
TEST (State, LatchAndSustainPedalAreSavedOnlyWhenSet)
{
    Kestrova plain;
    const auto plainXml = juce::parseXML (stateText (plain));
    ASSERT_NE (plainXml, nullptr);
    EXPECT_FALSE (plainXml->hasAttribute ("latch"));
    EXPECT_FALSE (plainXml->hasAttribute ("sustainPedal"));

    Kestrova set;
    set.setLatchMode (Kestrova::LatchMode::transpose);
    set.setSustainHoldsKeys (true);
    const auto setXml = juce::parseXML (stateText (set));
    ASSERT_NE (setXml, nullptr);
    EXPECT_EQ (setXml->getStringAttribute ("latch"), "Transpose");
    EXPECT_EQ (setXml->getStringAttribute ("sustainPedal"), "holdsKeys");

    Kestrova target;
    restore (target, saveState (set));
    EXPECT_EQ (target.getLatchMode(), Kestrova::LatchMode::transpose);
    EXPECT_TRUE (target.getSustainHoldsKeys());

    // Restores into the instance that now has both settings on. Their absence must switch them
    // off, whereas a missing octaves or loopReset attribute leaves the current value alone.
    restore (target, saveState (plain));
    EXPECT_EQ (target.getLatchMode(), Kestrova::LatchMode::off);
    EXPECT_FALSE (target.getSustainHoldsKeys());

    // Unknown values read as the defaults.
    restore (target, blockFromText ("<kestrovaPlugin latch=\"sometimes\" sustainPedal=\"yes\"/>"));
    EXPECT_EQ (target.getLatchMode(), Kestrova::LatchMode::off);
    EXPECT_FALSE (target.getSustainHoldsKeys());
}

TEST (State, RowsBeyondTheChordAreSavedOnlyWhenNotTheDefaults)
{
    Kestrova plain;
    const auto plainXml = juce::parseXML (stateText (plain));
    ASSERT_NE (plainXml, nullptr);
    for (const auto* name : { "beyond", "scaleRoot", "scaleMode" })
        EXPECT_FALSE (plainXml->hasAttribute (name)) << name;

    Kestrova set;
    set.setScaleRows (true);
    set.setScaleRoot (1);
    // The mode is an index into modeNames but is saved by name, as checked below, so looking it up
    // by name keeps the test independent of the list's order.
    set.setScaleMode (Scale::modeNames().indexOf ("harmonic minor"));
    const auto setXml = juce::parseXML (stateText (set));
    ASSERT_NE (setXml, nullptr);
    EXPECT_EQ (setXml->getStringAttribute ("beyond"), "Scale");
    EXPECT_EQ (setXml->getStringAttribute ("scaleRoot"), "1");
    EXPECT_EQ (setXml->getStringAttribute ("scaleMode"), "harmonic minor");

    Kestrova target;
    restore (target, saveState (set));
    EXPECT_TRUE (target.getScaleRows());
    EXPECT_EQ (target.getScaleRoot(), 1);
    EXPECT_EQ (target.getScaleMode(), Scale::modeNames().indexOf ("harmonic minor"));

    // The target still has the scale settings from the previous restore, so this shows that
    // missing attributes reset them to octave rows, root 0 and mode 0.
    restore (target, saveState (plain));
    EXPECT_FALSE (target.getScaleRows());
    EXPECT_EQ (target.getScaleRoot(), 0);
    EXPECT_EQ (target.getScaleMode(), 0);

    // Each is kept on its own: a scale chosen while the rows go by octaves stays chosen.
    Kestrova scaleOnly;
    scaleOnly.setScaleRoot (11);
    scaleOnly.setScaleMode (Scale::modeNames().indexOf ("blues"));
    restore (target, saveState (scaleOnly));
    EXPECT_FALSE (target.getScaleRows());
    EXPECT_EQ (target.getScaleRoot(), 11);
    EXPECT_EQ (target.getScaleMode(), Scale::modeNames().indexOf ("blues"));

    // Unknown values read as the defaults, a root out of range as the nearest.
    restore (target, blockFromText ("<kestrovaPlugin beyond=\"Fifths\" scaleRoot=\"14\" scaleMode=\"ionian\"/>"));
    // The unknown "Fifths" leaves scale rows off, root 14 is held at 11, and the unknown mode name
    // gives index 0.
    EXPECT_FALSE (target.getScaleRows());
    EXPECT_EQ (target.getScaleRoot(), 11);
    EXPECT_EQ (target.getScaleMode(), 0);
}

TEST (State, MidiClockSettingsAreSavedOnlyWhenOn)
{
    Kestrova plain;
    const auto plainText = stateText (plain);
    const auto plainXml = juce::parseXML (plainText);
    ASSERT_NE (plainXml, nullptr);
    EXPECT_FALSE (plainXml->hasAttribute ("followMidiClock"));
    EXPECT_FALSE (plainXml->hasAttribute ("sendMidiClock"));

    struct Case
    {
        bool follow, send;
    };
    // The two settings are tried separately and together, so that a mix-up between them or one
    // overwriting the other would show.
    for (const auto c : { Case { true, false }, Case { false, true }, Case { true, true } })
    {
        SCOPED_TRACE (juce::String ("follow ") + (c.follow ? "on" : "off") + ", send " + (c.send ? "on" : "off"));
        Kestrova set;
        set.setFollowMidiClock (c.follow);
        set.setSendMidiClock (c.send);
        const auto setXml = juce::parseXML (stateText (set));
        ASSERT_NE (setXml, nullptr);
        // The attribute's presence follows the switch: a setting that is off is left out, not
        // written as a false value.
        EXPECT_EQ (setXml->hasAttribute ("followMidiClock"), c.follow);
        EXPECT_EQ (setXml->hasAttribute ("sendMidiClock"), c.send);

        Kestrova target;
        restore (target, saveState (set));
        EXPECT_EQ (target.getFollowMidiClock(), c.follow);
        EXPECT_EQ (target.getSendMidiClock(), c.send);

        // A state from a build without them turns them off, and saves the bytes it always had.
        restore (target, blockFromText (plainText));
        EXPECT_FALSE (target.getFollowMidiClock());
        EXPECT_FALSE (target.getSendMidiClock());
        // Comparing the full text also shows that nothing else from the earlier restore remains in
        // the target.
        EXPECT_EQ (stateText (target), plainText);
    }
}
