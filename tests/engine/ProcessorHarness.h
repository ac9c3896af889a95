#pragma once

#include "TestPlayHead.h"

#include "engine/Kestrova.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace KestrovaTest
{
// One MIDI message at its sample offset within a block.
struct MidiEvent
{
    int offset = 0;
    std::vector<juce::uint8> bytes;

    int kind() const { return bytes.empty() ? 0 : bytes[0] & 0xf0; }
    int channel() const { return (bytes[0] & 0x0f) + 1; }
    int note() const { return bytes.size() > 1 ? bytes[1] : -1; }
    int velocity() const { return bytes.size() > 2 ? bytes[2] : -1; }
    bool isNoteOn() const { return kind() == 0x90 && velocity() > 0; }
    bool isNoteOff() const { return kind() == 0x80 || (kind() == 0x90 && velocity() == 0); }

    bool operator== (const MidiEvent& other) const { return offset == other.offset && bytes == other.bytes; }
};

inline std::ostream& operator<< (std::ostream& os, const MidiEvent& e)
{
    os << "@" << e.offset << " [";
    for (size_t i = 0; i < e.bytes.size(); ++i)
        os << (i > 0 ? " " : "") << juce::String::toHexString ((int) e.bytes[i]).paddedLeft ('0', 2);
    return os << "]";
}

inline MidiEvent noteOn (int channel, int note, int velocity, int offset = 0)
{
    return { offset, { (juce::uint8) (0x90 + channel - 1), (juce::uint8) note, (juce::uint8) velocity } };
}

inline MidiEvent noteOff (int channel, int note, int offset = 0)
{
    return { offset, { (juce::uint8) (0x80 + channel - 1), (juce::uint8) note, 0 } };
}

inline MidiEvent controller (int channel, int number, int value, int offset = 0)
{
    return { offset, { (juce::uint8) (0xb0 + channel - 1), (juce::uint8) number, (juce::uint8) value } };
}

inline MidiEvent sysex (int offset = 0)
{
    return { offset, { 0xf0, 0x7d, 0x01, 0x02, 0xf7 } };
}

// A message generated in a one-tick block, tagged with that tick.
struct TickEvent
{
    juce::int64 tick = 0;
    MidiEvent event;
};

// A pattern note: ticks [start, end) on a row of the held notes.
struct Note
{
    juce::int64 start = 0;
    juce::int64 end = 1;
    int row = 0;
    double velocity = 0.8;
};

inline Pattern makePattern (const std::vector<Note>& notes, juce::int64 loopEnd = 96, int timebase = 96, juce::int64 loopStart = 0)
{
    Pattern pattern (timebase);
    pattern.loopStart = loopStart;
    pattern.loopEnd = loopEnd;

    for (const auto& n : notes)
    {
        PatternNote note;
        note.start = n.start;
        note.end = n.end;
        note.data.noteNumber = n.row;
        note.data.velocity = n.velocity;
        pattern.notes.push_back (note);
    }

    return pattern;
}

// A processor at 48 kHz with a test transport. At the default 120 bpm and timebase 96 one tick is
// 250 samples, so a 250-sample block covers exactly one tick.
class ProcessorHarness
{
public:
    static constexpr double defaultSampleRate = 48000.0;
    static constexpr int maxBlockSize = 8192;
    static constexpr int samplesPerTick = 250;

    explicit ProcessorHarness (double sampleRate = defaultSampleRate)
    {
        processor.setPlayConfigDetails (1, 1, sampleRate, maxBlockSize);
        processor.prepareToPlay (sampleRate, maxBlockSize);
        processor.setPlayHead (&playHead);
        midi.ensureSize (16384);

        // The default per-user mode, whatever another test left in the shared settings file.
        setGlobalMode (NonPlayingMode::PASSTHROUGH);
    }

    ~ProcessorHarness()
    {
        processor.setPlayHead (nullptr);

        // Back to the defaults without marking a change, so the shared settings file keeps its value.
        if (globalModeSet)
            processor.getGlobalSettings().resetToDefaults();
    }

    // The per-user non-playing mode, set for this instance only: it is not written to the file.
    void setGlobalMode (NonPlayingMode mode)
    {
        juce::ValueTree tree (GlobalSettings::treeType);
        tree.setProperty (GlobalSettings::nonPlayingModeId, nonPlayingModeToString (mode), nullptr);
        processor.getGlobalSettings().loadFromValueTree (tree);
        globalModeSet = true;
    }

    void setPattern (const std::vector<Note>& notes, juce::int64 loopEnd = 96, int timebase = 96)
    {
        processor.setPattern (makePattern (notes, loopEnd, timebase));
    }

    // Key presses and releases reach the processor with the next block, at sample 0.
    void holdKeys (std::initializer_list<int> notes, int velocity = 100, int channel = 1)
    {
        for (auto n : notes)
            pendingInput.push_back (noteOn (channel, n, velocity));
    }

    void releaseKeys (std::initializer_list<int> notes, int channel = 1)
    {
        for (auto n : notes)
            pendingInput.push_back (noteOff (channel, n));
    }

    void playAt (double ppq)
    {
        playHead.playing = true;
        playHead.ppq = ppq;
    }

    // A block that starts on the tick: its events sound at their exact sample, the tick's own at
    // the block's first.
    void playAtTick (juce::int64 tick, int timebase = 96) { playAt (static_cast<double> (tick) / timebase); }

    void stop() { playHead.playing = false; }

    // Queued keys first, then the given messages.
    std::vector<MidiEvent> runBlock (int numSamples, const std::vector<MidiEvent>& input = {})
    {
        auto all = pendingInput;
        pendingInput.clear();
        all.insert (all.end(), input.begin(), input.end());

        loadInput (all);
        process (numSamples);
        return output();
    }

    // The same in three steps, for tests that must watch the processing alone.
    void loadInput (const std::vector<MidiEvent>& input)
    {
        midi.clear();
        for (const auto& e : input)
            midi.addEvent (e.bytes.data(), (int) e.bytes.size(), e.offset);
    }

    void process (int numSamples)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 1, numSamples);
        processor.processBlock (block, midi);
    }

    std::vector<MidiEvent> output() const
    {
        std::vector<MidiEvent> result;
        for (const auto m : midi)
            result.push_back ({ m.samplePosition, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });
        return result;
    }

    // One-tick blocks for ticks [first, end) while the host plays at 120 bpm with timebase 96.
    std::vector<TickEvent> playTicks (juce::int64 first, juce::int64 end)
    {
        std::vector<TickEvent> result;
        for (auto tick = first; tick < end; ++tick)
        {
            playAtTick (tick);
            for (auto& e : runBlock (samplesPerTick))
                result.push_back ({ tick, e });
        }
        return result;
    }

    Kestrova processor;
    TestPlayHead playHead;
    juce::AudioBuffer<float> audio { 1, maxBlockSize };
    juce::MidiBuffer midi;
    std::vector<MidiEvent> pendingInput;
    bool globalModeSet = false;
};

// A message at its sample counted from the transport's start.
struct SampleEvent
{
    juce::int64 sample = 0;
    MidiEvent event;
};

// The transport rolls from beat 0 in blocks of one size; keys 60 and 64 go down at sample 0, so
// row 0 plays 60 and row 1 plays 64. Returns every message with its sample counted from the start.
inline std::vector<SampleEvent> roll (ProcessorHarness& h, juce::int64 total, int blockSize, std::vector<SampleEvent> input = {},
    bool hostPlays = true, juce::int64 keysAt = 0)
{
    input.insert (input.begin(), { { keysAt, noteOn (1, 60, 100) }, { keysAt, noteOn (1, 64, 100) } });
    std::stable_sort (input.begin(), input.end(), [] (const SampleEvent& a, const SampleEvent& b) { return a.sample < b.sample; });

    std::vector<SampleEvent> output;
    size_t next = 0;
    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        const auto size = (int) juce::jmin ((juce::int64) blockSize, total - start);
        std::vector<MidiEvent> blockInput;
        for (; next < input.size() && input[next].sample < start + size; ++next)
        {
            auto e = input[next].event;
            e.offset = (int) (input[next].sample - start);
            blockInput.push_back (e);
        }

        h.playAt ((double) start / 24000.0); // 120 bpm at 48 kHz
        if (! hostPlays)
            h.stop();
        for (const auto& e : h.runBlock (size, blockInput))
            output.push_back ({ start + e.offset, e });
    }
    return output;
}

// Note-ons and note-offs of one key, as samples.
struct KeyTimes
{
    std::vector<juce::int64> ons, offs;
};

// Blocks of one size until the end; before each, the script sets the transport (and anything
// else) for the block that starts at its sample. The input lies at samples of the run.
inline std::vector<SampleEvent> playSong (ProcessorHarness& h, juce::int64 end, int blockSize, const std::vector<SampleEvent>& input,
    const std::function<void (juce::int64 blockStart)>& script)
{
    std::vector<SampleEvent> output;
    for (juce::int64 start = 0; start < end; start += blockSize)
    {
        const auto size = (int)juce::jmin ((juce::int64)blockSize, end - start);
        std::vector<MidiEvent> blockInput;
        for (const auto& e : input)
            if (e.sample >= start && e.sample < start + size)
                blockInput.push_back ({ (int)(e.sample - start), e.event.bytes });

        script (start);
        for (const auto& e : h.runBlock (size, blockInput))
            output.push_back ({ start + e.offset, e });
    }
    return output;
}

inline KeyTimes timesOf (const std::vector<SampleEvent>& events, int note)
{
    KeyTimes times;
    for (const auto& t : events)
    {
        if (t.event.note() != note)
            continue;
        if (t.event.isNoteOn())
            times.ons.push_back (t.sample);
        else if (t.event.isNoteOff())
            times.offs.push_back (t.sample);
    }
    return times;
}

inline std::vector<MidiEvent> onlyNoteOns (const std::vector<MidiEvent>& events)
{
    std::vector<MidiEvent> result;
    for (const auto& e : events)
        if (e.isNoteOn())
            result.push_back (e);
    return result;
}
} // namespace KestrovaTest
