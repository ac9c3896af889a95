// Pattern slots through the VST3: program changes and the host's "Pattern" parameter switch
// slots on the sample of the switch point at every block size, a program change's choice reaches
// the host, and random slots switched at random leave nothing sounding.
#include "HostFixture.h"
#include "MessagePump.h"
#include "SongRun.h"

#include <cmath>
#include <numeric>
#include <random>

namespace kestrova::host
{
namespace
{
constexpr juce::int64 samplesPerQuarter = 24000; // 48000 * 60 / 120
constexpr juce::int64 samplesPerSixteenth = samplesPerQuarter / 4;

//==============================================================================
struct SlotNote
{
    int start;
    int end;
    int row;
    int ratchet = 1;
};

struct SlotPattern
{
    int timebase = 96;
    int loopEnd = 96;
    std::vector<SlotNote> notes;
};

// Slot A first, as every build reads it, then the others that hold notes with their names, as
// the plug-in writes its state.
struct SlotState
{
    std::vector<SlotPattern> slots;
    juce::String switchAt = "Next bar";
    bool programChangeSelects = true;
};

juce::MemoryBlock stateBlock (const SlotState& s)
{
    juce::XmlElement root ("kestrovaPlugin");

    for (size_t slot = 0; slot < s.slots.size(); ++slot)
    {
        const auto& p = s.slots[slot];
        if (slot > 0 && p.notes.empty())
            continue;

        auto* pattern = root.createNewChildElement ("pattern");
        pattern->setAttribute ("timebase", p.timebase);
        pattern->setAttribute ("loopStart", 0);
        pattern->setAttribute ("loopEnd", p.loopEnd);
        if (slot > 0)
            pattern->setAttribute ("slot", juce::String::charToString ((juce::juce_wchar) ('A' + slot)));

        auto* notes = pattern->createNewChildElement ("notes");
        for (const auto& n : p.notes)
            addStateNote (*notes, n.start, n.end, n.row, n.ratchet);
    }

    root.setAttribute ("octaves", "1");
    root.setAttribute ("usingInputVelocity", "0");
    root.setAttribute ("nonPlayingModeOverride", "SILENCE");
    if (s.programChangeSelects)
        root.setAttribute ("programChange", "Selects pattern");
    if (s.switchAt != "Next bar")
        root.setAttribute ("switchAt", s.switchAt);

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (root.toString());
    }
    return block;
}

// Slot A: an eighth on row 0 lasting 36 of its 96-tick beat (9000 samples), in a loop of two and a
// half beats, so that its notes lie on every eighth and its passes start every 2.5 beats. Slot B:
// sixteenths on rows 1, 2, 1, 2 in a one-beat loop. Over the held 60, 64, 67: A plays 60, B 64 on
// even sixteenths and 67 on odd ones.
const SlotPattern slotA { 96, 240, { { 0, 36, 0 }, { 48, 84, 0 }, { 96, 132, 0 }, { 144, 180, 0 }, { 192, 228, 0 } } };
const SlotPattern slotB { 96, 96, { { 0, 12, 1 }, { 24, 36, 2 }, { 48, 60, 1 }, { 72, 84, 2 } } };
constexpr juce::int64 slotANoteSamples = 36 * samplesPerQuarter / 96;

std::vector<juce::MidiMessage> chordOn()
{
    return { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100),
             juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100) };
}

const std::vector<int> chordKeys { 60, 64, 67 };

bool isSlotANoteOn (const juce::MidiMessage& m) { return m.isNoteOn() && m.getNoteNumber() == 60; }
bool isSlotANoteOff (const juce::MidiMessage& m) { return m.isNoteOff() && m.getNoteNumber() == 60; }
bool isSlotBNoteOn (const juce::MidiMessage& m) { return m.isNoteOn() && (m.getNoteNumber() == 64 || m.getNoteNumber() == 67); }

//==============================================================================
struct SwitchCase
{
    const char* name;
    int numerator;
    const char* switchAt;
    juce::int64 programSample;
    int switchSixteenth;
    int lastANoteSixteenth; // the last A note struck before the switch, on an even sixteenth
    int firstBNote;
};

void PrintTo (const SwitchCase& c, std::ostream* os) { *os << c.name; }

// The program change for B at beat 6.25 (sixteenth 25, sample 150000): the next beat is 7 (28), the
// next bar of 4/4 starts at beat 8 (32), of 3/4 at 9 (36), and A's next pass at 7.5 (30). "Now"
// asks a sample later, so that B's first note is the next sixteenth's (26): a program change moved
// to its block's start would let B strike at 25.
const SwitchCase switchCases[] = {
    { "NowIn44", 4, "Now", 150001, 26, 24, 64 },
    { "NextBeatIn44", 4, "Next beat", 150000, 28, 26, 64 },
    { "NextBarIn44", 4, "Next bar", 150000, 32, 30, 64 },
    { "EndOfPassIn44", 4, "End of pass", 150000, 30, 28, 64 },
    { "NowIn34", 3, "Now", 150001, 26, 24, 64 },
    { "NextBeatIn34", 3, "Next beat", 150000, 28, 26, 64 },
    { "NextBarIn34", 3, "Next bar", 150000, 36, 34, 64 },
    { "EndOfPassIn34", 3, "End of pass", 150000, 30, 28, 64 },
};

class SlotSwitchHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<SwitchCase, int>>
{
};

TEST_P (SlotSwitchHostTest, AProgramChangeSwitchesOnTheSwitchSample)
{
    const auto& [c, blockSize] = GetParam();
    host->restorePluginState (stateBlock ({ { slotA, slotB }, c.switchAt }));

    SongRun run (host->plugin());
    run.transport.numerator = c.numerator;
    for (const auto& key : chordOn())
        run.add (0, key);
    run.add (c.programSample, juce::MidiMessage::programChange (1, 1));

    const auto switchSample = c.switchSixteenth * samplesPerSixteenth;
    run.until (switchSample + samplesPerQuarter, blockSize);
    run.stopAndRelease (chordKeys);

    const auto firstB = run.first (isSlotBNoteOn);
    ASSERT_TRUE (firstB.has_value());
    EXPECT_EQ (*firstB, switchSample);
    EXPECT_TRUE (run.first ([&] (const auto& m) { return m.isNoteOn() && m.getNoteNumber() == c.firstBNote; }) == firstB);

    // A's last note, struck before the switch, ends where it was struck to end.
    const auto lastAOn = c.lastANoteSixteenth * samplesPerSixteenth;
    EXPECT_EQ (run.last (isSlotANoteOn), lastAOn);
    EXPECT_EQ (run.last (isSlotANoteOff), lastAOn + slotANoteSamples);

    EXPECT_FALSE (run.first ([] (const auto& m) { return m.isProgramChange(); }).has_value()) << "a selecting program change was passed on";
    EXPECT_EQ (run.checker.restruck, 0);
    run.checker.expectNothingSounds ("after the transport stopped");
}

INSTANTIATE_TEST_SUITE_P (ProgramChangeToB, SlotSwitchHostTest,
                          ::testing::Combine (::testing::ValuesIn (switchCases), ::testing::Values (1, 512, 8192)),
                          [] (const ::testing::TestParamInfo<SlotSwitchHostTest::ParamType>& info)
                          { return std::string (std::get<0> (info.param).name) + "Blocks" + std::to_string (std::get<1> (info.param)); });

//==============================================================================
juce::AudioProcessorParameter* patternParameter (HostedKestrova& host)
{
    auto* parameter = host.findParameter (vst3ParameterId ("patternSlot"));
    EXPECT_NE (parameter, nullptr);
    return parameter;
}

float slotValue (int slot) { return static_cast<float> (slot) / 7.0f; }

class SlotAutomationHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<int, int>>
{
};

// The host moves "Pattern" to B between the blocks around beat 6.25; on "Next bar" B takes over on
// the next bar after the block that carries the change: beat 8 in 4/4, 9 in 3/4.
TEST_P (SlotAutomationHostTest, TheHostsPatternChangeSwitchesOnTheNextBar)
{
    const auto& [numerator, blockSize] = GetParam();
    host->restorePluginState (stateBlock ({ { slotA, slotB } }));
    auto* parameter = patternParameter (*host);
    ASSERT_NE (parameter, nullptr);

    SongRun run (host->plugin());
    run.transport.numerator = numerator;
    for (const auto& key : chordOn())
        run.add (0, key);

    const auto barSample = (numerator == 4 ? 8 : 9) * samplesPerQuarter;
    run.until (150000, blockSize);
    parameter->setValue (slotValue (1));
    run.until (barSample + samplesPerQuarter, blockSize);
    run.stopAndRelease (chordKeys);

    EXPECT_EQ (run.first (isSlotBNoteOn), barSample);
    EXPECT_EQ (run.last (isSlotANoteOn), barSample - 2 * samplesPerSixteenth);
    EXPECT_EQ (run.checker.restruck, 0);
    run.checker.expectNothingSounds ("after the transport stopped");
}

INSTANTIATE_TEST_SUITE_P (Metres, SlotAutomationHostTest,
                          ::testing::Combine (::testing::Values (4, 3), ::testing::Values (1, 512, 4095, 8192)),
                          [] (const ::testing::TestParamInfo<SlotAutomationHostTest::ParamType>& info)
                          { return "In" + std::to_string (std::get<0> (info.param)) + "4Blocks" + std::to_string (std::get<1> (info.param)); });

using SlotParameterHostTest = HostTest;

TEST_F (SlotParameterHostTest, AProgramChangeMovesTheHostsPatternParameter)
{
    host->restorePluginState (stateBlock ({ { slotA, slotB, slotB } }));
    auto* parameter = patternParameter (*host);
    ASSERT_NE (parameter, nullptr);
    EXPECT_FLOAT_EQ (parameter->getValue(), slotValue (0));

    SongRun run (host->plugin());
    for (const auto& key : chordOn())
        run.add (0, key);
    run.add (1000, juce::MidiMessage::programChange (1, 2));
    run.until (4096, 512);

    EXPECT_TRUE (serveMessagesUntil ([&] { return std::abs (parameter->getValue() - slotValue (2)) < 1.0e-4f; }))
        << "the host's parameter stayed at " << parameter->getValue();

    // The host sends its parameter's new value back in the next blocks, which asks for the slot
    // already waiting: C still takes over on beat 4, the next bar.
    run.until (5 * samplesPerQuarter, 512);
    run.stopAndRelease (chordKeys);
    EXPECT_EQ (run.first (isSlotBNoteOn), 4 * samplesPerQuarter);
    run.checker.expectNothingSounds ("after the transport stopped");
}

//==============================================================================
// The host's program list holds the slots; choosing B from it around beat 6.25 switches on the
// next bar, as a program change does, and moves "Pattern" with it.
TEST (SlotProgramHost, TheHostsProgramListSwitchesOnTheNextBar)
{
    for (const auto numerator : { 4, 3 })
    {
        for (const auto blockSize : { 512, 8192 })
        {
            SCOPED_TRACE (testing::Message() << numerator << "/4, blocks of " << blockSize);
            HostedKestrova host;
            ASSERT_TRUE (host.isLoaded());
            auto& plugin = host.plugin();
            ASSERT_EQ (plugin.getNumPrograms(), 8);
            EXPECT_EQ (plugin.getProgramName (1), "B");

            host.restorePluginState (stateBlock ({ { slotA, slotB } }));
            auto* parameter = patternParameter (host);
            ASSERT_NE (parameter, nullptr);

            SongRun run (plugin);
            run.transport.numerator = numerator;
            for (const auto& key : chordOn())
                run.add (0, key);

            const auto barSample = (numerator == 4 ? 8 : 9) * samplesPerQuarter;
            run.until (150000, blockSize);
            plugin.setCurrentProgram (1);
            run.until (barSample + samplesPerQuarter, blockSize);
            run.stopAndRelease (chordKeys);

            EXPECT_EQ (run.first (isSlotBNoteOn), barSample);
            EXPECT_EQ (run.last (isSlotANoteOn), barSample - 2 * samplesPerSixteenth);
            EXPECT_EQ (run.checker.restruck, 0);
            run.checker.expectNothingSounds ("after the transport stopped");

            EXPECT_TRUE (serveMessagesUntil ([&]
                { return std::abs (parameter->getValue() - slotValue (1)) < 1.0e-4f; }))
                << "the host's parameter stayed at " << parameter->getValue();
        }
    }
}

// A restored project plays its own slot from the first note, whatever program the host chooses
// as it loads the instance, and saves it again.
TEST (SlotProgramHost, ARestoredSlotWinsOverTheProgramTheHostChoosesAtLoad)
{
    for (const auto atLoad : { 0, 1 })
    {
        SCOPED_TRACE (atLoad);
        HostedKestrova host;
        ASSERT_TRUE (host.isLoaded());
        auto& plugin = host.plugin();

        auto state = juce::parseXML (stateBlock ({ { slotA, slotB } }).toString());
        ASSERT_NE (state, nullptr);
        state->setAttribute ("patternSlot", "B");
        const auto text = state->toString();
        host.restorePluginState (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        plugin.setCurrentProgram (atLoad);

        SongRun run (plugin);
        for (const auto& key : chordOn())
            run.add (0, key);
        run.until (6 * samplesPerQuarter, 512);
        run.stopAndRelease (chordKeys);

        EXPECT_EQ (run.first (isSlotBNoteOn), 0);
        EXPECT_FALSE (run.first (isSlotANoteOn).has_value());
        const auto saved = savedPluginState (plugin);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("patternSlot"), "B");
    }
}

//==============================================================================
// Eight slots of random figures: timebases from 24 to 960 ticks a beat, loops from a quarter of a
// beat to four, notes up to three loops long, ratchets; slots B to H sometimes empty.
SlotState randomSlots (std::mt19937& random)
{
    auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };
    static const int timebases[] { 24, 96, 480, 960 };
    static const char* const points[] { "Now", "Next beat", "Next bar", "End of pass" };

    SlotState state;
    state.switchAt = points[pick (0, 3)];
    for (int slot = 0; slot < 8; ++slot)
    {
        SlotPattern pattern;
        pattern.timebase = timebases[pick (0, 3)];
        pattern.loopEnd = pattern.timebase * pick (1, 16) / 4;

        // A row of its own for every note: notes that overlap on one row strike their note again.
        std::vector<int> rows (12);
        std::iota (rows.begin(), rows.end(), 0);
        std::shuffle (rows.begin(), rows.end(), random);

        const auto count = slot > 0 && pick (0, 3) == 0 ? 0 : pick (1, 12);
        for (int i = 0; i < count; ++i)
        {
            const auto start = pick (0, pattern.loopEnd - 1);
            const auto length = pick (0, 3) == 0 ? pick (pattern.loopEnd, 3 * pattern.loopEnd) : pick (1, pattern.timebase / 2);
            pattern.notes.push_back ({ start, start + length, rows[(size_t) i], pick (0, 3) == 0 ? pick (2, 8) : 1 });
        }

        state.slots.push_back (pattern);
    }

    return state;
}

class RandomSlotsHostTest : public HostTest, public ::testing::WithParamInterface<unsigned>
{
};

// Switches by the host's parameter and by program changes (some for programs beyond the slots), a
// stop and a start, at random block sizes, over a held chord: every note-on gets its note-off
// before the note is struck again, and nothing sounds once the transport stops.
TEST_P (RandomSlotsHostTest, SwitchesAtRandomLeaveNothingSounding)
{
    std::mt19937 random (GetParam());
    auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };

    const auto state = randomSlots (random);
    SCOPED_TRACE (state.switchAt);
    host->restorePluginState (stateBlock (state));
    auto* parameter = patternParameter (*host);
    ASSERT_NE (parameter, nullptr);

    SongRun run (host->plugin());
    run.transport.numerator = pick (2, 7);
    for (const auto& key : chordOn())
        run.add (0, key);

    const juce::int64 end = 48 * samplesPerQuarter;
    for (int i = 0; i < 24; ++i)
        run.add (pick (1, (int) end - 1), juce::MidiMessage::programChange (1, pick (0, 9)));

    static const int sizes[] { 0, 1, 7, 64, 333, 512, 4096, 8192 };
    const auto stopAt = pick ((int) end / 3, (int) end / 2);
    bool stopped = false;
    while (run.position < end)
    {
        if (pick (0, 9) == 0)
            parameter->setValue (slotValue (pick (0, 7)));

        // One stop in the middle; the transport starts again later in the song.
        if (! stopped && run.position >= stopAt)
        {
            stopped = true;
            run.transport.playing = false;
            run.block (512);
            run.block (512);
            run.transport.playing = true;
        }

        run.block (sizes[(size_t) pick (0, 7)]);
    }

    EXPECT_GT (run.stopAndExpectSilence (chordKeys), 20);
    EXPECT_EQ (run.checker.restruck, 0);
}

INSTANTIATE_TEST_SUITE_P (Seeds, RandomSlotsHostTest, ::testing::Range (1u, 13u));
} // namespace
} // namespace kestrova::host
