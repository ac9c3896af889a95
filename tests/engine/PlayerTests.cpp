// The player on its own, with plain values for the transport, the settings and the MIDI: no
// processor, no play head, no parameters.
#include "ProcessorHarness.h"

#include "engine/Player.h"

#include <gtest/gtest.h>

namespace
{
using namespace KestrovaTest;

struct NoteAt
{
    juce::int64 sample = 0;
    int note = 0;
    bool on = false;
    int channel = 1;

    bool operator== (const NoteAt& other) const
    {
        return sample == other.sample && note == other.note && on == other.on && channel == other.channel;
    }
};

std::ostream& operator<< (std::ostream& os, const NoteAt& n)
{
    return os << (n.on ? "on " : "off ") << n.note << " ch" << n.channel << " @" << n.sample;
}

class PlayerBlocks
{
public:
    explicit PlayerBlocks (const Pattern& pattern)
    {
        auto built = pattern.buildEvents();
        player.takeOver (built);
        settings.sampleRate = 48000.0;
        midi.ensureSize (4096);
    }

    // Blocks of the given sizes from the transport's start at beat 0, 120 bpm; the keys go down
    // with the first block. Returns every note message with its sample counted from the start.
    std::vector<NoteAt> play (const std::vector<int>& blockSizes, std::initializer_list<int> keys)
    {
        std::vector<NoteAt> notes;
        juce::int64 sample = 0;
        bool first = true;

        for (const auto size : blockSizes)
        {
            midi.clear();
            if (first)
                for (const auto key : keys)
                    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8)100), 0);
            first = false;

            HostTransport::Position transport;
            transport.isPlaying = true;
            transport.bpm = 120.0;
            transport.ppqPosition = (double)sample / 24000.0;
            lastReport = player.playBlock (transport, settings, {}, midi, size);

            for (const auto m : midi)
            {
                const auto message = m.getMessage();
                if (message.isNoteOnOrOff())
                    notes.push_back ({ sample + m.samplePosition, message.getNoteNumber(), message.isNoteOn(), message.getChannel() });
            }
            sample += size;
        }
        return notes;
    }

    Player player;
    Player::Settings settings;
    Player::Report lastReport;
    juce::MidiBuffer midi;
};

TEST (Player, PlaysOnExactSamplesFromPlainValuesWhateverTheBlocks)
{
    // Ticks of 250 samples: notes at ticks 0, 24 and 49 of a two-beat loop, on rows 0, 1 and 3
    // (row 3 is row 1 an octave up with two keys held).
    const auto pattern = makePattern ({ { 0, 12, 0 }, { 24, 30, 1 }, { 49, 50, 3 } }, 192);
    const std::vector<NoteAt> expected {
        { 0, 60, true },
        { 3000, 60, false },
        { 6000, 64, true },
        { 7500, 64, false },
        { 12250, 76, true },
        { 12500, 76, false },
        { 48000, 60, true },
    };

    for (const auto& sizes : { std::vector<int> (49, 1000), std::vector<int> (383, 128), std::vector<int> { 1, 4095, 7, 20000, 24000, 897 } })
    {
        PlayerBlocks blocks (pattern);
        const auto played = blocks.play (sizes, { 60, 64 });
        ASSERT_GE (played.size(), expected.size());
        EXPECT_EQ (std::vector<NoteAt> (played.begin(), played.begin() + (long)expected.size()), expected);
        EXPECT_EQ (blocks.lastReport.numHeldNotes, 2);
        ASSERT_NE (blocks.lastReport.held, nullptr);
        EXPECT_EQ (blocks.lastReport.held->bits[0], juce::uint64 (1) << 60);
        EXPECT_EQ (blocks.lastReport.held->bits[1], juce::uint64 (1)); // note 64
    }
}

TEST (Player, SettingsArriveAsValuesOfTheBlock)
{
    const auto pattern = makePattern ({ { 0, 24, 1 } }, 96);
    PlayerBlocks blocks (pattern);
    blocks.settings.gate = 50;
    blocks.settings.outputChannel = 5;
    blocks.settings.octaves = false;

    const auto played = blocks.play (std::vector<int> (10, 512), { 60 });

    // One key: row 1 wraps onto it without the octave; half the drawn length; channel 5.
    ASSERT_GE (played.size(), 2u);
    EXPECT_EQ (played[0], (NoteAt { 0, 60, true, 5 }));
    EXPECT_EQ (played[1], (NoteAt { 3000, 60, false, 5 }));

    // The cursor: the first tick at or after the block's end (5120 samples = tick 20.48).
    EXPECT_EQ (blocks.lastReport.cursor, 21);
}
} // namespace
