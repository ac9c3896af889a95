#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A MIDI file's timeline: ticks to seconds through its tempo changes, and its time signatures.
// Ticks are kept as doubles so that sample positions converted back land between ticks exactly.
class TempoMap
{
public:
    struct TimeSignature
    {
        int numerator = 4;
        int denominator = 4;
    };

    // 120 bpm and 4/4 until the file says otherwise, as in the MIDI file standard.
    static constexpr double defaultBpm = 120.0;

    // Tempo and time signature events of every track; ticksPerQuarterNote must be positive.
    static TempoMap fromMidiFile (const juce::MidiFile& file);

    // One tempo for the whole timeline; the file's time signatures still apply.
    static TempoMap withConstantTempo (const juce::MidiFile& file, double bpm);

    int getTicksPerQuarterNote() const noexcept { return ticksPerQuarterNote; }

    double tickToSeconds (double tick) const noexcept;
    double secondsToTick (double seconds) const noexcept;
    double tickToPpq (double tick) const noexcept { return tick / ticksPerQuarterNote; }

    double bpmAtTick (double tick) const noexcept;
    double secondsPerTickAtTick (double tick) const noexcept { return tempoSegmentAtTick (tick).secondsPerTick; }
    TimeSignature timeSignatureAtTick (double tick) const noexcept;

    // Where the bar that contains the tick starts, in quarter notes, and how many bars lie
    // before it; bars restart at every time signature change.
    double lastBarStartPpq (double tick) const noexcept;
    juce::int64 barCount (double tick) const noexcept;

    // Tick positions at which the tempo changes, after tick 0.
    std::vector<double> getTempoChangeTicks() const;

    // Tick positions at which the time signature changes, after tick 0.
    std::vector<double> getTimeSignatureChangeTicks() const;

private:
    struct TempoSegment
    {
        double tick = 0.0;
        double seconds = 0.0;
        double secondsPerTick = 0.0;
    };

    struct SignatureSegment
    {
        double tick = 0.0;
        double ppq = 0.0;
        double barsBefore = 0.0;
        TimeSignature signature;
    };

    TempoMap (int ticksPerQuarterNote, const std::vector<std::pair<double, double>>& tempos, const juce::MidiFile& file);

    const TempoSegment& tempoSegmentAtTick (double tick) const noexcept;
    const SignatureSegment& signatureSegmentAtTick (double tick) const noexcept;

    int ticksPerQuarterNote = 960;
    std::vector<TempoSegment> tempoSegments;
    std::vector<SignatureSegment> signatureSegments;
};
