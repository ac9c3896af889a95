#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <vector>

// Plays a MIDI file through a MIDI-effect processor block by block, as a host plays a track, and
// collects what the processor puts out into a new file with the input's time division.
class MidiFileRenderer
{
public:
    struct Settings
    {
        double sampleRate = 48000.0;

        // The largest block; every block has this length unless blockSizeAt is set.
        int blockSize = 512;

        // When set, the length of the block that starts at the given sample, as a host whose
        // block size changes from block to block plays (held to 1..blockSize). Blocks still
        // end at every tempo and time signature change and at the end of the render.
        std::function<int (juce::int64)> blockSizeAt;

        // Replaces the file's tempo map when set; the output then carries this tempo.
        std::optional<double> bpm;

        // How long to keep playing after the input's last event, in quarter notes.
        double tailQuarterNotes = 0.0;

        // Called now and then with the part rendered so far, 0 to 1.
        std::function<void (double)> onProgress;
    };

    // A message the processor put out, at its sample counted from the start of the render.
    struct TimedMessage
    {
        juce::int64 sample = 0;
        juce::MidiMessage message;
    };

    struct Result
    {
        // Track 0: the input's meta events (tempo map, time signatures, names, markers);
        // track 1: everything the processor put out.
        juce::MidiFile output;
        int notesIn = 0;
        int notesOut = 0;

        // Track 1's messages before they were rounded to ticks, in the order they came out.
        std::vector<TimedMessage> messages;
    };

    // The input must use a ticks-per-quarter-note time division.
    static Result render (juce::AudioProcessor& processor, const juce::MidiFile& input, const Settings& settings);
};
