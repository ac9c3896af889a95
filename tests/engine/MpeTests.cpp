/*
 * Plays small patterns through a ProcessorHarness while keys are held on MIDI channels of their
 * own, and checks on which channel and with which bend, pressure and slide each pattern note comes
 * out. Input is built by the small message helpers, queued or handed to a block, and the output is
 * read back through strikesOf, which replays it as a receiving synth would. Mode and pattern are
 * set before playback, since the checks count notes from its first tick. Other tests compare a
 * block's raw output with an exact list, or carry the settings through a saved state.
 */
#include "MpeExpression.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace KestrovaTest;

namespace
{
// The 14-bit value goes out as two 7-bit bytes, low one first: 9192 becomes 104 and 71, and
// strikesOf joins them again as 104 + 71 * 128. Channels count from 1, values run from 0 to 16383.
MidiEvent bend (int channel, int value, int offset = 0)
{
    return { offset, { (juce::uint8) (0xe0 + channel - 1), (juce::uint8) (value & 0x7f), (juce::uint8) (value >> 7) } };
}

MidiEvent pressure (int channel, int value, int offset = 0)
{
    return { offset, { (juce::uint8) (0xd0 + channel - 1), (juce::uint8)value } };
}

// C4, E4 and G4 on member channels 2, 3 and 4, each with a bend, pressure and slide of its own.
const std::map<int, Expression> keyExpression { { 60, { 9192, 40, 10 } }, { 64, { 7692, 50, 20 } }, { 67, { 8192, 60, 30 } } };
// Needs the same keys as keyExpression: chordOnMemberChannels walks this map and looks each key up
// there with at(), which throws on a missing one.
const std::map<int, int> keyChannel { { 60, 2 }, { 64, 3 }, { 67, 4 } };

// Each channel's expression comes before its note-on, so it is already in place when the key goes
// down.
std::vector<MidiEvent> chordOnMemberChannels()
{
    std::vector<MidiEvent> input;
    for (const auto& [key, channel] : keyChannel)
    {
        const auto& e = keyExpression.at (key);
        input.push_back (bend (channel, e.bend));
        input.push_back (pressure (channel, e.pressure));
        input.push_back (controller (channel, 74, e.slide));
        input.push_back (noteOn (channel, key, 100));
    }
    return input;
}

// A note-on as the instrument sees it: its channel's expression at that moment, and whether
// another note of the figure still sounds there.
struct Strike
{
    juce::int64 tick = 0;
    int channel = 0;
    int note = 0;
    int velocity = 0;
    Expression expression;
    bool channelShared = false;
};

// Starts from blank channels at every call, so expression sent or notes begun before the given
// events are not seen. Pass the stream from its beginning.
std::vector<Strike> strikesOf (const std::vector<TickEvent>& events)
{
    // Channels run from 1 to 16 and index directly; entry 0 stays unused.
    std::array<Expression, 17> channels {};
    std::array<std::set<int>, 17> sounding {};
    std::vector<Strike> strikes;
    for (const auto& [tick, e] : events)
    {
        auto& channel = channels[(size_t)e.channel()];
        if (e.kind() == 0xe0)
            channel.bend = e.bytes[1] | (e.bytes[2] << 7);
        else if (e.kind() == 0xd0)
            channel.pressure = e.bytes[1];
        else if (e.kind() == 0xb0 && e.note() == 74)
            channel.slide = e.velocity();
        else if (e.isNoteOn())
        {
            // The strike copies the expression, so later changes leave it alone. It is recorded
            // before its note joins the sounding set; the other way round, every strike would find
            // its channel shared, with itself.
            strikes.push_back ({ tick, e.channel(), e.note(), e.velocity(), channel, !sounding[(size_t)e.channel()].empty() });
            sounding[(size_t)e.channel()].insert (e.note());
        }
        else if (e.isNoteOff())
            sounding[(size_t)e.channel()].erase (e.note());
    }
    return strikes;
}

struct ExpectedStrike
{
    // The pitch that comes out, which differs from the key once a row reaches beyond the held
    // chord: 72 may carry the expression of key 60.
    int note;
    int key; // whose expression it carries
    int velocity;
};

struct MpeCase
{
    const char* name;
    std::vector<Note> pattern;
    bool scaleRows = false;
    bool pressureToVelocity = false;
    std::vector<ExpectedStrike> strikes; // of the first pass, in order
    int sharedFrom = -1; // from this strike on, every member channel sounds already
};

// One note starts on each tick from 0 to 15 and all end at 90, so none has freed its channel when
// the last begins. Channels 2 to 16 make 15 members, which leaves the sixteenth note, index 15,
// without a free one.
std::vector<Note> sixteenOverlapping()
{
    std::vector<Note> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back ({ i, 90, i });
    return notes;
}

// Three keys per octave: row 4 is 64 + 12 = 76 with key 64's expression, and row 15 is 60 + 60 =
// 120, still a valid MIDI note.
std::vector<ExpectedStrike> sixteenOverlappingStrikes()
{
    const int keys[] = { 60, 64, 67 };
    std::vector<ExpectedStrike> strikes;
    for (int i = 0; i < 16; ++i)
        strikes.push_back ({ keys[i % 3] + 12 * (i / 3), keys[i % 3], 100 });
    return strikes;
}
} // namespace

TEST (Mpe, EachNoteGoesOutOnAMemberChannelOfItsOwnWithItsKeysExpression)
{
    // Keys 60, 64 and 67 are rows 0, 1 and 2. With octave rows, row 3 is 60 + 12 and row -1 is 67
    // - 12. With scale rows, row 3 is 69, one step above 67, and row -1 is 59, one below 60. In
    // the pressure case the second note's own 0.4 must give way to key 64's pressure of 50.
    const std::vector<MpeCase> cases {
        { "chord rows, overlapping", { { 0, 36, 0 }, { 24, 60, 1 }, { 48, 84, 2 } }, false, false,
            { { 60, 60, 100 }, { 64, 64, 100 }, { 67, 67, 100 } } },
        { "octave rows take the key they repeat", { { 0, 24, 3 }, { 24, 48, -1 }, { 48, 72, 5 } }, false, false,
            { { 72, 60, 100 }, { 55, 67, 100 }, { 79, 67, 100 } } },
        { "scale rows take the held note they are walked from", { { 0, 24, 3 }, { 24, 48, -1 }, { 48, 72, 4 } }, true, false,
            { { 69, 67, 100 }, { 59, 60, 100 }, { 71, 67, 100 } } },
        { "pressure sets velocity, whatever the pattern's", { { 0, 24, 0 }, { 24, 48, 1, 0.4 }, { 48, 72, 2 }, { 72, 96, 3 } }, false, true,
            { { 60, 60, 40 }, { 64, 64, 50 }, { 67, 67, 60 }, { 72, 60, 40 } } },
        { "all member channels taken: the oldest note's channel is shared", sixteenOverlapping(), false, false,
            sixteenOverlappingStrikes(), 15 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        h.processor.setMpe (true);
        h.processor.setScaleRows (c.scaleRows);
        h.processor.setPressureToVelocity (c.pressureToVelocity);
        h.setPattern (c.pattern);
        h.pendingInput = chordOnMemberChannels();

        const auto strikes = strikesOf (h.playTicks (0, 96));
        // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ (strikes.size(), c.strikes.size());

        std::map<int, int> channelOfStrike;
        for (size_t i = 0; i < strikes.size(); ++i)
        {
            SCOPED_TRACE (i);
            const auto& s = strikes[i];
            EXPECT_EQ (s.note, c.strikes[i].note);
            EXPECT_EQ (s.velocity, c.strikes[i].velocity);
            EXPECT_EQ (s.expression, keyExpression.at (c.strikes[i].key));
            EXPECT_GE (s.channel, 2);
            EXPECT_LE (s.channel, 16);
            EXPECT_EQ (s.channelShared, c.sharedFrom >= 0 && (int)i >= c.sharedFrom);
            channelOfStrike[(int)i] = s.channel;
        }

        // Sharing, the new note takes the channel of the note that began longest ago.
        if (c.sharedFrom >= 0)
        {
            // The sixteen notes begin on different ticks, so the oldest is strike 0 without a tie.
            EXPECT_EQ (channelOfStrike[c.sharedFrom], channelOfStrike[0]);
        }
    }
}

TEST (Mpe, ExpressionOfAKeyFollowsOnTheChannelOfItsSoundingNoteAtItsSample)
{
    ProcessorHarness h;
    h.processor.setMpe (true);
    // At tick 30 both notes sound, while G, row 2, is held but has no note in the pattern.
    h.setPattern ({ { 0, 48, 0 }, { 24, 72, 1 } });
    h.pendingInput = chordOnMemberChannels();

    auto events = h.playTicks (0, 30);
    const auto strikes = strikesOf (events);
    ASSERT_EQ (strikes.size(), 2u);
    const auto cChannel = strikes[0].channel;
    const auto eChannel = strikes[1].channel;
    ASSERT_NE (cChannel, eChannel);

    // E's key bends and presses harder mid-block; C's key moves its slide; a key not sounding
    // (G) bends too.
    h.playAtTick (30);
    // Input channels name the keys: 3 is E, 2 is C and 4 is G. The output must use the channels
    // the notes were given, which need not be the same numbers.
    const auto out = h.runBlock (ProcessorHarness::samplesPerTick,
        { bend (3, 12000, 17), pressure (3, 99, 18), controller (2, 74, 90, 40), bend (4, 100, 50) });

    // Compared as a whole block: no note starts or ends at tick 30, so anything extra, such as G's
    // bend, fails.
    const std::vector<MidiEvent> expected { bend (eChannel, 12000, 17), pressure (eChannel, 99, 18), controller (cChannel, 74, 90, 40) };
    EXPECT_EQ (out, expected);

    // After C's note has ended, its key's changes go nowhere.
    h.playTicks (31, 60);
    // C's note ended at 48 and E's lasts until 72. C's key is still down, so it is the ended note,
    // not a released key, that silences the slide.
    h.playAtTick (60);
    EXPECT_TRUE (h.runBlock (ProcessorHarness::samplesPerTick, { controller (2, 74, 5, 3) }).empty());
}

TEST (Mpe, AConfigurationMessageSwitchesItOnWithItsZoneAndTheManagerChannelPasses)
{
    ProcessorHarness h;
    h.setPattern ({ { 0, 24, 0 }, { 24, 48, 1 } });
    ASSERT_FALSE (h.processor.getMpe());

    // An upper zone of four members: manager 16, members 12 to 15.
    std::vector<MidiEvent> input;
    for (const auto& m : juce::MPEMessages::setUpperZone (4))
        input.push_back ({ 0, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });
    // Copied before the notes join the input, to serve as the start of the expected passed
    // messages.
    const auto configuration = input;
    input.push_back (controller (16, 7, 90));
    // Key 40 must stay out of the chord: as its lowest key it would become row 0 and take the
    // place of 62, whose pressure of 70 is checked below.
    input.push_back (noteOn (16, 40, 100));
    input.push_back (pressure (13, 70));
    input.push_back (noteOn (13, 62, 100));
    input.push_back (noteOn (14, 65, 100));

    h.playAtTick (0);
    const auto first = h.runBlock (ProcessorHarness::samplesPerTick, input);
    EXPECT_TRUE (h.processor.getMpe());

    // The manager channel's messages, the configuration among them, pass as they came.
    auto passed = configuration;
    passed.push_back (controller (16, 7, 90));
    passed.push_back (noteOn (16, 40, 100));
    // Cut to the shorter length, so that too few messages fail the comparison instead of reading
    // past the end of first.
    const std::vector<MidiEvent> firstPassed (first.begin(), first.begin() + (std::ptrdiff_t)juce::jmin (first.size(), passed.size()));
    EXPECT_EQ (firstPassed, passed);

    // The figure's notes, on the members of the zone.
    std::vector<TickEvent> events;
    // The first block is joined to the later ticks because strikesOf needs the pressure and
    // note-on sent at tick 0. Channel 16 is left out, or key 40 would count as a strike.
    for (const auto& e : first)
        if (e.channel() != 16)
            events.push_back ({ 0, e });
    for (const auto& e : h.playTicks (1, 48))
        events.push_back (e);
    const auto strikes = strikesOf (events);
    ASSERT_EQ (strikes.size(), 2u);
    for (const auto& s : strikes)
    {
        EXPECT_GE (s.channel, 12);
        EXPECT_LE (s.channel, 15);
    }
    EXPECT_EQ (strikes[0].expression.pressure, 70);
    EXPECT_EQ (strikes[1].expression.pressure, 0);

    // Saved only while on.
    EXPECT_TRUE (h.processor.toValueTree().hasProperty (Kestrova::mpeId));
    h.processor.setMpe (false);
    EXPECT_FALSE (h.processor.toValueTree().hasProperty (Kestrova::mpeId));
    EXPECT_FALSE (h.processor.toValueTree().hasProperty (Kestrova::pressureToVelocityId));
}

TEST (Mpe, SettingsRoundTripThroughTheStateAndOffByDefault)
{
    const std::pair<bool, bool> settings[] = { { false, false }, { true, false }, { false, true }, { true, true } };
    for (const auto& [mpe, pressureToVelocity] : settings)
    {
        Kestrova saved;
        saved.setMpe (mpe);
        saved.setPressureToVelocity (pressureToVelocity);
        const auto tree = saved.toValueTree();
        EXPECT_EQ (tree.hasProperty (Kestrova::mpeId), mpe);
        EXPECT_EQ (tree.hasProperty (Kestrova::pressureToVelocityId), pressureToVelocity);

        juce::MemoryBlock block;
        saved.getStateInformation (block);
        Kestrova restored;
        // Starts from the opposite settings. An off setting is saved as a missing property, so
        // restoring has to switch it off actively; a fresh object might pass without doing
        // anything.
        restored.setMpe (!mpe);
        restored.setPressureToVelocity (!pressureToVelocity);
        restored.setStateInformation (block.getData(), (int)block.getSize());
        EXPECT_EQ (restored.getMpe(), mpe);
        EXPECT_EQ (restored.getPressureToVelocity(), pressureToVelocity);
    }
}

TEST (Mpe, WhileStoppedInPassthroughTheKeysPassWithTheirExpression)
{
    ProcessorHarness h;
    h.processor.setMpe (true);
    h.setPattern ({ { 0, 24, 0 } });
    h.stop();

    // The slide arrives after the note-on, yet belongs to the key's expression: the strike below
    // expects its 12.
    const std::vector<MidiEvent> keyWithExpression { bend (5, 9000, 3), pressure (5, 33, 4), noteOn (5, 62, 90, 5), controller (5, 74, 12, 9) };
    EXPECT_EQ (h.runBlock (256, keyWithExpression), keyWithExpression);

    // Once the transport plays, the key is the figure's, and its expression goes out with its notes.
    h.playAtTick (0);
    // These events begin after the passthrough block, so the bend, pressure and slide must be sent
    // again ahead of the figure's note for strikesOf to see them.
    const auto strikes = strikesOf (h.playTicks (0, 1));
    ASSERT_EQ (strikes.size(), 1u);
    EXPECT_EQ (strikes[0].expression, (Expression { 9000, 33, 12 }));
}
