#pragma once

#include "StuckNoteChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::host
{
// A pattern note as the plug-in's state writes it, at velocity 0.8.
inline void addStateNote (juce::XmlElement& notes, int start, int end, int row, int ratchet = 1)
{
    auto* note = notes.createNewChildElement ("note");
    note->setAttribute ("start", start);
    note->setAttribute ("end", end);

    auto* data = note->createNewChildElement ("noteData");
    data->setAttribute ("noteNumber", row);
    data->setAttribute ("velocity", 0.8);
    data->setAttribute ("pan", 0.0);
    if (ratchet > 1)
        data->setAttribute ("ratchet", ratchet);
}

// A host's transport: rolling from song position 0 in a metre of quarters, reporting where the bar
// started as hosts that know their bars do. Its beat position assumes the tempo held since the
// song's start; a host that reports no tempo, or no position at all, can be played too.
class MetreTransport : public juce::AudioPlayHead
{
public:
    static constexpr double sampleRate = 48000.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        const auto ppq = static_cast<double> (sample) * bpm / (60.0 * sampleRate);
        PositionInfo info;
        if (hasBpm)
            info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { numerator, 4 });
        info.setTimeInSamples (sample);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / numerator) * numerator);
        info.setIsPlaying (playing);
        return info;
    }

    int numerator = 4;
    double bpm = 120.0;
    bool hasBpm = true;
    bool hasPosition = true;
    juce::int64 sample = 0;
    bool playing = true;
};

struct Played
{
    juce::int64 sample;
    juce::MidiMessage message;
};

// A note message at its sample of the run, for lists of expected notes.
struct NoteAt
{
    juce::int64 sample;
    int note;

    bool operator== (const NoteAt& other) const { return sample == other.sample && note == other.note; }
};

inline std::ostream& operator<< (std::ostream& os, const NoteAt& n) { return os << n.note << " at " << n.sample; }

// One block of the run through the hosted plug-in: the input due in it goes in at its offset;
// what comes out goes to the checker and, at its sample of the run, to the list.
inline void runBlock (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audioData, const std::vector<Played>& input,
    StuckNoteChecker& checker, std::vector<Played>& played, juce::int64 position, int size)
{
    juce::AudioBuffer<float> audio (audioData.getArrayOfWritePointers(), audioData.getNumChannels(), size);
    audio.clear();

    juce::MidiBuffer midi;
    for (const auto& [at, message] : input)
        if (at >= position && at < position + size)
            midi.addEvent (message, static_cast<int> (at - position));

    plugin.processBlock (audio, midi);
    checker.feed (midi, size, "block at " + std::to_string (position) + " of " + std::to_string (size));

    for (const auto metadata : midi)
        played.push_back ({ position + metadata.samplePosition, metadata.getMessage() });
}

// Blocks through the hosted plug-in at 48 kHz, the input placed at samples of the run; everything
// that comes out goes to the checker and, at its sample of the run, to the list.
class SongRun
{
public:
    static constexpr int maxBlockSize = 8192;

    explicit SongRun (juce::AudioPluginInstance& p) : plugin (p)
    {
        plugin.setPlayHead (&transport);
        plugin.releaseResources();
        plugin.prepareToPlay (MetreTransport::sampleRate, maxBlockSize);
    }

    ~SongRun() { plugin.setPlayHead (nullptr); }

    void add (juce::int64 sample, const juce::MidiMessage& message) { input.push_back ({ sample, message }); }

    void block (int size)
    {
        transport.sample = position;
        runBlock (plugin, audioData, input, checker, played, position, size);
        position += size;
    }

    void until (juce::int64 end, int size)
    {
        while (position < end)
            block (static_cast<int> (std::min<juce::int64> (size, end - position)));
    }

    // The transport stops, the keys come up: nothing may sound after a few blocks.
    void stopAndRelease (const std::vector<int>& keys)
    {
        transport.playing = false;
        for (const auto key : keys)
            add (position, juce::MidiMessage::noteOff (1, key));
        for (int i = 0; i < 3; ++i)
            block (512);
    }

    // The same after random playing: a few blocks more strike nothing, no message lay outside its
    // block, and nothing sounds. Returns the note-ons struck before the stop.
    int stopAndExpectSilence (const std::vector<int>& keys)
    {
        stopAndRelease (keys);
        const auto noteOnsAtStop = checker.noteOns;
        for (int i = 0; i < 4; ++i)
            block (512);

        EXPECT_EQ (checker.noteOns, noteOnsAtStop) << "notes struck with the transport stopped";
        EXPECT_EQ (checker.misplaced, 0);
        checker.expectNothingSounds ("after the transport stopped");
        return noteOnsAtStop;
    }

    std::optional<juce::int64> first (std::function<bool (const juce::MidiMessage&)> matches) const
    {
        for (const auto& p : played)
            if (matches (p.message))
                return p.sample;
        return std::nullopt;
    }

    std::optional<juce::int64> last (std::function<bool (const juce::MidiMessage&)> matches) const
    {
        std::optional<juce::int64> found;
        for (const auto& p : played)
            if (matches (p.message))
                found = p.sample;
        return found;
    }

    // The note-ons, or the note-offs, that came out before the sample, in their order.
    std::vector<NoteAt> notes (bool on, juce::int64 before) const
    {
        std::vector<NoteAt> found;
        for (const auto& p : played)
            if (p.sample < before && (on ? p.message.isNoteOn() : p.message.isNoteOff()))
                found.push_back ({ p.sample, p.message.getNoteNumber() });
        return found;
    }

    juce::AudioPluginInstance& plugin;
    MetreTransport transport;
    StuckNoteChecker checker;
    std::vector<Played> played;
    juce::int64 position = 0;

private:
    std::vector<Played> input;
    juce::AudioBuffer<float> audioData { 2, maxBlockSize };
};
} // namespace kestrova::host
