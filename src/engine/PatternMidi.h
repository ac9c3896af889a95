#pragma once

#include "HeldKeys.h"
#include "Pattern.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

class Kestrova;

// The pattern as a Standard MIDI File and back: export plays the figure through the engine over a
// chord; import makes a figure of a file's notes, its distinct pitches sorted upward as the rows.
// Shared by the editor and kestrova-pattern. Message thread (or any thread but the audio one).
namespace PatternMidi
{
struct ExportSettings
{
    std::vector<int> chord; // the keys to play the figure over, pressed in this order; empty: C4, E4, G4 (60, 64, 67)
    HeldKeys::RowOrder rowOrder = HeldKeys::RowOrder::pitch;
    int passes = 1; // loop passes
    bool octaves = true, useInputVelocity = false;
    bool scaleRows = false; // the rows beyond the chord walk the scale of scaleRoot and scaleMode
    int scaleRoot = 0, scaleMode = 0;
    int swing = 50, gate = 100;
    bool swingOnEighths = false;
    double loopReset = 0.0;
};

// The file's time division and tempo: a beat is exactly 50 samples a tick at 48 kHz.
constexpr int ticksPerQuarterNote = 480;
constexpr double exportBpm = 120.0;
constexpr double exportSampleRate = 48000.0;

// The longest export, in beats (1024 bars of 4/4): the engine plays the figure block by block,
// so a loop that a hostile file makes reach far is cut there instead of taking hours, and the
// file's times stay far within the 32 bits of a MIDI file's ticks.
constexpr juce::int64 maxExportBeats = 4096;

// The keys when none are given or held.
const std::vector<int>& defaultChord();

// The instance's current settings and held keys (getHeldNoteNumbers), for one pass.
ExportSettings settingsOf (Kestrova& processor);

// The figure played through a private instance of the engine: the chord held from the start
// (velocity 100), the transport rolling from 0 at 120 bpm for the given passes (at most
// maxExportBeats), then stopped.
// Track 0 holds the tempo, track 1 the notes; both end at the end of the last pass.
juce::MidiFile exportFigure (const Pattern& pattern, const ExportSettings& settings);

// Whole or not at all: written to a temporary sibling, then moved over the destination.
bool writeFile (const juce::MidiFile& file, const juce::File& destination);

// The messages of a failed import, short enough for the editor's toolbar.
inline constexpr const char* notMidiMessage = "Not a MIDI file.";
inline constexpr const char* noNotesMessage = "The MIDI file holds no notes.";
inline constexpr const char* smpteMessage = "The MIDI file counts SMPTE time, not beats.";
inline constexpr const char* unreadableMessage = "The file cannot be read.";

struct ImportResult
{
    std::optional<Pattern> pattern;
    juce::String error; // one short sentence for the toolbar; empty when pattern is set
};

ImportResult importFile (const juce::File& source, int timebase = Pattern::defaultTimebase);

// The file's tempo does not matter, only its ticks per quarter note: times are in beats.
ImportResult importFigure (const juce::MidiFile& file, int timebase = Pattern::defaultTimebase);
} // namespace PatternMidi
