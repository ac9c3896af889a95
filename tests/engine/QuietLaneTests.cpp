// A loop with nothing due is not walked. Two players take the same random songs, one walking every
// loop in every block: their output must be the same, byte for byte and sample for sample.
#include "ProcessorHarness.h"

#include "engine/Kestrova.h"
#include "engine/Player.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using namespace KestrovaTest;

// Holds the raw bytes, so two messages count as equal only if status, channel, velocity and sample
// all agree.
struct Message
{
    int sample = 0;
    std::vector<juce::uint8> bytes;

    bool operator== (const Message& other) const { return sample == other.sample && bytes == other.bytes; }
};

std::ostream& operator<< (std::ostream& os, const Message& m)
{
    os << "@" << m.sample;
    // Without the cast a juce::uint8 would print as a character. A note-on for key 60 at velocity
    // 100 on channel 1 reads "@0 144 60 100".
    for (const auto b : m.bytes)
        os << " " << (int)b;
    return os;
}

// Keeps the buffer's order, so messages on the same sample must also come out in the same sequence
// from both players.
std::vector<Message> messagesOf (const juce::MidiBuffer& midi)
{
    std::vector<Message> messages;
    for (const auto m : midi)
        messages.push_back ({ m.samplePosition, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });
    return messages;
}
} // namespace

// Both players get the same pattern, settings, transport and input in each block, so a difference
// in output can only come from the skipping. Everything random is drawn from the seed, and a new
// draw put in the middle changes the rest of that song.
TEST (QuietLane, SkippedWalksWouldHavePlayedNothing)
{
    juce::int64 skipped = 0;
    for (unsigned seed = 1; seed <= 100; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 random (seed);
        auto pick = [&random] (int low, int high)
        { return std::uniform_int_distribution<int> (low, high) (random); };

        const int timebase = std::array<int, 4> { 96, 480, 7, 4 }[(size_t)pick (0, 3)];
        auto pattern = makePattern ({}, timebase * pick (1, 4), timebase);
        const auto loop = pattern.loopEnd;
        // The bound is drawn again at each check, which gives 2 to 30 notes and favours small
        // counts.
        for (int i = 0; i < pick (2, 30); ++i)
        {
            PatternNote note;
            note.start = pick (0, (int)loop - 1);
            // The length may be zero, and a note may run past the loop end: with a loop of 96,
            // start 95 and length 96 end at 191.
            note.end = note.start + pick (0, (int)loop);
            note.data.noteNumber = pick (0, 7);
            note.data.ratchet = pick (0, 3) == 0 ? pick (2, 4) : 1;
            note.data.chance = pick (0, 3) == 0 ? 0.5 : 1.0;
            pattern.notes.push_back (note);
        }
        // About a third of the rows loop on their own, at a length from one tick to a beat more
        // than the pattern's loop.
        for (int row = 0; row < 8; ++row)
            if (pick (0, 2) == 0)
                pattern.setRowLoop (row, pick (1, (int)loop + timebase));

        // The walking player is the reference: it differs from the other in this one switch.
        Player skipping, walking;
        walking.setSkipsQuietLanes (false);
        for (auto* player : { &skipping, &walking })
        {
            auto built = pattern.buildEvents();
            player->takeOver (built);
        }

        PlayerSettings settings;
        settings.sampleRate = 48000.0;
        settings.nonPlayingMode = pick (0, 1) == 0 ? NonPlayingMode::PATTERN : NonPlayingMode::SILENCE;
        settings.loopResetBeats = pick (0, 3) == 0 ? 0.25 * pick (1, 12) : 0.0;

        double ppq = 0.0, bpm = 120.0;
        bool playing = true;
        juce::MidiBuffer a, b;
        for (int block = 0; block < 600; ++block)
        {
            SCOPED_TRACE ("block " + std::to_string (block));
            if (pick (0, 40) == 0)
            {
                const auto& rate = Kestrova::rates[(size_t)pick (0, (int)Kestrova::rates.size() - 1)];
                settings.rateNumerator = rate.numerator;
                settings.rateDenominator = rate.denominator;
            }
            if (pick (0, 25) == 0)
                settings.swing = pick (50, 75);
            if (pick (0, 25) == 0)
                settings.gate = pick (10, 200);
            if (pick (0, 60) == 0)
                settings.swingStepsPerBeat = pick (0, 1) == 0 ? 2 : 4;
            if (pick (0, 60) == 0)
                settings.retrigger = static_cast<PlayerSettings::Retrigger> (pick (0, 2));
            if (pick (0, 60) == 0)
                settings.catchMs = pick (0, 40);
            // Lands up to 8 beats in, on an eighth of a beat plus 0 to 7 ninety-sixths, so often
            // off the coarser grid.
            if (pick (0, 50) == 0)
                ppq = pick (0, 64) * 0.125 + pick (0, 7) / 96.0; // a jump
            if (pick (0, 50) == 0)
                bpm = pick (60, 200) + (pick (0, 1) == 0 ? 0.5 : 0.0);
            if (pick (0, 80) == 0)
                playing = !playing;

            const auto size = pick (0, 4) == 0 ? pick (1, 64) : pick (64, 2048);
            a.clear();
            if (pick (0, 8) == 0)
            {
                const auto at = pick (0, size - 1);
                for (int key = 0; key < pick (1, 4); ++key)
                {
                    const auto note = 50 + key * pick (1, 6);
                    a.addEvent (pick (0, 2) != 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8)100) : juce::MidiMessage::noteOff (1, note), at);
                }
            }
            // Copied before either player runs, because playBlock leaves its output in the buffer
            // that brought the input.
            b = a;

            HostTransport::Position transport;
            transport.isPlaying = playing;
            transport.hasBpm = true;
            transport.bpm = bpm;
            transport.ppqPosition = ppq;
            skipping.playBlock (transport, settings, {}, a, size);
            walking.playBlock (transport, settings, {}, b, size);

            // Stops at the first difference, with seed and block in the trace.
            ASSERT_EQ (messagesOf (a), messagesOf (b));
            // Rolls on by the block's length in beats: 2048 samples at 120 bpm add about 0.085.
            // The 48000 has to match settings.sampleRate. While stopped the position stays put, so
            // a restart resumes there unless a jump came between.
            if (playing)
                ppq += size * bpm / (60.0 * 48000.0);
        }

        skipped += skipping.getNumWalksSkipped();
        EXPECT_EQ (walking.getNumWalksSkipped(), 0);
    }

    // Most blocks fall between notes: the check has to have seen walks skipped.
    EXPECT_GT (skipped, 5000);
}
