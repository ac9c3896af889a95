// Faults that the sanitizer, fuzzing and stress runs found in the engine, one check each, so
// that they stay mended.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace
{
using namespace KestrovaTest;

bool contains (const std::vector<MidiEvent>& events, const MidiEvent& wanted)
{
    for (const auto& e : events)
        if (e.bytes == wanted.bytes)
            return true;
    return false;
}

// A key held while the host is stopped in passthrough mode sounds at the instrument behind the
// plug-in; its note-off must reach it as well, whatever has changed before the key comes up.
TEST (PassedThroughNotes, KeepTheirNoteOffWhenTheTransportOrTheModeChangesMeanwhile)
{
    struct Case
    {
        const char* change;
        std::function<void (ProcessorHarness&)> apply;
    };

    const Case cases[] = {
        { "transport started", [] (ProcessorHarness& h) { h.playAt (0.0); } },
        { "mode switched to silence", [] (ProcessorHarness& h) { h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE); } },
        { "mode switched to pattern", [] (ProcessorHarness& h) { h.processor.setNonPlayingModeOverride (NonPlayingMode::PATTERN); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        ProcessorHarness h;
        h.setPattern ({ { 0, 24, 0 } });
        h.processor.setNonPlayingModeOverride (NonPlayingMode::PASSTHROUGH);
        h.stop();

        h.holdKeys ({ 60 });
        ASSERT_TRUE (contains (h.runBlock (256), noteOn (1, 60, 100)));

        c.apply (h);
        h.runBlock (256);

        h.releaseKeys ({ 60 });
        EXPECT_TRUE (contains (h.runBlock (256), noteOff (1, 60)));
    }
}

TEST (PassedThroughNotes, AKeyPressedWhilePlayingStillKeepsItsNoteOffToItself)
{
    ProcessorHarness h;
    h.processor.setNonPlayingModeOverride (NonPlayingMode::PASSTHROUGH);
    h.playAt (0.0);
    h.holdKeys ({ 60 });
    h.runBlock (256);

    h.stop();
    h.runBlock (256);
    h.releaseKeys ({ 60 });
    h.playAt (1.0);
    EXPECT_FALSE (contains (h.runBlock (256), noteOff (1, 60)));
}
// Tick values from a preset or state made elsewhere may lie anywhere in the 64-bit range; the
// builder must neither overflow (the sanitizer build checks that) nor place events wrongly.
TEST (ExtremeTicks, LoopsBeyondTheTickRangePlayNothingAndFarNotesLandExactly)
{
    constexpr auto maxTick = std::numeric_limits<juce::int64>::max();
    constexpr auto minTick = std::numeric_limits<juce::int64>::min();

    Pattern huge (96);
    huge.loopStart = minTick + 1;
    huge.loopEnd = maxTick;
    huge.notes.push_back ({ {}, 0, 1 });
    const auto none = huge.buildEvents();
    EXPECT_TRUE (none.events.empty());
    EXPECT_TRUE (none.data.empty());

    // A note that ends before it starts still takes part; its start lies 2^63 + 9 ticks after
    // the loop start, which is 17 modulo the loop length of 20.
    Pattern far (96);
    far.loopStart = -10;
    far.loopEnd = 10;
    far.notes.push_back ({ {}, maxTick, 5 });
    const auto built = far.buildEvents();
    ASSERT_EQ (built.data.size(), 1u);

    bool startsAt17 = false;
    for (const auto& event : built.events)
        startsAt17 = startsAt17 || (event.time == 17 && event.noteOns.count (0) == 1);
    EXPECT_TRUE (startsAt17);
}

// A restored loop reset too long to count in ticks means the pattern never restarts.
TEST (ExtremeTicks, AnUnreachableLoopResetPlaysAsNoReset)
{
    auto play = [] (const char* loopReset)
    {
        ProcessorHarness h;
        const juce::String state = juce::String ("<kestrovaPlugin loopReset=\"") + loopReset + "\"/>";
        h.processor.setStateInformation (state.toRawUTF8(), static_cast<int> (state.getNumBytesAsUTF8()));
        h.setPattern ({ { 0, 24, 0 }, { 48, 72, 1 } });
        h.holdKeys ({ 60, 64 });
        std::vector<std::pair<juce::int64, std::vector<juce::uint8>>> played;
        for (const auto& e : h.playTicks (0, 200))
            played.emplace_back (e.tick, e.event.bytes);
        return played;
    };

    const auto expected = play ("0");
    ASSERT_FALSE (expected.empty());
    for (const auto* loopReset : { "1e300", "1e17", "inf" })
    {
        SCOPED_TRACE (loopReset);
        EXPECT_EQ (play (loopReset), expected);
    }
}
// A hostile state (or host) puts the loop, the reset and the transport at the edge of the tick
// range. The window's sums of pass starts, loop and reset lengths and its distances between ticks
// must stay within 64 bits (the sanitizer build traps otherwise), and each case strikes its note
// exactly once and lets it go again.
TEST (ExtremeTicks, LimitTicksStrikeOnceAndReleaseEverything)
{
    constexpr auto maxTick = std::numeric_limits<juce::int64>::max();
    constexpr auto maxTimebase = std::numeric_limits<int>::max();

    // The transport jumps to ppq at bpm, then plays on for a number of 256-sample blocks.
    struct Jump
    {
        double ppq;
        double bpm;
        int blocks;
    };

    struct Case
    {
        const char* name;
        int timebase;
        juce::int64 loopEnd;
        juce::int64 noteStart;
        juce::int64 noteEnd;
        const char* loopReset;
        std::vector<Jump> jumps;
    };

    const Case cases[] = {
        // As the state fuzzer found it: the pass after the reset at beat 200.5 ends past the range.
        { "reset at 200.5 beats, loop to the end of the range", maxTimebase, maxTick, 0, maxTick, "200.5",
          { { 200.0, 120.0, 200 } } },
        { "reset on the first tick of a far window", 96, maxTick, 0, maxTick, "1", { { 0x1p55, 120.0, 4 } } },
        // One block spans half the range: the second reset pass would end past it.
        { "reset near the tick limit, one block spanning half the range", 96, maxTick, 0, maxTick, "4.0625e16",
          { { 4.15e16, 4.6e20, 1 } } },
        // From far before zero to far after it: the distance of the struck tick from the previous
        // window's end does not fit into 64 bits.
        { "transport jumps across the whole range", 96, 3000000000000000000, 2900000000000000000,
          3000000000000000000, "0", { { -4.1e16, 120.0, 1 }, { 4.1e16, 4.6e20, 1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;

        const auto state = juce::String ("<kestrovaPlugin loopReset=\"") + c.loopReset + "\"><pattern timebase=\""
                           + juce::String (c.timebase) + "\" loopStart=\"0\" loopEnd=\"" + juce::String (c.loopEnd)
                           + "\"><notes><note start=\"" + juce::String (c.noteStart) + "\" end=\""
                           + juce::String (c.noteEnd) + "\"><noteData noteNumber=\"0\"/></note></notes></pattern></kestrovaPlugin>";
        h.processor.setStateInformation (state.toRawUTF8(), static_cast<int> (state.getNumBytesAsUTF8()));
        ASSERT_EQ (h.processor.getPattern().loopEnd, c.loopEnd);

        std::vector<MidiEvent> played;
        h.holdKeys ({ 60 });
        for (const auto& jump : c.jumps)
        {
            h.playAt (jump.ppq);
            h.playHead.bpm = jump.bpm;
            for (int block = 0; block < jump.blocks; ++block)
            {
                const auto out = h.runBlock (256);
                played.insert (played.end(), out.begin(), out.end());
                h.playHead.advance (256, ProcessorHarness::defaultSampleRate);
            }
        }

        h.stop();
        const auto stopped = h.runBlock (256);
        played.insert (played.end(), stopped.begin(), stopped.end());

        int noteOns = 0;
        int sounding = 0;
        for (const auto& e : played)
        {
            EXPECT_EQ (e.note(), 60) << e;
            if (e.isNoteOn())
            {
                ++noteOns;
                ++sounding;
            }
            else if (e.isNoteOff())
            {
                --sounding;
            }
            EXPECT_GE (sounding, 0) << "a note-off without its note-on: " << e;
        }

        EXPECT_EQ (noteOns, 1);
        EXPECT_EQ (sounding, 0) << "a note is left sounding";
    }
}
// "nan" in a state reads as NaN, and JUCE's conversion of a NaN back to text is undefined (the
// sanitizer build traps in it): every number a restore takes in falls back to its default instead,
// and the state the host saves next restores to itself.
TEST (HostileNumbers, NanInAStateReadsAsTheDefault)
{
    struct Case
    {
        const char* name;
        const char* state;
        std::function<double (Kestrova&)> read;
        double expected;
    };

    auto firstNote = [] (Kestrova& p) -> const NoteData& { return p.getPattern().notes.at (0).data; };
    const Case cases[] = {
        { "loop reset", R"(<kestrovaPlugin loopReset="nan"/>)", [] (Kestrova& p) { return p.getLoopReset(); }, 0.0 },
        { "note velocity", R"(<kestrovaPlugin><pattern><notes><note><noteData velocity="NaN"/></note></notes></pattern></kestrovaPlugin>)",
          [firstNote] (Kestrova& p) { return firstNote (p).velocity; }, NoteData().velocity },
        { "note pan", R"(<kestrovaPlugin><pattern><notes><note><noteData pan="-nan"/></note></notes></pattern></kestrovaPlugin>)",
          [firstNote] (Kestrova& p) { return firstNote (p).pan; }, NoteData().pan },
        { "velocity of new notes", R"(<kestrovaPlugin><editorState lastNoteVelocity="nan"/></kestrovaPlugin>)",
          [] (Kestrova& p) { return p.getEditorState().lastNoteVelocity; }, EditorState().lastNoteVelocity },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Kestrova processor;
        processor.setStateInformation (c.state, static_cast<int> (std::strlen (c.state)));
        EXPECT_EQ (c.read (processor), c.expected);

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        EXPECT_FALSE (saved.toString().containsIgnoreCase ("nan"));

        Kestrova restored;
        restored.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        juce::MemoryBlock savedAgain;
        restored.getStateInformation (savedAgain);
        EXPECT_EQ (savedAgain, saved);
    }
}
// A timebase at the top of its range makes a loop of a few ticks far shorter than a sample, and
// a block spans millions of passes. The fuzzer found such blocks taking minutes: every message
// inserted into a MidiBuffer walks it. A block now sends fewer messages than it has samples, and
// nothing is left sounding.
TEST (ExtremeTicks, ALoopFarShorterThanASampleSendsABoundedNumberOfMessages)
{
    ProcessorHarness h;
    h.processor.setPattern (makePattern ({ { 0, 24, 0 }, { 24, 48, 1 }, { 48, 96, 2 }, { 96, 192, 3 } }, 192,
                                         std::numeric_limits<int>::max()));
    h.holdKeys ({ 48, 52, 55 });
    h.playAt (1.0);

    constexpr int blockSize = 8192;
    int sounding = 0;
    auto count = [&sounding] (const std::vector<MidiEvent>& events)
    {
        for (const auto& e : events)
            sounding += e.isNoteOn() ? 1 : (e.isNoteOff() ? -1 : 0);
    };

    for (int block = 0; block < 8; ++block)
    {
        SCOPED_TRACE (block);
        const auto out = h.runBlock (blockSize);
        EXPECT_FALSE (onlyNoteOns (out).empty());
        EXPECT_LT (out.size(), static_cast<size_t> (blockSize));
        count (out);
        h.playHead.advance (blockSize, ProcessorHarness::defaultSampleRate);
    }

    h.stop();
    count (h.runBlock (blockSize));
    EXPECT_EQ (sounding, 0) << "a note is left sounding";
}
// JUCE writes some doubles with too few digits to read them back the same, so such a loop reset,
// velocity or pan drifted with every save and restore: the saved state must restore to itself,
// and plain values keep the text JUCE gives them.
TEST (HostileNumbers, EveryNumberOfAStateSavesAndRestoresToItself)
{
    const char* const values[] = { "0.00009918212894888199", "0.1", "2.5", "1234567.891011121", "3.0000000000000004",
                                   "1e-300", "-0.00003333333333333333", "inf" };

    for (const auto* value : values)
    {
        SCOPED_TRACE (value);
        const auto state = juce::String ("<kestrovaPlugin loopReset=\"") + value + "\"><pattern><notes><note><noteData velocity=\""
                           + value + "\" pan=\"" + value + "\"/></note></notes></pattern><editorState lastNoteVelocity=\""
                           + value + "\"/></kestrovaPlugin>";

        Kestrova first;
        first.setStateInformation (state.toRawUTF8(), static_cast<int> (state.getNumBytesAsUTF8()));
        juce::MemoryBlock saved;
        first.getStateInformation (saved);

        Kestrova second;
        second.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (second.getLoopReset(), first.getLoopReset());
        EXPECT_EQ (second.getPattern().notes.at (0).data.velocity, first.getPattern().notes.at (0).data.velocity);

        juce::MemoryBlock savedAgain;
        second.getStateInformation (savedAgain);
        EXPECT_EQ (savedAgain, saved);
    }

    // Values JUCE writes exactly keep their text.
    Kestrova plain;
    plain.setLoopReset (2.5);
    EXPECT_TRUE (plain.toValueTree().createXml()->getStringAttribute (Kestrova::loopResetId.toString()) == "2.5");
}
} // namespace
