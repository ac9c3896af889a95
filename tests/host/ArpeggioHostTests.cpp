#include "HostFixture.h"

#include <cmath>
#include <set>

namespace kestrova::host
{
namespace
{
constexpr int timebase = 96;
constexpr juce::int64 loopLength = 96;

struct PatternNoteSpec
{
    juce::int64 start;
    juce::int64 end;
    int row; // index into the held keys; wraps, and moves by octaves when "octaves" is on
    double velocity;
};

// One beat: four steps up the held keys (the fourth an octave above the first when "octaves" is
// on), then a note on the loop's very last tick one row below the lowest key.
const std::vector<PatternNoteSpec> patternNotes {
    { 0, 24, 0, 0.8 },
    { 24, 48, 1, 0.5 },
    { 48, 72, 2, 1.0 },
    { 72, 90, 3, 0.6 },
    { 95, 96, -1, 0.9 },
};

struct Key
{
    int note;
    int velocity;
};

// Ascending, as the plug-in sorts the held keys.
const std::vector<Key> heldKeys { { 60, 100 }, { 64, 90 }, { 67, 127 } };

struct ArpeggioCase
{
    bool octaves;
    bool inputVelocity;
    int outputChannel;
};

std::ostream& operator<< (std::ostream& os, const ArpeggioCase& c)
{
    return os << "octaves " << c.octaves << ", input velocity " << c.inputVelocity << ", channel " << c.outputChannel;
}

juce::MemoryBlock pluginStateBlock (const ArpeggioCase& c)
{
    juce::XmlElement root ("kestrovaPlugin");

    auto* pattern = root.createNewChildElement ("pattern");
    pattern->setAttribute ("timebase", timebase);
    pattern->setAttribute ("loopStart", 0);
    pattern->setAttribute ("loopEnd", (int) loopLength);

    auto* notes = pattern->createNewChildElement ("notes");
    for (const auto& spec : patternNotes)
    {
        auto* note = notes->createNewChildElement ("note");
        note->setAttribute ("start", (int) spec.start);
        note->setAttribute ("end", (int) spec.end);

        auto* data = note->createNewChildElement ("noteData");
        data->setAttribute ("noteNumber", spec.row);
        data->setAttribute ("velocity", spec.velocity);
        data->setAttribute ("pan", 0.0);
    }

    root.setAttribute ("loopReset", 0.0);
    root.setAttribute ("octaves", c.octaves ? "1" : "0");
    root.setAttribute ("usingInputVelocity", c.inputVelocity ? "1" : "0");
    root.setAttribute ("outputMidiChannel", c.outputChannel);
    root.setAttribute ("inputMidiChannel", 0);
    // The stopped transport at the end must only stop notes, whatever the user's global mode.
    root.setAttribute ("nonPlayingModeOverride", "SILENCE");

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (root.toString()); // the text and one zero byte
    }
    return block;
}

int floorMod (juce::int64 value, juce::int64 divisor)
{
    return static_cast<int> (((value % divisor) + divisor) % divisor);
}

int outputNote (const ArpeggioCase& c, int row)
{
    const auto numKeys = static_cast<int> (heldKeys.size());
    const auto position = floorMod (row, numKeys);
    const auto octave = (row - position) / numKeys;
    return heldKeys[(size_t) position].note + (c.octaves ? 12 * octave : 0);
}

int outputVelocity (const ArpeggioCase& c, int row, double patternVelocity)
{
    const auto& key = heldKeys[(size_t) floorMod (row, (int) heldKeys.size())];
    const auto v = c.inputVelocity ? key.velocity / 127.0 * patternVelocity * 1.25 : patternVelocity;
    // Nearest integer with ties to even, then clamped.
    return juce::jlimit (0, 127, static_cast<int> (std::nearbyint (static_cast<float> (v) * 127.0f)));
}

juce::MidiMessage noteOn (const ArpeggioCase& c, const PatternNoteSpec& spec)
{
    return juce::MidiMessage::noteOn (c.outputChannel, outputNote (c, spec.row),
                                      (juce::uint8) outputVelocity (c, spec.row, spec.velocity));
}

juce::MidiMessage noteOff (int channel, int note)
{
    return juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0);
}

// What the host must receive, tick by tick: at 120 bpm and 48 kHz a tick lasts exactly 250
// samples, and the transport rolls from sample 0, so tick t sounds at sample 250 t of the run,
// whichever block that falls in. At a tick, the entries ending there (all of them at the loop
// start) stop before the entries starting there sound. The block after the last one stops the
// transport.
std::vector<MidiEvent> expectedOutput (const ArpeggioCase& c, int playingBlocks)
{
    const auto samplesPerTick = 60.0 / (timebase * HostedKestrova::bpm) * HostedKestrova::sampleRate;
    const auto totalSamples = static_cast<juce::int64> (playingBlocks) * HostedKestrova::blockSize;

    std::vector<MidiEvent> expected;
    std::vector<int> sounding (patternNotes.size(), -1);

    for (juce::int64 tick = 0; static_cast<double> (tick) * samplesPerTick < static_cast<double> (totalSamples); ++tick)
    {
        const auto sample = static_cast<juce::int64> (std::ceil (static_cast<double> (tick) * samplesPerTick));
        const auto block = static_cast<int> (sample / HostedKestrova::blockSize);
        const auto offset = static_cast<int> (sample % HostedKestrova::blockSize);
        const auto position = tick % loopLength;

        for (size_t i = 0; i < patternNotes.size(); ++i)
        {
            if (sounding[i] >= 0 && (position == 0 || patternNotes[i].end % loopLength == position))
            {
                expected.push_back (makeEvent (block, offset, noteOff (c.outputChannel, sounding[i])));
                sounding[i] = -1;
            }
        }

        for (size_t i = 0; i < patternNotes.size(); ++i)
        {
            if (patternNotes[i].start == position)
            {
                expected.push_back (makeEvent (block, offset, noteOn (c, patternNotes[i])));
                sounding[i] = outputNote (c, patternNotes[i].row);
            }
        }
    }

    std::set<int> stillSounding;
    for (const auto note : sounding)
        if (note >= 0)
            stillSounding.insert (note);

    for (const auto note : stillSounding)
        expected.push_back (makeEvent (playingBlocks, 0, noteOff (c.outputChannel, note)));

    return expected;
}

// Holds the keys from the first block on with the transport playing from ppq 0, then stops it.
std::vector<MidiEvent> playArpeggio (HostedKestrova& host, int playingBlocks)
{
    juce::MidiBuffer keys;
    for (const auto& key : heldKeys)
        keys.addEvent (juce::MidiMessage::noteOn (1, key.note, (juce::uint8) key.velocity), 0);

    std::vector<MidiEvent> output;
    for (int block = 0; block <= playingBlocks; ++block)
    {
        const auto blockOutput = host.processBlock (block < playingBlocks, block == 0 ? keys : juce::MidiBuffer {});
        output.insert (output.end(), blockOutput.begin(), blockOutput.end());
    }
    return output;
}

std::vector<MidiEvent> eventsOfBlock (const std::vector<MidiEvent>& events, int block)
{
    std::vector<MidiEvent> result;
    for (const auto& event : events)
        if (event.block == block)
            result.push_back (event);
    return result;
}

void expectParameters (HostedKestrova& host, const ArpeggioCase& c)
{
    auto* octaves = host.findParameter (vst3ParameterId ("octaves"));
    auto* inputVelocity = host.findParameter (vst3ParameterId ("usingInputVelocity"));
    ASSERT_NE (octaves, nullptr);
    ASSERT_NE (inputVelocity, nullptr);
    EXPECT_EQ (octaves->getValue(), c.octaves ? 1.0f : 0.0f);
    EXPECT_EQ (inputVelocity->getValue(), c.inputVelocity ? 1.0f : 0.0f);
}

// A little over two passes of the one-beat loop (46.875 blocks per beat).
constexpr int playingBlocks = 100;

class ArpeggioHostTest : public HostTest,
                         public ::testing::WithParamInterface<ArpeggioCase>
{
};

TEST_P (ArpeggioHostTest, PlaysTheRestoredPatternOverHeldKeysAndSurvivesSaveAndRestore)
{
    const auto& c = GetParam();

    host->restorePluginState (pluginStateBlock (c));
    expectParameters (*host, c);

    const auto output = playArpeggio (*host, playingBlocks);

    // Worked by hand: the first block sounds row 0 at once.
    ASSERT_FALSE (output.empty());
    EXPECT_EQ (output.front(), makeEvent (0, 0, noteOn (c, patternNotes[0])));

    // Tick 24 is sample 6000: block 11 (samples 5632 to 6143), 368 samples in.
    EXPECT_EQ (eventsOfBlock (output, 11),
               (std::vector<MidiEvent> { makeEvent (11, 368, noteOff (c.outputChannel, outputNote (c, 0))),
                                         makeEvent (11, 368, noteOn (c, patternNotes[1])) }));

    // Block 46 (samples 23552 to 24063) holds the loop's last tick (23750) and the next pass's
    // start (24000): the last tick's note plays and stops again at the loop start, where row 0
    // sounds anew.
    EXPECT_EQ (eventsOfBlock (output, 46),
               (std::vector<MidiEvent> { makeEvent (46, 198, noteOn (c, patternNotes[4])),
                                         makeEvent (46, 448, noteOff (c.outputChannel, outputNote (c, -1))),
                                         makeEvent (46, 448, noteOn (c, patternNotes[0])) }));

    EXPECT_EQ (output, expectedOutput (c, playingBlocks));

    // What the host saved restores into a new instance that plays the same for the same input.
    juce::MemoryBlock hostState;
    host->plugin().getStateInformation (hostState);
    ASSERT_GT (hostState.getSize(), 0u);

    HostedKestrova restored;
    ASSERT_TRUE (restored.isLoaded());
    restored.plugin().setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
    expectParameters (restored, c);

    EXPECT_EQ (playArpeggio (restored, playingBlocks), output);
}

INSTANTIATE_TEST_SUITE_P (States, ArpeggioHostTest,
                          ::testing::Values (ArpeggioCase { true, true, 3 },
                                             ArpeggioCase { false, false, 16 }),
                          [] (const ::testing::TestParamInfo<ArpeggioCase>& info)
                          {
                              const auto& c = info.param;
                              return std::string (c.octaves ? "Octaves" : "NoOctaves")
                                     + (c.inputVelocity ? "InputVelocity" : "PatternVelocity")
                                     + "Channel" + std::to_string (c.outputChannel);
                          });

using StateHostTest = HostTest;

TEST_F (StateHostTest, NewInstanceStateRestoresToNoArpeggio)
{
    // A new instance's pattern has no notes: its saved state, restored over an arpeggio, plays
    // nothing and only passes other MIDI on.
    juce::MemoryBlock newInstanceState;
    host->plugin().getStateInformation (newInstanceState);

    HostedKestrova other;
    ASSERT_TRUE (other.isLoaded());
    other.restorePluginState (pluginStateBlock ({ true, true, 1 }));
    other.plugin().setStateInformation (newInstanceState.getData(), static_cast<int> (newInstanceState.getSize()));

    EXPECT_EQ (playArpeggio (other, playingBlocks), std::vector<MidiEvent> {});
}
} // namespace
} // namespace kestrova::host
