/*
 * Renders one MIDI input in two ways and expects the same music: with the command-line tool in a
 * child process, and with the plug-in in a hosted instance fed block by block. Each path ends in a
 * sorted list of events at file ticks, which makes the two comparable. A case describes its
 * settings twice, as options for the tool and as values for the plug-in's state, and the two must
 * agree or the test compares different things. Notes must match in tick and bytes, while other
 * events may lie up to a block apart.
 */
#include "HostFixture.h"

#include <algorithm>
#include <cmath>

namespace kestrova::host
{
namespace
{
constexpr int ticksPerQuarterNote = 480;

// At 120 bpm and 48 kHz a tick of 480 per quarter note lasts exactly 50 samples.
constexpr int samplesPerFileTick = 50;

// A MIDI event at a file tick, as raw bytes.
struct TickEvent
{
    juce::int64 tick = 0;
    std::vector<juce::uint8> bytes;

    // Events on one tick are ordered by their bytes, so both sides list them alike whatever order
    // they were emitted in. A note-off (0x8n) then comes before a note-on (0x9n) on the same tick.
    bool operator<(const TickEvent& other) const { return std::tie (tick, bytes) < std::tie (other.tick, other.bytes); }
    bool operator== (const TickEvent& other) const { return tick == other.tick && bytes == other.bytes; }
};

// GoogleTest prints events through this when lists differ, for example "{tick 480, 90 3c 46}".
std::ostream& operator<< (std::ostream& os, const TickEvent& event)
{
    os << "{tick " << event.tick << ",";
    for (const auto byte : event.bytes)
        os << ' ' << juce::String::toHexString (static_cast<int> (byte)).paddedLeft ('0', 2);
    return os << '}';
}

TickEvent tickEvent (juce::int64 tick, const juce::MidiMessage& message)
{
    // The pointer leads into the message's own storage, so the bytes are copied out.
    const auto* data = message.getRawData();
    return { tick, std::vector<juce::uint8> (data, data + message.getRawDataSize()) };
}

// Chord changes off the block grid, a held chord on channel 2, and controllers to pass through.
juce::MidiFile makeInput()
{
    juce::MidiMessageSequence track;
    const std::vector<std::vector<int>> chords { { 48, 60, 64, 67 }, { 45, 60, 64, 69 }, { 41, 60, 65, 69 }, { 43, 59, 62, 67 } };
    for (size_t i = 0; i < chords.size(); ++i)
    {
        // Each chord starts 7 ticks later against the beat than the one before: ticks 0, 1927,
        // 3854 and 5781. Tick 1927 is sample 96350, which is 94 samples into its block of 512. A
        // chord ends 1907 ticks after its start, leaving 20 ticks without keys on channel 1.
        const auto start = static_cast<double> (i) * 4 * ticksPerQuarterNote + 7 * static_cast<double> (i);
        for (const auto note : chords[i])
        {
            // Velocities 70, 80, 90 and 100 tell the chords apart, so a wrong use of input
            // velocity shows in the note bytes.
            track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (70 + 10 * i)), start);
            track.addEvent (juce::MidiMessage::noteOff (1, note), start + 4 * ticksPerQuarterNote - 13);
        }
        track.addEvent (juce::MidiMessage::controllerEvent (1, 1, static_cast<int> (20 * i)), start + 333);
    }

    // Held from tick 1000 to 5000, across the chord changes on channel 1, so the choice of input
    // channel affects which keys count.
    for (const auto note : { 36, 43 })
    {
        track.addEvent (juce::MidiMessage::noteOn (2, note, (juce::uint8)110), 1000.0);
        track.addEvent (juce::MidiMessage::noteOff (2, note), 5000.0);
    }

    track.updateMatchedPairs();

    juce::MidiMessageSequence tempo;
    // 500000 microseconds a quarter note is 120 bpm, the tempo the fixed 50 samples per tick
    // depend on.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (tempo);
    file.addTrack (track);
    return file;
}

// The options reach only the tool, and the fields from octaves to loopReset reach only the
// plug-in's state, so a setting changed in one must be changed in the other. The preset, the slots
// and the program changes serve both sides.
struct RenderCase
{
    const char* preset;
    juce::StringArray options;
    // The same settings in the plug-in's state block.
    bool octaves = true;
    bool inputVelocity = true;
    // 0 goes with cases that pass no input channel option to the tool. These defaults have to
    // describe the tool's behaviour without options, since the first case gives it none.
    int inputChannel = 0;
    int outputChannel = 1;
    double loopReset = 0.0;
    // Presets of slots B to H, by slot letter, and the program changes (tick, program) added to the
    // input; when there are any, they select slots on the next beat.
    std::vector<std::pair<juce::String, const char*>> slots {};
    std::vector<std::pair<double, int>> programChanges {};
};

juce::MidiFile inputFor (const RenderCase& c)
{
    auto input = makeInput();
    juce::MidiMessageSequence programs;
    // Programs count from 0, so program 1 selects slot B. They go into a track of their own, which
    // stays empty for cases without any.
    for (const auto& [tick, program] : c.programChanges)
        programs.addEvent (juce::MidiMessage::programChange (1, program), tick);
    input.addTrack (programs);
    return input;
}

bool isNote (const TickEvent& e)
{
    // The mask drops the channel and the bit that separates note-on from note-off: 0x80 and 0x93
    // both give 0x80, while a controller's 0xb0 gives 0xa0. The event must hold at least its
    // status byte.
    return (e.bytes[0] & 0xe0) == 0x80;
}

std::vector<TickEvent> notesOf (const std::vector<TickEvent>& events)
{
    std::vector<TickEvent> notes;
    std::copy_if (events.begin(), events.end(), std::back_inserter (notes), isNote);
    return notes;
}

std::vector<TickEvent> othersOf (const std::vector<TickEvent>& events)
{
    std::vector<TickEvent> others;
    std::copy_if (events.begin(), events.end(), std::back_inserter (others), [] (const TickEvent& e)
        { return ! isNote (e); });
    return others;
}

// Builds the plug-in's state as XML text, with the case's preset as the pattern without a slot
// letter, which is slot A.
juce::MemoryBlock stateFor (const RenderCase& c)
{
    const auto preset = juce::parseXML (juce::File (KESTROVA_PRESETS_DIR).getChildFile (c.preset));
    // GoogleTest's fatal assertions need a void function, so this one only records the failure and
    // the null check below keeps the function going.
    EXPECT_NE (preset, nullptr) << c.preset;

    juce::XmlElement root ("kestrovaPlugin");
    if (preset != nullptr)
        root.addChildElement (new juce::XmlElement (*preset));

    root.setAttribute ("loopReset", c.loopReset);
    root.setAttribute ("octaves", c.octaves ? "1" : "0");
    root.setAttribute ("usingInputVelocity", c.inputVelocity ? "1" : "0");
    root.setAttribute ("outputMidiChannel", c.outputChannel);
    root.setAttribute ("inputMidiChannel", c.inputChannel);
    root.setAttribute ("nonPlayingModeOverride", "SILENCE");

    for (const auto& [slot, presetName] : c.slots)
        if (auto slotPreset = juce::parseXML (juce::File (KESTROVA_PRESETS_DIR).getChildFile (presetName)))
        {
            slotPreset->setAttribute ("slot", slot);
            // The root element takes ownership of its children, hence the release.
            root.addChildElement (slotPreset.release());
        }

    // Has to say the same as the "--program-change select --switch-at beat" options given to the
    // tool.
    if (! c.programChanges.empty())
    {
        root.setAttribute ("programChange", "Selects pattern");
        root.setAttribute ("switchAt", "Next beat");
    }

    juce::MemoryBlock block;
    {
        // The stream trims the block to the bytes written when it is destroyed, so it must go out
        // of scope before the block is returned.
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (root.toString());
    }
    return block;
}

juce::int64 loopLengthInFileTicks (const char* presetName)
{
    const auto preset = juce::parseXML (juce::File (KESTROVA_PRESETS_DIR).getChildFile (presetName));
    const auto loop = preset->getIntAttribute ("loopEnd") - preset->getIntAttribute ("loopStart");
    // Multiplies before the integer division so that no fraction is lost early: a loop of 96 ticks
    // at timebase 96 gives 96 * 480 / 96 = 480 file ticks.
    return loop * ticksPerQuarterNote / preset->getIntAttribute ("timebase");
}

// The host's side, written out on its own: the file's events at their samples, the transport
// at 120 bpm from 0 in blocks of 512 until the last event plus one loop, then one stopped block.
std::vector<TickEvent> playThroughVst3 (const juce::MidiFile& input, const RenderCase& c)
{
    HostedKestrova host;
    EXPECT_TRUE (host.isLoaded());
    if (! host.isLoaded())
        return {};

    host.restorePluginState (stateFor (c));

    std::vector<std::pair<juce::int64, juce::MidiMessage>> events;
    double lastTick = 0.0;
    for (int track = 0; track < input.getNumTracks(); ++track)
        for (const auto* holder : *input.getTrack (track))
        {
            lastTick = std::max (lastTick, holder->message.getTimeStamp());
            if (! holder->message.isMetaEvent())
                events.emplace_back (static_cast<juce::int64> (holder->message.getTimeStamp()) * samplesPerFileTick, holder->message);
        }

    // A stable sort keeps events on the same sample in track order, so a chord's notes stay in the
    // order of the file.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b)
        { return a.first < b.first; });

    const auto endSample = (static_cast<juce::int64> (lastTick) + loopLengthInFileTicks (c.preset)) * samplesPerFileTick;
    // Rounds up to whole blocks. With the last event at tick 7688 and a loop of 480 ticks, the end
    // is sample 408400, which takes 798 blocks.
    const auto playingBlocks = static_cast<int> ((endSample + HostedKestrova::blockSize - 1) / HostedKestrova::blockSize);

    std::vector<TickEvent> output;
    size_t next = 0;
    // The bound is inclusive: the extra last block runs with the transport stopped, and what the
    // plug-in sends on stopping joins the output.
    for (int block = 0; block <= playingBlocks; ++block)
    {
        const auto blockStart = static_cast<juce::int64> (block) * HostedKestrova::blockSize;
        juce::MidiBuffer midi;
        // The index carries over from block to block, so each event is handed over once, at its
        // offset within the block: sample 96350 goes into block 188 at offset 94.
        for (; next < events.size() && events[next].first < blockStart + HostedKestrova::blockSize; ++next)
            midi.addEvent (events[next].second, static_cast<int> (events[next].first - blockStart));

        for (const auto& event : host.processBlock (block < playingBlocks, midi))
        {
            const auto sample = blockStart + event.sample;
            // Rounds to the nearest tick, so a sample less than 25 away from a tick's own still
            // counts as that tick.
            const auto tick = static_cast<juce::int64> (std::llround (static_cast<double> (sample) / samplesPerFileTick));
            output.push_back ({ tick, event.bytes });
        }
    }

    std::sort (output.begin(), output.end());
    return output;
}

std::vector<TickEvent> renderWithTool (const juce::File& folder, const juce::MidiFile& input, const RenderCase& c)
{
    const auto in = folder.getChildFile ("in.mid");
    const auto out = folder.getChildFile ("out.mid");
    // The file names are reused by all cases, so an old result is removed first; otherwise a
    // failed run could be judged by the previous case's output.
    out.deleteFile();
    {
        // JUCE's file stream appends to an existing file, so the old input must go first. The
        // scope closes the stream, which puts the whole file on disk before the tool reads it.
        in.deleteFile();
        juce::FileOutputStream stream (in);
        EXPECT_TRUE (input.writeTo (stream, 1));
    }

    juce::StringArray command { KESTROVA_RENDER_EXECUTABLE, "--preset",
        juce::File (KESTROVA_PRESETS_DIR).getChildFile (c.preset).getFullPathName(),
        "--in", in.getFullPathName(), "--out", out.getFullPathName() };
    command.addArray (c.options);
    for (const auto& [slot, presetName] : c.slots)
        command.addArray ({ "--slot", slot + "=" + juce::File (KESTROVA_PRESETS_DIR).getChildFile (presetName).getFullPathName() });
    if (! c.programChanges.empty())
        command.addArray ({ "--program-change", "select", "--switch-at", "beat" });

    juce::ChildProcess tool;
    EXPECT_TRUE (tool.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
    // Reading runs until the tool closes its output and must come before the wait, or a full pipe
    // could block the tool. The timeout of 60000 ms therefore starts only after that.
    const auto messages = tool.readAllProcessOutput();
    EXPECT_TRUE (tool.waitForProcessToFinish (60000));
    EXPECT_EQ (tool.getExitCode(), 0u) << messages;

    juce::MidiFile rendered;
    juce::FileInputStream stream (out);
    // The false argument keeps JUCE from adding missing note-offs, so a note the tool left hanging
    // shows up as a difference.
    EXPECT_TRUE (stream.openedOk() && rendered.readFrom (stream, false)) << messages;
    // Equal resolution is what allows the rendered ticks to be compared directly with those
    // computed from samples.
    EXPECT_EQ (rendered.getTimeFormat(), ticksPerQuarterNote);

    std::vector<TickEvent> events;
    for (int track = 0; track < rendered.getNumTracks(); ++track)
        for (const auto* holder : *rendered.getTrack (track))
            if (! holder->message.isMetaEvent())
                events.push_back (tickEvent (static_cast<juce::int64> (holder->message.getTimeStamp()), holder->message));

    std::sort (events.begin(), events.end());
    return events;
}

TEST (RenderMatchesVst3, ToolRendersWhatThePluginPlaysInTheHost)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("kestrova-render-vs-vst3", "", false);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // After the options, the values follow the order of the struct's fields: false, true, 0, 4,
    // 1.5 for the triplets repeat "--octaves off", "--output-channel 4" and "--loop-reset 1.5".
    const RenderCase cases[] = {
        { "up.kvpreset", {} },
        { "triplets.kvpreset", { "--octaves", "off", "--output-channel", "4", "--loop-reset", "1.5" }, false, true, 0, 4, 1.5 },
        { "syncopated-sixteenths.kvpreset", { "--input-velocity", "off", "--input-channel", "2" }, true, false, 2, 1 },
        { "converge.kvpreset", { "--input-channel", "1", "--output-channel", "9" }, true, true, 1, 9 },
        // Program changes off the block grid switch among three slots on the next beat; slot B
        // and C's loops are no longer than A's, which sets how long both play on.
        { "up.kvpreset", {}, true, true, 0, 1, 0.0, { { "B", "down.kvpreset" }, { "C", "alberti.kvpreset" } },
            { { 1500.0, 1 }, { 4100.0, 2 }, { 5333.0, 7 }, { 6200.0, 0 } } },
    };

    std::vector<TickEvent> notesOfFirstCase;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        const auto input = inputFor (c);
        const auto rendered = renderWithTool (folder, input, c);
        const auto hosted = playThroughVst3 (input, c);

        // At least nine note-ons must have sounded, since two empty lists would otherwise match.
        EXPECT_GT (std::count_if (hosted.begin(), hosted.end(), [] (const TickEvent& e)
                       { return (e.bytes[0] & 0xf0) == 0x90; }),
            8);
        EXPECT_EQ (notesOf (rendered), notesOf (hosted));

        // The slots played: not the notes of slot A alone.
        if (! c.programChanges.empty())
        {
            EXPECT_NE (notesOf (rendered), notesOfFirstCase);
        }
        // The loop variable refers into the array, so the address test holds for the first case
        // alone. That case must keep the preset and settings of the one with program changes, so
        // that only the slot switches can make their notes differ.
        if (&c == cases)
            notesOfFirstCase = notesOf (rendered);

        // VST3 has no controller events: JUCE's VST3 hosting hands controllers over as parameter
        // changes, which arrive in their block but not on their sample. Values and order match.
        const auto renderedControls = othersOf (rendered);
        const auto hostedControls = othersOf (hosted);
        // Stops the test on unequal counts, because the loop below indexes both lists together.
        ASSERT_EQ (renderedControls.size(), hostedControls.size());
        for (size_t i = 0; i < renderedControls.size(); ++i)
        {
            EXPECT_EQ (renderedControls[i].bytes, hostedControls[i].bytes);
            // One block is 512 / 50 = 10.24 ticks. The controllers lie 1927 ticks apart, so a
            // shift of that size cannot change their order in the sorted lists.
            EXPECT_NEAR (static_cast<double> (renderedControls[i].tick), static_cast<double> (hostedControls[i].tick),
                static_cast<double> (HostedKestrova::blockSize) / samplesPerFileTick);
        }
    }

    folder.deleteRecursively();
}
} // namespace
} // namespace kestrova::host
