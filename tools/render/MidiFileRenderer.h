#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

// Plays a MIDI file through a MIDI-effect processor block by block, as a host plays a track, and
// collects what the processor puts out into a new file with the input's time division.
class MidiFileRenderer
{
public:
    struct Settings
    {
        double sampleRate = 48000.0;
        int blockSize = 512;

        // Replaces the file's tempo map when set; the output then carries this tempo.
        std::optional<double> bpm;

        // How long to keep playing after the input's last event, in quarter notes.
        double tailQuarterNotes = 0.0;

        // Called now and then with the part rendered so far, 0 to 1.
        std::function<void (double)> onProgress;
    };

    struct Result
    {
        // Track 0: the input's meta events (tempo map, time signatures, names, markers);
        // track 1: everything the processor put out.
        juce::MidiFile output;
        int notesIn = 0;
        int notesOut = 0;
    };

    // The input must use a ticks-per-quarter-note time division.
    static Result render (juce::AudioProcessor& processor, const juce::MidiFile& input, const Settings& settings);
};
