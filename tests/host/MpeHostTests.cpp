/*
 * Plays a three-key chord through the hosted VST3 with MPE on and checks that each arpeggio note
 * carries its own key's expression. The restored state has to be in place before the first block,
 * which brings all the input. The output is then replayed in order, tracking the latest bend,
 * pressure and slide per channel, and that tracked state is read at each note-on.
 */
#include "HostFixture.h"
#include "MpeExpression.h"

#include <array>
#include <set>

using KestrovaTest::Expression;

namespace kestrova::host
{
namespace
{
// The up preset with MPE on, as a host would restore it from a project.
juce::MemoryBlock mpeState()
{
    const auto preset = juce::parseXML (juce::File (KESTROVA_PRESETS_DIR).getChildFile ("up.kvpreset"));
    // An ASSERT would need a void function, so a failed parse is only recorded here and the null
    // check below keeps the copy from dereferencing it.
    EXPECT_NE (preset, nullptr);

    juce::XmlElement root ("kestrovaPlugin");
    if (preset != nullptr)
        root.addChildElement (new juce::XmlElement (*preset));
    root.setAttribute ("nonPlayingModeOverride", "SILENCE");
    root.setAttribute ("mpe", "1");

    juce::MemoryBlock block;
    {
        // The stream trims the block to the bytes written when it is destroyed, so it must go out
        // of scope before the return.
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (root.toString());
    }
    return block;
}
} // namespace

// JUCE's VST3 carries per-channel bend, pressure and controllers both ways: the keys' expression
// reaches the engine, and each note's comes back with it on a member channel of its own.
TEST_F (HostTest, MpeNotesComeBackOnMemberChannelsWithTheirKeysExpression)
{
    host->restorePluginState (mpeState());

    struct Key
    {
        int note, channel;
        Expression expression;
    };
    // Centre bend is 8192, so these are +1000, -500 and 0; distinct values expose swapped keys.
    const std::array<Key, 3> keys { { { 60, 2, { 9192, 40, 10 } }, { 64, 3, { 7692, 50, 20 } }, { 67, 4, { 8192, 60, 30 } } } };

    juce::MidiBuffer input;
    for (const auto& key : keys)
    {
        // Events at one sample keep their insertion order, so the expression precedes its note-on.
        input.addEvent (juce::MidiMessage::pitchWheel (key.channel, key.expression.bend), 0);
        input.addEvent (juce::MidiMessage::channelPressureChange (key.channel, key.expression.pressure), 0);
        input.addEvent (juce::MidiMessage::controllerEvent (key.channel, 74, key.expression.slide), 0);
        input.addEvent (juce::MidiMessage::noteOn (key.channel, key.note, (juce::uint8)100), 0);
    }

    // One beat: C4, E4, G4 and C5.
    std::vector<MidiEvent> output;
    // 46 blocks of 512 are 23552 samples, just short of the 24000 where a fifth note would start.
    for (int block = 0; block < 46; ++block)
    {
        const auto events = host->processBlock (true, block == 0 ? input : juce::MidiBuffer {});
        output.insert (output.end(), events.begin(), events.end());
    }

    // Seventeen entries let channels 1 to 16 index directly; messages without a channel land in
    // entry 0.
    std::array<Expression, 17> channels {};
    std::vector<std::pair<int, Expression>> strikes;
    std::set<int> channelsUsed;
    for (const auto& e : output)
    {
        const auto m = juce::MidiMessage (e.bytes.data(), (int)e.bytes.size());
        auto& channel = channels[(size_t)juce::jlimit (0, 16, m.getChannel())];
        if (m.isPitchWheel())
            channel.bend = m.getPitchWheelValue();
        else if (m.isChannelPressure())
            channel.pressure = m.getChannelPressureValue();
        else if (m.isControllerOfType (74))
            channel.slide = m.getControllerValue();
        else if (m.isNoteOn())
        {
            // Copies the expression as it stands now, so values sent after the note-on do not
            // count.
            strikes.push_back ({ m.getNoteNumber(), channel });
            channelsUsed.insert (m.getChannel());
            EXPECT_GE (m.getChannel(), 2);
        }
    }

    // 72 is key 60 an octave up, so it expects that key's expression again.
    const std::vector<std::pair<int, Expression>> expected { { 60, keys[0].expression }, { 64, keys[1].expression },
        { 67, keys[2].expression }, { 72, keys[0].expression } };
    EXPECT_EQ (strikes, expected);
    EXPECT_EQ (channelsUsed.size(), 4u);
}
} // namespace kestrova::host
