// Rate, Retrigger, Catch and rows with loops of their own through the VST3, with the host's
// parameters moved between blocks: exact samples at every block size, swing and gate changes
// while playing, the own clock without a host tempo and across a tempo change, and random
// automation that leaves nothing sounding.
// At 120 bpm and 48 kHz a beat is 24000 samples; at 96 ticks a beat a tick is 250 samples.
#include "HostFixture.h"
#include "SongRun.h"

#include <map>
#include <numeric>
#include <random>

namespace kestrova::host
{
namespace
{
constexpr juce::int64 beat = 24000;
constexpr juce::int64 tick = beat / 96;

struct Step
{
    int start;
    int end;
    int row;
    int ratchet = 1;
};

// One pattern of 96 ticks a beat, with rows that loop on their own, and the state's other
// attributes by name.
struct Figure
{
    int loopEnd = 96;
    std::vector<Step> steps;
    std::map<int, int> rowLoops;
    std::map<juce::String, juce::String> settings;
};

juce::MemoryBlock stateBlock (const Figure& f)
{
    juce::XmlElement root ("kestrovaPlugin");
    auto* pattern = root.createNewChildElement ("pattern");
    pattern->setAttribute ("timebase", 96);
    pattern->setAttribute ("loopStart", 0);
    pattern->setAttribute ("loopEnd", f.loopEnd);

    auto* notes = pattern->createNewChildElement ("notes");
    for (const auto& s : f.steps)
        addStateNote (*notes, s.start, s.end, s.row, s.ratchet);

    if (! f.rowLoops.empty())
    {
        auto* rows = pattern->createNewChildElement ("rows");
        for (const auto& [row, length] : f.rowLoops)
        {
            auto* element = rows->createNewChildElement ("row");
            element->setAttribute ("number", row);
            element->setAttribute ("loopLength", length);
        }
    }

    root.setAttribute ("octaves", "1");
    root.setAttribute ("usingInputVelocity", "0");
    root.setAttribute ("nonPlayingModeOverride", "SILENCE");
    for (const auto& [name, value] : f.settings)
        root.setAttribute (name, value);

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (root.toString());
    }
    return block;
}

// Sixteenths on rows 0 to 3 of a one-beat loop, each half a sixteenth long; over 60, 64, 67 with
// octaves they play 60, 64, 67, 72.
const std::vector<Step> sixteenths { { 0, 12, 0 }, { 24, 36, 1 }, { 48, 60, 2 }, { 72, 84, 3 } };

const std::vector<int> chordKeys { 60, 64, 67 };

void pressChord (SongRun& run, juce::int64 sample, const std::vector<int>& keys = chordKeys)
{
    for (const auto key : keys)
        run.add (sample, juce::MidiMessage::noteOn (1, key, (juce::uint8) 100));
}

const juce::StringArray rateNames { "1/4x", "1/3x", "1/2x", "2/3x", "3/4x", "1x", "4/3x", "3/2x", "2x", "3x", "4x" };
const juce::StringArray retriggerNames { "Off", "On the beat", "On the key" };

// Moves a choice parameter as a host does, by its normalised value; the name it shows there
// proves the value is the choice meant.
void setChoice (HostedKestrova& host, const char* id, const juce::StringArray& names, const juce::String& name)
{
    auto* parameter = host.findParameter (vst3ParameterId (id));
    ASSERT_NE (parameter, nullptr) << id;
    ASSERT_TRUE (names.contains (name)) << name;

    const auto value = static_cast<float> (names.indexOf (name)) / static_cast<float> (names.size() - 1);
    ASSERT_EQ (parameter->getText (value, 32), name);
    parameter->setValue (value);
}

void setPercent (HostedKestrova& host, const char* id, float normalised)
{
    auto* parameter = host.findParameter (vst3ParameterId (id));
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValue (normalised);
}

std::vector<juce::int64> samplesOf (const std::vector<NoteAt>& notes, int note)
{
    std::vector<juce::int64> samples;
    for (const auto& n : notes)
        if (n.note == note)
            samples.push_back (n.sample);
    return samples;
}

std::vector<NoteAt> shifted (std::vector<NoteAt> notes, juce::int64 by)
{
    for (auto& n : notes)
        n.sample += by;
    return notes;
}

std::vector<NoteAt> joined (std::vector<NoteAt> a, const std::vector<NoteAt>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

std::string blocksName (int blockSize) { return "Blocks" + std::to_string (blockSize); }

//==============================================================================
struct RateCase
{
    const char* name;
    const char* rate;
    std::vector<NoteAt> firstBeat; // note-ons; every beat starts over
    juce::int64 length;
};

void PrintTo (const RateCase& c, std::ostream* os) { *os << c.name; }

// Rows 0 to 4 on the sixteenths of a five-sixteenth loop (120 ticks), 12 ticks long, reset every
// beat; over 60, 64, 67 with octaves rows 3 and 4 play 72 and 76. A beat holds rate * 96 ticks of
// the pattern, song ticks are pattern ticks / rate.
const RateCase rateCases[] = {
    // 192 ticks a beat: a pass of 120 and the cut one's 120, 144, 168, at song ticks 0, 12, ..., 84;
    // 6 song ticks long.
    { "Double", "2x", { { 0, 60 }, { 3000, 64 }, { 6000, 67 }, { 9000, 72 }, { 12000, 76 }, { 15000, 60 }, { 18000, 64 }, { 21000, 67 } }, 1500 },
    // 64 ticks a beat: 0, 24 and 48 at song ticks 0, 36, 72; 18 song ticks long.
    { "TwoThirds", "2/3x", { { 0, 60 }, { 9000, 64 }, { 18000, 67 } }, 4500 },
    // 144 ticks a beat: a pass of 120 and the cut one's 120, at song ticks 0, 16, ..., 80; 8 long.
    { "ThreeHalves", "3/2x", { { 0, 60 }, { 4000, 64 }, { 8000, 67 }, { 12000, 72 }, { 16000, 76 }, { 20000, 60 } }, 2000 },
};

class RateHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<RateCase, int>>
{
};

TEST_P (RateHostTest, TheRateScalesThePatternWithinEachReset)
{
    const auto& [c, blockSize] = GetParam();
    host->restorePluginState (stateBlock ({ 120, { { 0, 12, 0 }, { 24, 36, 1 }, { 48, 60, 2 }, { 72, 84, 3 }, { 96, 108, 4 } }, {}, { { "loopReset", "1" } } }));

    SongRun run (host->plugin());
    setChoice (*host, "rate", rateNames, c.rate);
    pressChord (run, 0);
    run.until (2 * beat, blockSize);
    run.stopAndRelease (chordKeys);

    const auto ons = joined (c.firstBeat, shifted (c.firstBeat, beat));
    EXPECT_EQ (run.notes (true, 2 * beat), ons);
    EXPECT_EQ (run.notes (false, 2 * beat), shifted (ons, c.length));
    EXPECT_EQ (run.checker.restruck, 0);
    run.checker.expectNothingSounds ("after the transport stopped");
}

INSTANTIATE_TEST_SUITE_P (OneBeatReset, RateHostTest, ::testing::Combine (::testing::ValuesIn (rateCases), ::testing::Values (1, 512, 8192)),
                          [] (const ::testing::TestParamInfo<RateHostTest::ParamType>& info)
                          { return std::string (std::get<0> (info.param).name) + blocksName (std::get<1> (info.param)); });

class RateChangeHostTest : public HostTest, public ::testing::WithParamInterface<int>
{
};

// A four-beat loop over 60, 64, 67: row 4 (76) at tick 0, row 0 (60) from 48 to 144, row 1 (64)
// at 120, row 2 (67) at 192, row 3 (72) at 288, the short ones 24 ticks long. The host moves the
// rate to 2x for the block at beat 1 (song tick 96), which puts the pattern at tick 2 * 96 = 192:
// 64 is skipped, 67 sounds at once, and pattern tick p plays at song tick 96 + (p - 192) / 2.
TEST_P (RateChangeHostTest, ANewRateMovesThePatternAsAJumpDoes)
{
    const auto blockSize = GetParam();
    host->restorePluginState (stateBlock ({ 384, { { 0, 24, 4 }, { 48, 144, 0 }, { 120, 144, 1 }, { 192, 216, 2 }, { 288, 312, 3 } }, {}, {} }));

    SongRun run (host->plugin());
    pressChord (run, 0);
    run.until (beat, blockSize);
    setChoice (*host, "rate", rateNames, "2x");
    run.until (60000, blockSize);
    run.stopAndRelease (chordKeys);

    // 67 at p 192 (song 96), 72 at 288 (144), 76 at 384 (192), 60 at 432 (216).
    EXPECT_EQ (run.notes (true, 60000), (std::vector<NoteAt> { { 0, 76 }, { 12000, 60 }, { beat, 67 }, { 36000, 72 }, { 48000, 76 }, { 54000, 60 } }));
    // 60 keeps the end it was struck with, tick 144 at 1x; 67 ends at p 216 (song 108), 72 at 312
    // (156), 76 at 408 (204).
    EXPECT_EQ (run.notes (false, 60000), (std::vector<NoteAt> { { 6000, 76 }, { 27000, 67 }, { 36000, 60 }, { 39000, 72 }, { 51000, 76 } }));
    EXPECT_EQ (run.checker.restruck, 0);
    run.checker.expectNothingSounds ("after the transport stopped");
}

INSTANTIATE_TEST_SUITE_P (BlocksDividingABeat, RateChangeHostTest, ::testing::Values (1, 480, 8000),
                          [] (const ::testing::TestParamInfo<int>& info) { return blocksName (info.param); });

//==============================================================================
struct RetriggerCase
{
    const char* name;
    const char* retrigger;
    int catchMs;
    std::vector<NoteAt> ons;
    juce::int64 firstOff;
};

void PrintTo (const RetriggerCase& c, std::ostream* os) { *os << c.name; }

// Eight sixteenths on rows 0 to 7 of a two-beat loop, 12 ticks (3000 samples) long: over 60, 64,
// 67 with octaves 60, 64, 67, 72, 76, 79, 84, 88. The chord comes at 55000, 1000 samples after
// the sixteenth at 54000 (song tick 216).
const RetriggerCase retriggerCases[] = {
    // The song's tick 240 is the loop's 48, row 2.
    { "Off", "Off", 0, { { 60000, 67 }, { 66000, 72 }, { 72000, 76 }, { 78000, 79 } }, 63000 },
    { "OnTheKey", "On the key", 0, { { 55000, 60 }, { 61000, 64 }, { 67000, 67 }, { 73000, 72 }, { 79000, 76 } }, 58000 },
    // 30 ms are 1440 samples: the sixteenth at 54000, whose note sounds on the key's sample and
    // ends where it would have, at 57000.
    { "OnTheBeatCaught", "On the beat", 30, { { 55000, 60 }, { 60000, 64 }, { 66000, 67 }, { 72000, 72 }, { 78000, 76 } }, 57000 },
    { "OnTheBeatLate", "On the beat", 0, { { 60000, 60 }, { 66000, 64 }, { 72000, 67 }, { 78000, 72 } }, 63000 },
};

class RetriggerHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<RetriggerCase, int>>
{
};

TEST_P (RetriggerHostTest, TheFirstKeyRestartsThePattern)
{
    const auto& [c, blockSize] = GetParam();
    std::vector<Step> steps;
    for (int i = 0; i < 8; ++i)
        steps.push_back ({ 24 * i, 24 * i + 12, i });
    host->restorePluginState (stateBlock ({ 192, steps, {}, { { "catchMs", juce::String (c.catchMs) } } }));

    SongRun run (host->plugin());
    setChoice (*host, "retrigger", retriggerNames, c.retrigger);
    pressChord (run, 55000);
    run.until (80000, blockSize);
    run.stopAndRelease (chordKeys);

    EXPECT_EQ (run.notes (true, 80000), c.ons);
    const auto offs = run.notes (false, 80000);
    ASSERT_FALSE (offs.empty());
    EXPECT_EQ (offs.front(), (NoteAt { c.firstOff, c.ons.front().note }));
    run.checker.expectNothingSounds ("after the transport stopped");
}

INSTANTIATE_TEST_SUITE_P (ChordAt55000, RetriggerHostTest, ::testing::Combine (::testing::ValuesIn (retriggerCases), ::testing::Values (1, 512, 8192)),
                          [] (const ::testing::TestParamInfo<RetriggerHostTest::ParamType>& info)
                          { return std::string (std::get<0> (info.param).name) + blocksName (std::get<1> (info.param)); });

//==============================================================================
struct CatchCase
{
    const char* name;
    juce::int64 change;
    std::vector<NoteAt> ons;
    std::vector<NoteAt> offs;
};

void PrintTo (const CatchCase& c, std::ostream* os) { *os << c.name; }

// Row 1 on every beat, a sixteenth long, over 60, 64, 67: 64. After beat 2 (48000) the hand
// swaps 64 for 65, so row 1 plays 65; 20 ms of catch are 960 samples.
const CatchCase catchCases[] = {
    { "Caught", 48500, { { 0, 64 }, { 24000, 64 }, { 48000, 64 }, { 48500, 65 }, { 72000, 65 } }, { { 6000, 64 }, { 30000, 64 }, { 48500, 64 }, { 54000, 65 } } },
    { "TooLate", 49000, { { 0, 64 }, { 24000, 64 }, { 48000, 64 }, { 72000, 65 } }, { { 6000, 64 }, { 30000, 64 }, { 54000, 64 } } },
};

class CatchHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<CatchCase, int>>
{
};

TEST_P (CatchHostTest, AChordChangeJustAfterTheBeatStrikesItsNoteAgain)
{
    const auto& [c, blockSize] = GetParam();
    host->restorePluginState (stateBlock ({ 96, { { 0, 24, 1 } }, {}, { { "catchMs", "20" } } }));

    SongRun run (host->plugin());
    pressChord (run, 0);
    run.add (c.change, juce::MidiMessage::noteOff (1, 64));
    run.add (c.change, juce::MidiMessage::noteOn (1, 65, (juce::uint8) 100));
    run.until (74000, blockSize);
    run.stopAndRelease ({ 60, 65, 67 });

    EXPECT_EQ (run.notes (true, 74000), c.ons);
    EXPECT_EQ (run.notes (false, 74000), c.offs);
    run.checker.expectNothingSounds ("after the transport stopped");
}

INSTANTIATE_TEST_SUITE_P (TwentyMs, CatchHostTest, ::testing::Combine (::testing::ValuesIn (catchCases), ::testing::Values (1, 512, 8192)),
                          [] (const ::testing::TestParamInfo<CatchHostTest::ParamType>& info)
                          { return std::string (std::get<0> (info.param).name) + blocksName (std::get<1> (info.param)); });

//==============================================================================
class RowLoopHostTest : public HostTest, public ::testing::WithParamInterface<int>
{
};

// A one-beat loop with row 0 (60) on its beat; row 1 (64) loops every three sixteenths (72
// ticks) with notes at 0 and 48, and one at 84 that lies beyond its loop and never plays. Row 1
// plays at k * 72 and k * 72 + 48 ticks: 0, 48, 72, 120, 144, 192, 216, 264, 288, 336, 360.
TEST_P (RowLoopHostTest, ARowOfThreeSixteenthsAgainstALoopOfFour)
{
    const auto blockSize = GetParam();
    host->restorePluginState (stateBlock ({ 96, { { 0, 12, 0 }, { 0, 12, 1 }, { 48, 60, 1 }, { 84, 90, 1 } }, { { 1, 72 } }, {} }));

    SongRun run (host->plugin());
    pressChord (run, 0, { 60, 64 });
    run.until (4 * beat, blockSize);
    run.stopAndRelease ({ 60, 64 });

    std::vector<juce::int64> row1;
    for (const auto t : { 0, 48, 72, 120, 144, 192, 216, 264, 288, 336, 360 })
        row1.push_back (t * tick);
    auto ends = row1;
    for (auto& e : ends)
        e += 12 * tick;

    const auto ons = run.notes (true, 4 * beat);
    const auto offs = run.notes (false, 4 * beat);
    EXPECT_EQ (samplesOf (ons, 64), row1);
    EXPECT_EQ (samplesOf (offs, 64), ends);
    EXPECT_EQ (samplesOf (ons, 60), (std::vector<juce::int64> { 0, beat, 2 * beat, 3 * beat }));
    EXPECT_EQ (samplesOf (offs, 60), (std::vector<juce::int64> { 3000, beat + 3000, 2 * beat + 3000, 3 * beat + 3000 }));
    run.checker.expectNothingSounds ("after the transport stopped");
}

INSTANTIATE_TEST_SUITE_P (ThreeAgainstFour, RowLoopHostTest, ::testing::Values (1, 512, 8192),
                          [] (const ::testing::TestParamInfo<int>& info) { return blocksName (info.param); });

//==============================================================================
struct SwingChangeCase
{
    const char* name;
    const char* swingBefore;
    float swingAfter; // normalised: 0 is 50 %, 1 is 75 %
    std::vector<NoteAt> ons;
    std::vector<NoteAt> offs;
};

void PrintTo (const SwingChangeCase& c, std::ostream* os) { *os << c.name; }

// The sixteenths; the host moves swing between 50 % and 75 % for the block at 8000 (tick 32). At
// 75 % the second sixteenth of a pair moves from 24 to 36 ticks into it and its end from 36 to
// 36 + 12 / 2 = 42, the first one's end from 12 to 18.
const SwingChangeCase swingChangeCases[] = {
    // The step at 24, due at 36 before the change, is behind at once: it sounds at 8000 with its
    // straight length of 12 ticks.
    { "LeftBehind", "75", 0.0f, { { 0, 60 }, { 8000, 64 }, { 12000, 67 }, { 18000, 72 } }, { { 4500, 60 }, { 11000, 64 }, { 15000, 67 }, { 21000, 72 } } },
    // The step at 24 sounded at 6000 and now lies at 36: it is not struck again, and ends at 36
    // ticks as struck, not at 42. The next pair swings: 48 to 66 and 84 to 90.
    { "MovedAhead", "50", 1.0f, { { 0, 60 }, { 6000, 64 }, { 12000, 67 }, { 21000, 72 } }, { { 3000, 60 }, { 9000, 64 }, { 16500, 67 }, { 22500, 72 } } },
};

class SwingChangeHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<SwingChangeCase, int>>
{
};

TEST_P (SwingChangeHostTest, EveryStepSoundsOnceAPass)
{
    const auto& [c, blockSize] = GetParam();
    host->restorePluginState (stateBlock ({ 96, sixteenths, {}, { { "swing", c.swingBefore } } }));

    SongRun run (host->plugin());
    pressChord (run, 0);
    run.until (8000, blockSize);
    setPercent (*host, "swing", c.swingAfter);
    run.until (beat, blockSize);
    run.stopAndRelease (chordKeys);

    EXPECT_EQ (run.notes (true, beat), c.ons);
    EXPECT_EQ (run.notes (false, beat), c.offs);
    EXPECT_EQ (run.checker.restruck, 0);
    run.checker.expectNothingSounds ("after the transport stopped");
}

INSTANTIATE_TEST_SUITE_P (ChangeAt8000, SwingChangeHostTest, ::testing::Combine (::testing::ValuesIn (swingChangeCases), ::testing::Values (1, 8000)),
                          [] (const ::testing::TestParamInfo<SwingChangeHostTest::ParamType>& info)
                          { return std::string (std::get<0> (info.param).name) + blocksName (std::get<1> (info.param)); });

class SwingResetHostTest : public HostTest, public ::testing::WithParamInterface<int>
{
};

// The sixteenths at 75 % swing, reset every 0.875 beat (84 ticks, 21000 samples): the pair from
// 48 that the reset cuts plays straight, so the step at 72 sounds at 72 instead of being pushed
// to 84, out of the pass. The first pair swings: 0 to 18, 36 to 42.
TEST_P (SwingResetHostTest, TheCutPairPlaysStraight)
{
    const auto blockSize = GetParam();
    host->restorePluginState (stateBlock ({ 96, sixteenths, {}, { { "swing", "75" }, { "loopReset", "0.875" } } }));

    SongRun run (host->plugin());
    pressChord (run, 0);
    run.until (2 * 21000, blockSize);
    run.stopAndRelease (chordKeys);

    const std::vector<NoteAt> ons { { 0, 60 }, { 9000, 64 }, { 12000, 67 }, { 18000, 72 } };
    EXPECT_EQ (run.notes (true, 42000), joined (ons, shifted (ons, 21000)));
    // The step at 72 ends with its pass, at 84.
    const std::vector<NoteAt> offs { { 4500, 60 }, { 10500, 64 }, { 15000, 67 }, { 21000, 72 } };
    EXPECT_EQ (run.notes (false, 42000), joined (offs, { { 25500, 60 }, { 31500, 64 }, { 36000, 67 } }));
    run.checker.expectNothingSounds ("after the transport stopped");
}

INSTANTIATE_TEST_SUITE_P (SevenEighthsOfABeat, SwingResetHostTest, ::testing::Values (1, 512),
                          [] (const ::testing::TestParamInfo<int>& info) { return blocksName (info.param); });

//==============================================================================
struct SilentHostCase
{
    const char* name;
    bool hasPosition;
};

void PrintTo (const SilentHostCase& c, std::ostream* os) { *os << c.name; }

class OwnClockTempoHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<SilentHostCase, int>>
{
};

// Stopped, with the own clock, a host that gives no tempo gets 128 bpm: a beat of 22500 samples,
// a sixteenth of 5625, a tick of 234.375. From the key at 1000 the steps start every 5625 samples
// and end 12 ticks (2812.5 samples) later, on the next whole sample.
TEST_P (OwnClockTempoHostTest, NoTempoPlaysAt128Bpm)
{
    const auto& [c, blockSize] = GetParam();
    host->restorePluginState (stateBlock ({ 96, sixteenths, {}, { { "nonPlayingModeOverride", "PATTERN" } } }));

    SongRun run (host->plugin());
    run.transport.playing = false;
    run.transport.hasBpm = false;
    run.transport.hasPosition = c.hasPosition;
    pressChord (run, 1000);
    run.until (23501, blockSize);

    EXPECT_EQ (run.notes (true, 23501), (std::vector<NoteAt> { { 1000, 60 }, { 6625, 64 }, { 12250, 67 }, { 17875, 72 }, { 23500, 60 } }));
    EXPECT_EQ (run.notes (false, 23501), (std::vector<NoteAt> { { 3813, 60 }, { 9438, 64 }, { 15063, 67 }, { 20688, 72 } }));

    run.stopAndRelease (chordKeys);
    run.checker.expectNothingSounds ("after the keys came up");
}

const SilentHostCase silentHosts[] = { { "PositionWithoutTempo", true }, { "NoPosition", false } };

INSTANTIATE_TEST_SUITE_P (Stopped, OwnClockTempoHostTest, ::testing::Combine (::testing::ValuesIn (silentHosts), ::testing::Values (1, 512)),
                          [] (const ::testing::TestParamInfo<OwnClockTempoHostTest::ParamType>& info)
                          { return std::string (std::get<0> (info.param).name) + blocksName (std::get<1> (info.param)); });

class OwnClockTempoChangeHostTest : public HostTest, public ::testing::WithParamInterface<int>
{
};

// Stopped, with the own clock from the key at 0: the host's tempo goes from 120 to 160 bpm for
// the block at 10000, tick 40. At 160 bpm a tick is 187.5 samples: the step at 48 comes 8 ticks
// later (11500), its end at 60 (13750), the step at 72 at 16000 (ending 18250), the next pass at
// 96 at 20500.
TEST_P (OwnClockTempoChangeHostTest, TheOwnClockGoesOnFromWhereItStood)
{
    const auto blockSize = GetParam();
    host->restorePluginState (stateBlock ({ 96, sixteenths, {}, { { "nonPlayingModeOverride", "PATTERN" } } }));

    SongRun run (host->plugin());
    run.transport.playing = false;
    pressChord (run, 0);
    run.until (10000, blockSize);
    run.transport.bpm = 160.0;
    run.until (20501, blockSize);

    EXPECT_EQ (run.notes (true, 20501), (std::vector<NoteAt> { { 0, 60 }, { 6000, 64 }, { 11500, 67 }, { 16000, 72 }, { 20500, 60 } }));
    EXPECT_EQ (run.notes (false, 20501), (std::vector<NoteAt> { { 3000, 60 }, { 9000, 64 }, { 13750, 67 }, { 18250, 72 } }));

    run.stopAndRelease (chordKeys);
    run.checker.expectNothingSounds ("after the keys came up");
}

INSTANTIATE_TEST_SUITE_P (ChangeAt10000, OwnClockTempoChangeHostTest, ::testing::Values (1, 2000),
                          [] (const ::testing::TestParamInfo<int>& info) { return blocksName (info.param); });

struct KeyStopCase
{
    const char* name;
    bool keyUpFirst; // in the input at that sample
};

void PrintTo (const KeyStopCase& c, std::ostream* os) { *os << c.name; }

class KeyStopHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<KeyStopCase, int>>
{
};

// Stopped, with the own clock, input on channel 1: the pattern's beat-long 60 sounds from the key
// at 0. At 5000 the key comes up, which stops the clock, and a note of channel 2 passes: the stop
// silences 60 first, so the passed note sounds on until its own note-off at 10000.
TEST_P (KeyStopHostTest, TheStopComesBeforeTheInputPassedAtItsSample)
{
    const auto& [c, blockSize] = GetParam();
    host->restorePluginState (stateBlock ({ 96, { { 0, 96, 0 } }, {}, { { "nonPlayingModeOverride", "PATTERN" }, { "inputMidiChannel", "1" } } }));

    SongRun run (host->plugin());
    run.transport.playing = false;
    pressChord (run, 0, { 60 });
    const auto keyUp = juce::MidiMessage::noteOff (1, 60);
    const auto passed = juce::MidiMessage::noteOn (2, 62, (juce::uint8) 90);
    run.add (5000, c.keyUpFirst ? keyUp : passed);
    run.add (5000, c.keyUpFirst ? passed : keyUp);
    run.add (10000, juce::MidiMessage::noteOff (2, 62));
    run.until (12000, blockSize);

    std::vector<std::vector<juce::uint8>> at5000;
    for (const auto& p : run.played)
        if (p.sample == 5000)
            at5000.emplace_back (p.message.getRawData(), p.message.getRawData() + p.message.getRawDataSize());
    EXPECT_EQ (at5000, (std::vector<std::vector<juce::uint8>> { { 0x80, 60, 0 }, { 0x91, 62, 90 } }));

    EXPECT_EQ (run.first ([] (const auto& m) { return m.isNoteOff() && m.getChannel() == 2; }), juce::int64 (10000));
    run.checker.expectNothingSounds ("after the passed note's note-off");
}

const KeyStopCase keyStopCases[] = { { "KeyUpFirst", true }, { "PassedNoteFirst", false } };

INSTANTIATE_TEST_SUITE_P (OwnClock, KeyStopHostTest, ::testing::Combine (::testing::ValuesIn (keyStopCases), ::testing::Values (1, 512)),
                          [] (const ::testing::TestParamInfo<KeyStopHostTest::ParamType>& info)
                          { return std::string (std::get<0> (info.param).name) + blocksName (std::get<1> (info.param)); });

//==============================================================================
// A random figure: a loop of 2 to 16 sixteenths, each note on a row of its own, some long (up to
// three loops), some ratcheted, one row with a loop of its own; catch, reset and swing at random.
Figure randomFigure (std::mt19937& random)
{
    auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };
    static const char* const resets[] { "0", "0.75", "1", "1.5", "3" };

    Figure figure;
    figure.loopEnd = 24 * pick (2, 16);

    std::vector<int> rows (12);
    std::iota (rows.begin(), rows.end(), 0);
    std::shuffle (rows.begin(), rows.end(), random);

    const auto count = pick (3, 10);
    for (int i = 0; i < count; ++i)
    {
        const auto start = pick (0, figure.loopEnd - 1);
        const auto length = pick (0, 3) == 0 ? pick (figure.loopEnd, 3 * figure.loopEnd) : pick (1, 48);
        figure.steps.push_back ({ start, start + length, rows[(size_t) i], pick (0, 3) == 0 ? pick (2, 6) : 1 });
    }

    figure.rowLoops[rows[0]] = pick (12, 2 * figure.loopEnd);
    figure.settings = { { "catchMs", juce::String (pick (0, 60)) }, { "loopReset", resets[pick (0, 4)] }, { "swing", juce::String (pick (50, 75)) } };
    return figure;
}

class RandomFeelHostTest : public HostTest, public ::testing::WithParamInterface<unsigned>
{
};

// The host moves rate and retrigger at random between blocks of random sizes while the hand
// changes chords, at once or after letting go of every key. Rows may then sound the same note
// twice (octaves over chords of other sizes), so strikes of a sounding note are not counted;
// every note must still end, and nothing may sound once the transport stops.
TEST_P (RandomFeelHostTest, AutomationAtRandomLeavesNothingSounding)
{
    std::mt19937 random (GetParam());
    auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };

    host->restorePluginState (stateBlock (randomFigure (random)));
    SongRun run (host->plugin());

    const juce::int64 end = 32 * beat;
    std::vector<int> held;
    for (juce::int64 at = pick (0, 3000); at < end - 12000; at += pick (3000, 40000))
    {
        for (const auto key : held)
            run.add (at, juce::MidiMessage::noteOff (1, key));

        // Sometimes every key comes up for a while, so that the next chord is a first key.
        const auto press = pick (0, 2) == 0 ? at + pick (100, 10000) : at;
        held.clear();
        for (int key = 48 + pick (0, 5); key < 76 && held.size() < 4; key += pick (1, 7))
            held.push_back (key);
        pressChord (run, press, held);
    }

    static const int sizes[] { 0, 1, 7, 64, 333, 512, 4096, 8192 };
    while (run.position < end)
    {
        if (pick (0, 7) == 0)
            setChoice (*host, "rate", rateNames, rateNames[pick (0, rateNames.size() - 1)]);
        if (pick (0, 9) == 0)
            setChoice (*host, "retrigger", retriggerNames, retriggerNames[pick (0, 2)]);

        run.block (sizes[(size_t) pick (0, 7)]);
    }

    EXPECT_GT (run.stopAndExpectSilence (held), 20);
}

INSTANTIATE_TEST_SUITE_P (Seeds, RandomFeelHostTest, ::testing::Range (1u, 9u));
} // namespace
} // namespace kestrova::host
