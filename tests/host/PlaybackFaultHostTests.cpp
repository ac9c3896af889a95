// Playback at the seams through the VST3, at blocks of 1, 512 and 8192 samples: a stop that hands
// the figure to the own clock, a swing change in the block of a jump, passes shorter than a song
// tick, the own clock's tempo while the host played, bars of a slot without a timebase, the
// host's "Pattern" parameter after a program change, and rolls that playback begins inside.
// At 120 bpm and 48 kHz a beat is 24000 samples; at 96 ticks a beat a tick is 250 samples.
#include "HostFixture.h"
#include "MessagePump.h"
#include "PassStarts.h"
#include "SongRun.h"

#include <cmath>
#include <functional>
#include <map>

namespace kestrova::host
{
namespace
{
constexpr juce::int64 beat = 24000;

struct Step
{
    int start;
    int end;
    int row;
    int ratchet = 1;
};

struct Slot
{
    int timebase = 96;
    int loopEnd = 96;
    std::vector<Step> steps;
};

// Slot A first, then the others with their names, and the state's other attributes by name.
juce::MemoryBlock stateBlock (const std::vector<Slot>& slots, const std::map<juce::String, juce::String>& settings)
{
    juce::XmlElement root ("kestrovaPlugin");
    for (size_t slot = 0; slot < slots.size(); ++slot)
    {
        auto* pattern = root.createNewChildElement ("pattern");
        pattern->setAttribute ("timebase", slots[slot].timebase);
        pattern->setAttribute ("loopStart", 0);
        pattern->setAttribute ("loopEnd", slots[slot].loopEnd);
        if (slot > 0)
            pattern->setAttribute ("slot", juce::String::charToString ((juce::juce_wchar) ('A' + slot)));

        auto* notes = pattern->createNewChildElement ("notes");
        for (const auto& s : slots[slot].steps)
            addStateNote (*notes, s.start, s.end, s.row, s.ratchet);
    }

    root.setAttribute ("octaves", "1");
    root.setAttribute ("usingInputVelocity", "0");
    root.setAttribute ("nonPlayingModeOverride", "SILENCE");
    for (const auto& [name, value] : settings)
        root.setAttribute (name, value);

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (root.toString());
    }
    return block;
}

// A host's transport that the test sets for every block.
class ScriptedTransport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (sample);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setIsPlaying (playing);
        return info;
    }

    // Rolling at 120 bpm, at the beat position; its sample count follows it.
    void rollAt (double beats)
    {
        playing = true;
        bpm = 120.0;
        ppq = beats;
        sample = static_cast<juce::int64> (std::llround (beats * beat));
    }

    double bpm = 120.0;
    double ppq = 0.0;
    juce::int64 sample = 0;
    bool playing = true;
};

// Blocks of one size through the hosted plug-in; before each, the script sets the transport (and
// moves parameters) for the block that starts at its sample. Everything that comes out goes to
// the checker and, at its sample of the run, to the list.
class ScriptedRun
{
public:
    explicit ScriptedRun (juce::AudioPluginInstance& p)
        : plugin (p)
    {
        plugin.setPlayHead (&transport);
        plugin.releaseResources();
        plugin.prepareToPlay (48000.0, 8192);
    }

    ~ScriptedRun() { plugin.setPlayHead (nullptr); }

    void add (juce::int64 sample, const juce::MidiMessage& message) { input.push_back ({ sample, message }); }

    void until (juce::int64 end, int blockSize, const std::function<void (juce::int64 blockStart)>& script)
    {
        while (position < end)
        {
            const auto size = static_cast<int> (std::min<juce::int64> (blockSize, end - position));
            script (position);
            runBlock (plugin, audioData, input, checker, played, position, size);
            position += size;
        }
    }

    std::vector<juce::int64> samplesOf (int note, bool on, juce::int64 from = 0) const
    {
        std::vector<juce::int64> samples;
        for (const auto& p : played)
            if (p.sample >= from && p.message.getNoteNumber() == note && (on ? p.message.isNoteOn() : p.message.isNoteOff()))
                samples.push_back (p.sample);
        return samples;
    }

    juce::AudioPluginInstance& plugin;
    ScriptedTransport transport;
    StuckNoteChecker checker;
    std::vector<Played> played;
    juce::int64 position = 0;

private:
    std::vector<Played> input;
    juce::AudioBuffer<float> audioData { 2, 8192 };
};

juce::MidiMessage keyDown (int note)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8)100);
}

juce::AudioProcessorParameter* parameterOf (HostedKestrova& host, const char* id)
{
    auto* parameter = host.findParameter (vst3ParameterId (id));
    EXPECT_NE (parameter, nullptr) << id;
    return parameter;
}

float slotValue (int slot)
{
    return static_cast<float> (slot) / 7.0f;
}

std::string blocksName (const ::testing::TestParamInfo<int>& info)
{
    return "Blocks" + std::to_string (info.param);
}

// A case of a table at a block size: the case's name, then the size.
template <typename Param>
std::string caseName (const ::testing::TestParamInfo<Param>& info)
{
    return std::string (std::get<0> (info.param).name) + "Blocks" + std::to_string (std::get<1> (info.param));
}

class PlaybackFaultHostTest : public HostTest, public ::testing::WithParamInterface<int>
{
};
} // namespace

//==============================================================================
// Pattern mode, a four-beat loop with a sixteenth at beat 2; key 60 at beat 1 while the host
// plays strikes it at beat 2. The transport stops at sample 57344, the own clock's beat 1.39 in
// its first pass, a pass of its own: 60 sounds again at its beat 2, the key's sample plus 48000.
class FaultOwnClockHandOverHostTest : public PlaybackFaultHostTest
{
};

TEST_P (FaultOwnClockHandOverHostTest, AStopHandsTheFigureToTheOwnClocksFirstPass)
{
    constexpr juce::int64 key = beat, stop = 57344;
    host->restorePluginState (stateBlock ({ { 96, 384, { { 192, 216, 0 } } } }, { { "nonPlayingModeOverride", "PATTERN" } }));

    ScriptedRun run (host->plugin());
    run.add (key, keyDown (60));
    const auto transport = [&] (juce::int64 at)
    {
        run.transport.rollAt ((double)juce::jmin (at, stop) / beat);
        run.transport.playing = at < stop;
    };
    run.until (100000, GetParam(), transport);

    EXPECT_EQ (run.samplesOf (60, true), (std::vector<juce::int64> { 2 * beat, key + 2 * beat }));
    EXPECT_EQ (run.samplesOf (60, false), (std::vector<juce::int64> { 2 * beat + 6000, key + 2 * beat + 6000 }));
    EXPECT_EQ (run.checker.misplaced, 0);
}

INSTANTIATE_TEST_SUITE_P (Blocks, FaultOwnClockHandOverHostTest, ::testing::Values (1, 512, 8192), blocksName);

//==============================================================================
// A one-beat loop with a note at ticks 36-40, swung by 75 % on sixteenths to tick 42. At sample
// 8192 the host jumps to beat 2.40625 (tick 39 of a pass) and moves swing to 50 % for that block:
// nothing sounds until the next pass plays the note straight at beat 3.375, 23250 samples on.
class FaultSwingAtJumpHostTest : public PlaybackFaultHostTest
{
};

TEST_P (FaultSwingAtJumpHostTest, ASwingChangeInAJumpsBlockStrikesNothingBeforeTheTarget)
{
    constexpr juce::int64 jump = 8192;
    host->restorePluginState (stateBlock ({ { 96, 96, { { 36, 40, 0 } } } }, { { "swing", "75" } }));
    auto* swing = parameterOf (*host, "swing");
    ASSERT_NE (swing, nullptr);

    ScriptedRun run (host->plugin());
    run.add (0, keyDown (64));
    const auto transport = [&] (juce::int64 at)
    {
        if (at == jump)
            swing->setValue (0.0f); // 50 %
        run.transport.rollAt (at < jump ? (double)at / beat : 2.40625 + (double)(at - jump) / beat);
    };
    run.until (jump + 2 * beat, GetParam(), transport);

    EXPECT_EQ (run.samplesOf (64, true), (std::vector<juce::int64> { jump + 23250, jump + 23250 + beat }));
    EXPECT_EQ (run.samplesOf (64, false), (std::vector<juce::int64> { jump + 23250 + 1000 }));
    EXPECT_EQ (run.checker.misplaced, 0);
}

INSTANTIATE_TEST_SUITE_P (Blocks, FaultSwingAtJumpHostTest, ::testing::Values (1, 512, 8192), blocksName);

//==============================================================================
// A note fills a loop of a few ticks, at a rate that makes a pass shorter than a song tick; pass k
// starts at k * loop * 24000 * denominator / (timebase * numerator) samples, and each pass sounds.
struct ShortPassCase
{
    const char* name;
    int timebase;
    int loop;
    const char* rate;
    juce::int64 numerator, denominator;
    juce::int64 end;
};

void PrintTo (const ShortPassCase& c, std::ostream* os)
{
    *os << c.name;
}

const ShortPassCase shortPassCases[] = {
    { "Sixteenths2x", 4, 1, "2x", 2, 1, 2 * beat },
    { "OneBeat4x", 1, 1, "4x", 4, 1, 2 * beat },
    { "OneTick3Halves", 96, 1, "3/2x", 3, 2, beat },
    { "TwoTicks3x", 96, 2, "3x", 3, 1, beat },
    { "ThreeTicks4x", 96, 3, "4x", 4, 1, beat },
};

class FaultShortPassHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<ShortPassCase, int>>
{
};

TEST_P (FaultShortPassHostTest, PassesShorterThanASongTickAllSound)
{
    const auto& [c, blockSize] = GetParam();
    host->restorePluginState (stateBlock ({ { c.timebase, c.loop, { { 0, c.loop, 0 } } } }, { { "rate", c.rate } }));

    ScriptedRun run (host->plugin());
    run.add (0, keyDown (60));
    run.until (c.end, blockSize, [&] (juce::int64 at)
        { run.transport.rollAt ((double)at / beat); });

    const auto ons = KestrovaTest::passStartSamples (c.timebase, c.loop, c.numerator, c.denominator, c.end, beat);
    EXPECT_EQ (run.samplesOf (60, true), ons);
    EXPECT_EQ (run.samplesOf (60, false), std::vector<juce::int64> (ons.begin() + 1, ons.end()));
    EXPECT_EQ (run.checker.misplaced, 0);
}

INSTANTIATE_TEST_SUITE_P (Rates, FaultShortPassHostTest, ::testing::Combine (::testing::ValuesIn (shortPassCases), ::testing::Values (1, 512, 8192)),
    caseName<FaultShortPassHostTest::ParamType>);

//==============================================================================
// Pattern mode, a quarter-beat loop with a note at tick 0. The host reports 100 bpm while it
// stands before sample 8192 with no key held, plays at 120 bpm from beat 0 there, and stops at
// 16384 reporting 90 bpm; key 60 went down 7500 samples before the stop. The own clock counts
// from the key at the reported tempo: 0.3125 beats at 120 at the stop, past its second pass's
// note; its third pass starts 0.1875 beats on at 90 (6000 samples), the next 8000 after.
class FaultOwnClockTempoHostTest : public PlaybackFaultHostTest
{
};

TEST_P (FaultOwnClockTempoHostTest, TheOwnClockCountsAtTheTempoOfEveryBlockSinceTheKey)
{
    constexpr juce::int64 start = 8192, stop = 16384, key = stop - 7500;
    host->restorePluginState (stateBlock ({ { 96, 24, { { 0, 6, 0 } } } }, { { "nonPlayingModeOverride", "PATTERN" } }));

    ScriptedRun run (host->plugin());
    run.add (key, keyDown (60));
    const auto transport = [&] (juce::int64 at)
    {
        auto& t = run.transport;
        t.rollAt ((double)(juce::jlimit (start, stop, at) - start) / beat);
        t.playing = at >= start && at < stop;
        t.bpm = at < start ? 100.0 : (at < stop ? 120.0 : 90.0);
    };
    run.until (32000, GetParam(), transport);

    // The host strikes it at its beat 0.25.
    EXPECT_EQ (run.samplesOf (60, true), (std::vector<juce::int64> { start + beat / 4, stop + 6000, stop + 14000 }));
    EXPECT_EQ (run.checker.misplaced, 0);
}

INSTANTIATE_TEST_SUITE_P (Blocks, FaultOwnClockTempoHostTest, ::testing::Values (1, 512, 8192), blocksName);

//==============================================================================
// Slot A, restored with timebase 0, plays nothing; slot B strikes 60 on every beat. The host plays
// from beat 0 on "Next bar", and a program change asks for B at beat 0.21: B takes over at beat 4.
class FaultTimebaseZeroHostTest : public PlaybackFaultHostTest
{
};

TEST_P (FaultTimebaseZeroHostTest, ASlotWithoutATimebaseWaitsForTheNextBar)
{
    host->restorePluginState (stateBlock ({ { 0, 96, { { 0, 24, 0 } } }, { 96, 96, { { 0, 24, 0 } } } },
        { { "programChange", "Selects pattern" } }));

    ScriptedRun run (host->plugin());
    run.add (0, keyDown (60));
    run.add (5120, juce::MidiMessage::programChange (1, 1));
    run.until (5 * beat + 1000, GetParam(), [&] (juce::int64 at)
        { run.transport.rollAt ((double)at / beat); });

    EXPECT_EQ (run.samplesOf (60, true), (std::vector<juce::int64> { 4 * beat, 5 * beat }));
    EXPECT_EQ (run.checker.misplaced, 0);
}

INSTANTIATE_TEST_SUITE_P (Blocks, FaultTimebaseZeroHostTest, ::testing::Values (1, 512, 8192), blocksName);

//==============================================================================
// Slots A, B and C strike rows 0, 1 and 2 on every beat: 60, 64 and 67 over the held chord. The
// plug-in's timer passes a program change's choice to the host on its message thread, which runs
// on its own; so the program change comes in the last block before the test acts, and the test
// then waits for an event of the timer: it makes a take the pattern of the edited slot A, which
// the saved state then holds, in the same call in which it passes the choice on.
const std::vector<Slot> threeSlots { { 96, 96, { { 0, 24, 0 } } }, { 96, 96, { { 0, 24, 1 } } }, { 96, 96, { { 0, 24, 2 } } } };
constexpr juce::int64 programSample = 16383; // the last sample before the test acts, at 16384

std::map<juce::String, juce::String> selectingNow (const juce::String& slot = "A")
{
    std::map<juce::String, juce::String> settings { { "programChange", "Selects pattern" }, { "switchAt", "Now" } };
    if (slot != "A")
        settings["patternSlot"] = slot;
    return settings;
}

juce::String slotAPattern (juce::AudioPluginInstance& plugin)
{
    const auto saved = savedPluginState (plugin);
    const auto* pattern = saved != nullptr ? saved->getChildByName ("pattern") : nullptr;
    return pattern != nullptr ? pattern->toString() : juce::String();
}

// A program change selects C; before the timer has passed that on, a restore of a state that
// names B sets B, or the host moves "Pattern" to B. The newer choice stands: once the timer has
// run, "Pattern" has not moved to C, and B goes on playing.
struct NewerChoiceCase
{
    const char* name;
    bool restore;
};

void PrintTo (const NewerChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

const NewerChoiceCase newerChoiceCases[] = { { "ARestore", true }, { "TheHost", false } };

class FaultNewerSlotChoiceHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<NewerChoiceCase, int>>
{
};

TEST_P (FaultNewerSlotChoiceHostTest, ANewerChoiceOfSlotOutlivesAProgramChangesPendingEcho)
{
    const auto& [c, blockSize] = GetParam();
    const auto state = stateBlock (threeSlots, selectingNow (c.restore ? "B" : "A"));
    host->restorePluginState (state);
    auto* slot = parameterOf (*host, "patternSlot");
    auto* record = parameterOf (*host, "record");
    ASSERT_TRUE (slot != nullptr && record != nullptr);
    const auto figureA = slotAPattern (host->plugin());

    ScriptedRun run (host->plugin());
    for (const auto key : { 60, 64, 67 })
        run.add (0, keyDown (key));
    run.add (programSample, juce::MidiMessage::programChange (1, 2));
    const auto song = [&] (juce::int64 at)
    { run.transport.rollAt ((double)at / beat); };
    run.until (programSample + 1, blockSize, song);

    if (c.restore)
        host->restorePluginState (state);
    else
        slot->setValue (slotValue (1));

    // A short take of key 72, for the timer to collect.
    const auto takeStart = run.position;
    run.add (takeStart, keyDown (72));
    run.add (takeStart + 512, juce::MidiMessage::noteOff (1, 72));
    record->setValue (1.0f);
    run.until (takeStart + 512, blockSize, song);
    record->setValue (0.0f);
    run.until (takeStart + 1024, blockSize, song);
    ASSERT_TRUE (serveMessagesUntil ([&]
        { return slotAPattern (host->plugin()) != figureA; }));
    EXPECT_NEAR (slot->getValue(), slotValue (1), 1.0e-4f);

    // Two beats more, with the host's echo of any change: B's 64 on beats 1 and 2 of the song, and
    // nothing of C's.
    const auto from = run.position;
    run.until (from + 2 * beat, blockSize, song);
    EXPECT_NEAR (slot->getValue(), slotValue (1), 1.0e-4f);
    EXPECT_EQ (run.samplesOf (64, true, from), (std::vector<juce::int64> { beat, 2 * beat }));
    EXPECT_TRUE (run.samplesOf (67, true, from).empty());
    EXPECT_EQ (run.checker.misplaced, 0);
}

INSTANTIATE_TEST_SUITE_P (Choices, FaultNewerSlotChoiceHostTest, ::testing::Combine (::testing::ValuesIn (newerChoiceCases), ::testing::Values (1, 512, 8192)),
    caseName<FaultNewerSlotChoiceHostTest::ParamType>);

// A program change selects C, which plays at once: the state the host saves right after names C,
// whether or not the timer has passed the choice on, and an instance restored from it plays C.
class FaultSavedSlotHostTest : public PlaybackFaultHostTest
{
};

TEST_P (FaultSavedSlotHostTest, ASavedStateNamesTheSlotThatPlays)
{
    host->restorePluginState (stateBlock (threeSlots, selectingNow()));
    ScriptedRun run (host->plugin());
    for (const auto key : { 60, 64, 67 })
        run.add (0, keyDown (key));
    run.add (programSample, juce::MidiMessage::programChange (1, 2));
    const auto song = [&] (juce::int64 at)
    { run.transport.rollAt ((double)at / beat); };
    run.until (programSample + 1, GetParam(), song);

    const auto saved = savedPluginState (host->plugin());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("patternSlot"), juce::String ("C"));

    // C plays: its note on beat 1, A's on beat 0.
    run.until (2 * beat, GetParam(), song);
    EXPECT_EQ (run.samplesOf (60, true), (std::vector<juce::int64> { 0 }));
    EXPECT_EQ (run.samplesOf (67, true), (std::vector<juce::int64> { beat }));

    HostedKestrova restored;
    ASSERT_TRUE (restored.isLoaded());
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream (bytes, false);
        stream.writeString (saved->toString());
    }
    restored.restorePluginState (bytes);

    ScriptedRun again (restored.plugin());
    for (const auto key : { 60, 64, 67 })
        again.add (0, keyDown (key));
    again.until (2 * beat, GetParam(), [&] (juce::int64 at)
        { again.transport.rollAt ((double)at / beat); });
    EXPECT_EQ (again.samplesOf (67, true), (std::vector<juce::int64> { 0, beat }));
    EXPECT_TRUE (again.samplesOf (60, true).empty());
}

INSTANTIATE_TEST_SUITE_P (Blocks, FaultSavedSlotHostTest, ::testing::Values (1, 512, 8192), blocksName);

//==============================================================================
// Playback that begins inside a ratcheted note plays the roll's parts from there on, each for its
// own length. A one-beat loop with ticks 0-48 rolled into four (parts at 0, 12, 24, 36): the host
// starts at tick 6, or plays from 0 with the key down at tick 3.25. Timebase 7, a note of no length
// at tick 6 rolled into three with gate 120 %, parts a third of a tick long: the host starts at
// tick 6.125, and parts 1 and 2 sound 714.3 and 1857.1 samples on, the roll ending at 3000.
struct RollStartCase
{
    const char* name;
    Slot slot;
    const char* gate;
    double startBeat;
    juce::int64 key;
    std::vector<juce::int64> ons, offs;
};

void PrintTo (const RollStartCase& c, std::ostream* os)
{
    *os << c.name;
}

const RollStartCase rollStartCases[] = {
    { "Start", { 96, 96, { { 0, 48, 0, 4 } } }, "100", 0.0625, 0, { 1500, 4500, 7500 }, { 4500, 7500, 10500 } },
    { "FirstKey", { 96, 96, { { 0, 48, 0, 4 } } }, "100", 0.0, 812, { 3000, 6000, 9000 }, { 6000, 9000, 12000 } },
    { "ThirdsOfATick", { 7, 7, { { 6, 6, 0, 3 } } }, "120", 0.875, 0, { 715, 1858 }, { 1858, 3000 } },
};

class FaultRollStartHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<RollStartCase, int>>
{
};

TEST_P (FaultRollStartHostTest, PlaybackThatBeginsInsideARollPlaysItsRemainingParts)
{
    const auto& [c, blockSize] = GetParam();
    host->restorePluginState (stateBlock ({ c.slot }, { { "gate", c.gate } }));

    ScriptedRun run (host->plugin());
    run.add (c.key, keyDown (60));
    run.until (20000, blockSize, [&] (juce::int64 at)
        { run.transport.rollAt (c.startBeat + (double)at / beat); });

    EXPECT_EQ (run.samplesOf (60, true), c.ons);
    EXPECT_EQ (run.samplesOf (60, false), c.offs);
    EXPECT_EQ (run.checker.misplaced, 0);
}

INSTANTIATE_TEST_SUITE_P (Rolls, FaultRollStartHostTest, ::testing::Combine (::testing::ValuesIn (rollStartCases), ::testing::Values (1, 512, 8192)),
    caseName<FaultRollStartHostTest::ParamType>);
} // namespace kestrova::host
