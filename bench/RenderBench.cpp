/*
 * Times the rendering of a ten-minute chord file through the first factory preset, including
 * writing the result to memory. The input, processor and settings are made once and reused by
 * every iteration.
 */
#include "FactoryPresets.h"
#include "MidiFileRenderer.h"
#include "engine/Kestrova.h"

#include <benchmark/benchmark.h>

namespace
{
// Ten minutes at 120 bpm: 300 bars of four-note chords, a new chord every bar.
juce::MidiFile tenMinutesOfChords()
{
    constexpr int ticksPerQuarterNote = 480;
    constexpr int bar = 4 * ticksPerQuarterNote;
    const int roots[] = { 48, 45, 41, 43 };

    juce::MidiMessageSequence chords;
    for (int i = 0; i < 300; ++i)
    {
        const auto root = roots[i % 4];
        for (const auto interval : { 0, 12, 16, 19 })
        {
            chords.addEvent (juce::MidiMessage::noteOn (1, root + interval, (juce::uint8)96), i * bar);
            // Ends one tick before the next bar, at 1919 for the first chord. Neighbouring chords
            // share notes (48 + 16 and 45 + 19 are both 64), so this keeps a note-off from falling
            // on the same tick as the next note-on.
            chords.addEvent (juce::MidiMessage::noteOff (1, root + interval), (i + 1) * bar - 1);
        }
    }

    juce::MidiMessageSequence tempo;
    // 500000 microseconds per quarter note is 120 bpm, so 300 bars of 4 quarters last 600 seconds.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (tempo);
    file.addTrack (chords);
    return file;
}

// What kestrova-render does between reading the input and writing the output, at the default
// 48 kHz and 512-sample blocks.
void BM_RenderTenMinutesOfChords (benchmark::State& state)
{
    const auto input = tenMinutesOfChords();
    Kestrova processor;
    processor.setPattern (FactoryPresets::all().front().pattern);

    MidiFileRenderer::Settings settings;
    settings.tailQuarterNotes = 1.0;

    for (auto _ : state)
    {
        const auto result = MidiFileRenderer::render (processor, input, settings);
        juce::MemoryOutputStream written;
        result.output.writeTo (written, 1);
        benchmark::DoNotOptimize (written.getDataSize());
        state.counters["notesOut"] = result.notesOut;
    }
}
} // namespace

BENCHMARK (BM_RenderTenMinutesOfChords)->Unit (benchmark::kMillisecond);
