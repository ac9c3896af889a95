/*
 * Renders a chord whose three keys each have their own member channel and expression, then checks
 * the channel of the arpeggiated notes and, with MPE on, the expression each is struck with. One
 * table of keys builds the input and also gives the expected values. In between, a small listener
 * replays the output file and tracks bend, pressure and slide per channel.
 */
#include "MpeExpression.h"
#include "RenderTestHelpers.h"

#include <array>
#include <set>

using namespace RenderTestHelpers;
using KestrovaTest::Expression;

namespace
{
constexpr int tpq = 480;

// C4, E4 and G4 on member channels 2 to 4 for three beats, each with its own bend, pressure and
// slide, and a bend of E at beat 1.375.
struct Key
{
    int note, channel;
    Expression expression;
};
// Pitch wheel values have 14 bits and rest at 8192, so C bends up to 9192, E down to 7692 and G
// not at all. No two keys share a value, which exposes a mix-up.
const std::array<Key, 3> keys { { { 60, 2, { 8192 + 1000, 40, 10 } }, { 64, 3, { 8192 - 500, 50, 20 } }, { 67, 4, { 8192, 60, 30 } } } };
constexpr juce::int64 eBendTick = tpq + tpq * 3 / 8;
constexpr int eBend = 12000;

juce::MidiFile expressiveChordFile()
{
    juce::MidiMessageSequence tempoTrack;
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
    tempoTrack.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4));

    juce::MidiMessageSequence track;
    for (const auto& key : keys)
    {
        // Events at equal times keep the order they were added in, so a channel has its expression
        // before its note-on.
        track.addEvent (juce::MidiMessage::pitchWheel (key.channel, key.expression.bend), 0.0);
        track.addEvent (juce::MidiMessage::channelPressureChange (key.channel, key.expression.pressure), 0.0);
        track.addEvent (juce::MidiMessage::controllerEvent (key.channel, 74, key.expression.slide), 0.0);
        track.addEvent (juce::MidiMessage::noteOn (key.channel, key.note, (juce::uint8)100), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (key.channel, key.note), 3.0 * tpq);
    }
    track.addEvent (juce::MidiMessage::pitchWheel (keys[1].channel, eBend), (double)eBendTick);
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (tpq);
    file.addTrack (tempoTrack);
    file.addTrack (track);
    return file;
}

// A note-on as the instrument hears it: its channel's expression then, and whether another note
// still sounded on the channel.
struct Strike
{
    juce::int64 tick;
    int channel, note, velocity;
    Expression expression;
    bool shared;
};

struct Heard
{
    std::vector<Strike> strikes;
    std::vector<std::pair<juce::int64, juce::MidiMessage>> bends;
};

Heard hear (const juce::MidiFile& file)
{
    juce::MidiMessageSequence all;
    for (int track = 0; track < file.getNumTracks(); ++track)
        all.addSequence (*file.getTrack (track), 0.0);

    // MIDI channels run from 1 to 16; with 17 entries the channel number is the index and entry 0
    // stays idle.
    std::array<Expression, 17> channels {};
    std::array<std::set<int>, 17> sounding {};
    Heard heard;
    for (const auto* holder : all)
    {
        const auto& m = holder->message;
        const auto tick = (juce::int64)m.getTimeStamp();
        if (m.getChannel() == 0)
            continue;

        auto& channel = channels[(size_t)m.getChannel()];
        if (m.isPitchWheel())
        {
            channel.bend = m.getPitchWheelValue();
            heard.bends.push_back ({ tick, m });
        }
        else if (m.isChannelPressure())
            channel.pressure = m.getChannelPressureValue();
        else if (m.isControllerOfType (74))
            channel.slide = m.getControllerValue();
        else if (m.isNoteOn())
        {
            // The note joins the set only after its strike is recorded, so it does not count
            // itself. Striking a pitch that still sounds on the channel does count as shared.
            heard.strikes.push_back ({ tick, m.getChannel(), m.getNoteNumber(), m.getVelocity(), channel, !sounding[(size_t)m.getChannel()].empty() });
            sounding[(size_t)m.getChannel()].insert (m.getNoteNumber());
        }
        else if (m.isNoteOff())
            sounding[(size_t)m.getChannel()].erase (m.getNoteNumber());
    }
    return heard;
}

// Matches by pitch class, so C5 (72 % 12 = 0) finds the key C4. The result must stay a reference
// into keys, because the test compares addresses to recognise E.
const Key& keyOf (int note)
{
    for (const auto& key : keys)
        if (note % 12 == key.note % 12)
            return key;
    return keys[0];
}

class MpeRenderTest : public TempFolderTest
{
};
} // namespace

TEST_F (MpeRenderTest, UpPresetOverAnExpressiveChordCarriesEachKeysExpressionOnChannelsOfTheirOwn)
{
    writeMidi (expressiveChordFile(), folder.getChildFile ("in.mid"));

    struct Case
    {
        const char* name;
        juce::StringArray options;
        bool mpe;
        std::array<int, 4> velocities; // of the figure's four steps, drawn at 0.9, 0.75, 0.75, 0.75
    };
    // Keys struck at velocity 100 give 100 * 0.9 * 1.25 = 112.5, heard as 112, and 100 * 0.75 *
    // 1.25 = 93.75, heard as 94.
    const Case cases[] = {
        { "MPE on", { "--mpe", "on" }, true, { 112, 94, 94, 94 } },
        // The pressures 40, 50, 60 are the velocities, though the figure is drawn at 0.9 and 0.75.
        { "MPE on, pressure sets velocity", { "--mpe", "on", "--pressure-velocity", "on" }, true, { 40, 50, 60, 40 } },
        { "MPE off: one channel, the bends passing as they came", { "--mpe", "off" }, false, { 112, 94, 94, 94 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto preset = juce::File (KESTROVA_PRESETS_DIR).getChildFile ("up.kvpreset");
        // A gate of 150 % stretches notes by half. One longer than 16 pattern ticks then reaches
        // into the next sixteenth, which gives the check for shared channels overlaps to find.
        juce::StringArray arguments { "--preset", preset.getFullPathName(), "--in", "in.mid", "--out", "out.mid", "--gate", "150" };
        arguments.addArray (c.options);
        const auto run = runTool (arguments);
        ASSERT_EQ (run.status, 0) << run.err;

        const auto heard = hear (readMidi (folder.getChildFile ("out.mid")));

        // Sixteenths of C4 E4 G4 C5 for three beats.
        ASSERT_EQ (heard.strikes.size(), 12u);
        const int figure[] = { 60, 64, 67, 72 };
        for (size_t i = 0; i < heard.strikes.size(); ++i)
        {
            SCOPED_TRACE (i);
            const auto& s = heard.strikes[i];
            const auto& key = keyOf (s.note);
            EXPECT_EQ (s.tick, (juce::int64)i * tpq / 4);
            EXPECT_EQ (s.note, figure[i % 4]);
            EXPECT_EQ (s.velocity, c.velocities[i % 4]);

            if (!c.mpe)
            {
                EXPECT_EQ (s.channel, 1);
                continue;
            }

            EXPECT_GE (s.channel, 2);
            EXPECT_FALSE (s.shared);
            auto expected = key.expression;
            // E is struck at ticks 120, 600 and 1080 and the bend comes at 660, so only the last
            // strike expects 12000 from its start; the other two expect 7692.
            if (&key == &keys[1] && s.tick > eBendTick)
                expected.bend = eBend;
            EXPECT_EQ (s.expression, expected);
        }

        // The E that sounds at beat 1.375 (struck at 1.25) bends at once on its channel; nothing
        // else bends then.
        std::vector<std::pair<juce::int64, int>> bendsThen, expectedThen;
        for (const auto& [tick, m] : heard.bends)
            if (tick == eBendTick)
                bendsThen.push_back ({ m.getChannel(), m.getPitchWheelValue() });

        const auto& eThen = heard.strikes[5];
        ASSERT_EQ (eThen.note, 64);
        // With MPE off the bend stays on its input channel, 3. Comparing whole lists also fails on
        // a second bend at that tick.
        expectedThen.push_back ({ c.mpe ? eThen.channel : keys[1].channel, eBend });
        EXPECT_EQ (bendsThen, expectedThen);
    }
}
