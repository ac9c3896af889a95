#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace KestrovaTest;

namespace
{
// Rows 0 to 7 all start at tick 0. With octaves and input velocity on and the pattern velocity
// 0.8, rows 0 to n - 1 sound the n held notes in order, each at its key's velocity byte.
void setProbePattern (ProcessorHarness& h)
{
    std::vector<Note> rows;
    for (int row = 0; row < 8; ++row)
        rows.push_back ({ 0, 1, row });
    h.setPattern (rows);
}

// The held notes as (note, velocity byte), read by playing the probe pattern from tick 0.
std::vector<std::pair<int, int>> heldNotes (ProcessorHarness& h)
{
    h.playAt (0.0);
    const auto strikes = onlyNoteOns (h.runBlock (512));

    std::vector<std::pair<int, int>> held;
    if (strikes.empty())
        return held;

    for (int i = 0; i < h.processor.getNumInputNotes(); ++i)
        held.emplace_back (strikes[(size_t) i].note(), strikes[(size_t) i].velocity());
    return held;
}

MidiEvent bytes (std::vector<juce::uint8> data, int offset) { return { offset, std::move (data) }; }
} // namespace

//==============================================================================
struct ModeSetup
{
    const char* name;
    NonPlayingMode overrideMode;
    NonPlayingMode globalMode;
    bool passesInputNotesWhenStopped;
};

// Input-channel notes pass only while the host is stopped in PASSTHROUGH, and a note-off only for
// a note that passed; every other message, and notes of other channels, always pass, at their own
// positions and in their order.
TEST (InputTracking, PassThroughByModeAndTransport)
{
    const std::vector<ModeSetup> modes {
        { "override SILENCE", NonPlayingMode::SILENCE, NonPlayingMode::PASSTHROUGH, false },
        { "override PASSTHROUGH", NonPlayingMode::PASSTHROUGH, NonPlayingMode::SILENCE, true },
        { "override PATTERN", NonPlayingMode::PATTERN, NonPlayingMode::PASSTHROUGH, false },
        { "global SILENCE", NonPlayingMode::NONE, NonPlayingMode::SILENCE, false },
        { "global PASSTHROUGH", NonPlayingMode::NONE, NonPlayingMode::PASSTHROUGH, true },
        { "global PATTERN", NonPlayingMode::NONE, NonPlayingMode::PATTERN, false },
        { "global NONE acts as SILENCE", NonPlayingMode::NONE, NonPlayingMode::NONE, false },
    };

    enum class Kind
    {
        other,
        inputNote,
        inputNoteOffNeverPassed
    };

    const std::vector<std::pair<MidiEvent, Kind>> input {
        { noteOn (1, 60, 100, 5), Kind::inputNote },
        { controller (1, 7, 100, 10), Kind::other },
        { noteOn (3, 62, 90, 20), Kind::other },
        { sysex (30), Kind::other },
        { bytes ({ 0xc0, 5 }, 35), Kind::other }, // program change
        { noteOn (1, 60, 0, 40), Kind::inputNote }, // velocity 0: a note-off
        { noteOff (1, 61, 50), Kind::inputNoteOffNeverPassed }, // not held
        { noteOff (3, 62, 60), Kind::other },
        { bytes ({ 0xd0, 0x40 }, 70), Kind::other }, // channel pressure
        { bytes ({ 0xe0, 0x00, 0x40 }, 70), Kind::other }, // pitch bend at the same position
        { bytes ({ 0xa0, 60, 30 }, 75), Kind::other }, // poly pressure
        { noteOn (1, 64, 80, 80), Kind::inputNote },
    };

    std::vector<MidiEvent> messages;
    for (const auto& [event, kind] : input)
        messages.push_back (event);

    for (const auto& mode : modes)
    {
        for (const bool hostPlays : { true, false })
        {
            SCOPED_TRACE (testing::Message() << mode.name << (hostPlays ? ", host plays" : ", host stopped"));
            ProcessorHarness h;
            h.setGlobalMode (mode.globalMode);
            h.processor.setNonPlayingModeOverride (mode.overrideMode);
            h.processor.setInputMidiChannel (1);
            h.playHead.playing = hostPlays;

            std::vector<MidiEvent> expected;
            for (const auto& [event, kind] : input)
                if (kind == Kind::other || (kind == Kind::inputNote && !hostPlays && mode.passesInputNotesWhenStopped))
                    expected.push_back (event);

            EXPECT_EQ (h.runBlock (512, messages), expected);
        }
    }
}

// A stop with the chord held: the host lets go of the keys while stopped. In PASSTHROUGH the
// instrument gets the note-offs of the notes that passed and of no others.
TEST (InputTracking, PassThroughSendsNoteOffsOnlyForNotesItPassed)
{
    struct Case
    {
        const char* name;
        std::vector<MidiEvent> whilePlaying;
        std::vector<MidiEvent> atStop;
        std::vector<MidiEvent> expected; // of the first block stopped
    };

    const std::vector<Case> cases {
        { "a chord held through the stop", { noteOn (1, 60, 100), noteOn (1, 64, 100), noteOn (1, 67, 100) },
            { noteOff (1, 60, 3), noteOff (1, 64, 3), noteOff (1, 67, 3) }, {} },
        { "a key pressed after the stop passes with its note-off", { noteOn (1, 60, 100) },
            { noteOn (1, 72, 90, 2), noteOff (1, 60, 3), noteOff (1, 72, 4) }, { noteOn (1, 72, 90, 2), noteOff (1, 72, 4) } },
        { "a velocity-0 note-on ends only a passed note", { noteOn (1, 60, 100) },
            { noteOn (1, 60, 0, 3), noteOn (1, 62, 80, 5), noteOn (1, 62, 0, 6) }, { noteOn (1, 62, 80, 5), noteOn (1, 62, 0, 6) } },
        { "a note passes once: a second note-off does not", {},
            { noteOn (1, 65, 80, 1), noteOff (1, 65, 2), noteOff (1, 65, 3) }, { noteOn (1, 65, 80, 1), noteOff (1, 65, 2) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        h.processor.setNonPlayingModeOverride (NonPlayingMode::PASSTHROUGH);
        h.processor.setInputMidiChannel (1);

        h.playAt (0.0);
        h.runBlock (512, c.whilePlaying);
        h.stop();
        EXPECT_EQ (h.runBlock (512, c.atStop), c.expected);
    }
}

//==============================================================================
struct HeldCase
{
    const char* name;
    int inputChannel;
    std::vector<MidiEvent> input;
    std::vector<MidiEvent> expectedOutput; // host stopped in SILENCE
    std::vector<std::pair<int, int>> expectedHeld;
};

TEST (InputTracking, HeldNotesAreSortedUniqueAndFollowNoteOffs)
{
    const std::vector<HeldCase> cases {
        { "sorted by note number", 1,
          { noteOn (1, 64, 90), noteOn (1, 60, 100), noteOn (1, 67, 110) }, {},
          { { 60, 100 }, { 64, 90 }, { 67, 110 } } },
        { "a repeated note-on updates the velocity", 1,
          { noteOn (1, 60, 100), noteOn (1, 60, 50) }, {},
          { { 60, 50 } } },
        { "note-on with velocity 0 releases", 1,
          { noteOn (1, 60, 100), noteOn (1, 64, 90), noteOn (1, 60, 0) }, {},
          { { 64, 90 } } },
        { "note-off releases; one for a note not held changes nothing", 1,
          { noteOn (1, 60, 100), noteOn (1, 64, 90), noteOff (1, 64), noteOff (1, 61) }, {},
          { { 60, 100 } } },
        { "input channel 0 takes every channel's notes, a controller passes", 0,
          { noteOn (10, 62, 70, 3), controller (10, 1, 64, 4), noteOn (2, 50, 40, 5) }, { controller (10, 1, 64, 4) },
          { { 50, 40 }, { 62, 70 } } },
        { "notes of other channels pass", 2,
          { noteOn (3, 60, 100, 1), noteOn (2, 64, 90, 2), sysex (3) }, { noteOn (3, 60, 100, 1), sysex (3) },
          { { 64, 90 } } },
        { "an input channel out of range matches nothing", 17,
          { noteOn (1, 60, 100, 1), noteOn (16, 61, 100, 2) }, { noteOn (1, 60, 100, 1), noteOn (16, 61, 100, 2) },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
        h.processor.setInputMidiChannel (c.inputChannel);
        setProbePattern (h);

        h.stop();
        EXPECT_EQ (h.runBlock (512, c.input), c.expectedOutput);
        EXPECT_EQ (heldNotes (h), c.expectedHeld);
    }
}

// The input-channel setter forgets the held notes before the next block reads its MIDI, so keys
// still down are not held; notes pressed in that block are.
TEST (InputTracking, ChangingTheInputChannelClearsHeldNotesForTheNextBlock)
{
    for (const bool changeChannel : { false, true })
    {
        SCOPED_TRACE (changeChannel);
        ProcessorHarness h;
        h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
        setProbePattern (h);
        h.stop();

        h.runBlock (512, { noteOn (1, 60, 100) });
        if (changeChannel)
            h.processor.setInputMidiChannel (1);

        h.runBlock (512, { noteOn (1, 64, 90) });

        const std::vector<std::pair<int, int>> expected = changeChannel ? std::vector<std::pair<int, int>> { { 64, 90 } }
                                                                        : std::vector<std::pair<int, int>> { { 60, 100 }, { 64, 90 } };
        EXPECT_EQ (heldNotes (h), expected);
    }
}

// Notes of other channels are remembered as sounding until their note-off passes, so that a stop
// silences them; input-channel notes passed while stopped are not remembered.
TEST (InputTracking, PassedNotesOfOtherChannelsAreSilencedByAStop)
{
    struct Case
    {
        const char* name;
        std::vector<MidiEvent> whilePlaying;
        std::vector<MidiEvent> expectedAtStop;
    };

    const std::vector<Case> cases {
        { "note-on is remembered", { noteOn (3, 60, 100) }, { noteOff (3, 60) } },
        { "its note-off forgets it", { noteOn (3, 60, 100), noteOff (3, 60, 5) }, {} },
        { "as does a note-on with velocity 0", { noteOn (3, 60, 100), noteOn (3, 60, 0, 5) }, {} },
        { "ascending by channel, then note", { noteOn (16, 1, 1), noteOn (3, 61, 1), noteOn (3, 60, 1) },
          { noteOff (3, 60), noteOff (3, 61), noteOff (16, 1) } },
        { "other messages leave nothing to stop", { sysex(), controller (3, 64, 127) }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        h.processor.setNonPlayingModeOverride (NonPlayingMode::PASSTHROUGH);
        h.processor.setInputMidiChannel (2);
        h.setPattern ({ { 0, 24, 0 } }); // with no key held on channel 2 it plays nothing

        // The first block consumes the rebuild and its stop request; a stop also silences the
        // notes that passed in its own block.
        h.playAt (0.0);
        h.runBlock (512);

        h.playAt (0.5);
        EXPECT_EQ (h.runBlock (512, c.whilePlaying), c.whilePlaying);

        h.stop();
        EXPECT_EQ (h.runBlock (512), c.expectedAtStop);

        // A key of the input channel that passes in the very block of a stop is not stopped with it.
        h.playAt (0.0);
        h.runBlock (512);
        h.stop();
        EXPECT_EQ (h.runBlock (512, { noteOn (2, 70, 100, 9) }), (std::vector<MidiEvent> { noteOn (2, 70, 100, 9) }));
    }
}
