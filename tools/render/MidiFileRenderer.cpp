/*
 * Renders in three stages. The input's tracks are flattened into one list of events placed by
 * sample, with meta events set aside for the output. That list is fed to the processor in
 * consecutive blocks, while a play head built from the tempo map reports the position. What comes
 * back is converted to ticks again and becomes the second output track. The play head must be
 * attached before preparation and moved before each block, and one last block with the transport
 * stopped ends the render.
 */
#include "MidiFileRenderer.h"

#include "TempoMapPlayHead.h"

#include <algorithm>
#include <cmath>

namespace
{
struct InputEvent
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};

// Hosts start a new block where the tempo changes, so that every block has a single tempo; here
// also where the time signature changes, so that every block has the bar its start reports.
std::vector<juce::int64> blockCutSamples (const TempoMap& tempoMap, const TempoMapPlayHead& playHead)
{
    // The list may hold the same sample twice or a cut at sample 0; the render loop skips such
    // entries.
    auto samples = playHead.getTimeSignatureChangeSamples();
    for (const auto tick : tempoMap.getTempoChangeTicks())
        samples.push_back (playHead.tickToSample (tick));

    std::sort (samples.begin(), samples.end());
    return samples;
}
} // namespace

MidiFileRenderer::Result MidiFileRenderer::render (juce::AudioProcessor& processor, const juce::MidiFile& input, const Settings& settings)
{
    // Checked in debug builds only, so callers must turn away SMPTE files, whose time format is
    // negative.
    jassert (input.getTimeFormat() > 0);

    const auto tempoMap = settings.bpm.has_value() ? TempoMap::withConstantTempo (input, *settings.bpm)
                                                   : TempoMap::fromMidiFile (input);
    const auto ticksPerQuarterNote = tempoMap.getTicksPerQuarterNote();
    TempoMapPlayHead playHead (tempoMap, settings.sampleRate);

    Result result;

    // Meta events never reach a plug-in; they go straight into the output's first track.
    juce::MidiMessageSequence conductor;
    std::vector<InputEvent> inputEvents;
    double lastTick = 0.0;

    // A tempo event stores microseconds per quarter note: 120 bpm gives 60,000,000 / 120 =
    // 500,000.
    if (settings.bpm.has_value())
        conductor.addEvent (juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60.0e6 / *settings.bpm)));

    for (int track = 0; track < input.getNumTracks(); ++track)
    {
        for (const auto* holder : *input.getTrack (track))
        {
            const auto& message = holder->message;
            const auto tick = juce::jmax (0.0, message.getTimeStamp());
            // Taken before meta events are filtered out, so a late end-of-track marker still
            // lengthens the render.
            lastTick = juce::jmax (lastTick, tick);

            if (message.isMetaEvent())
            {
                // An end-of-track event from one input track would otherwise land in the middle of
                // the merged track. With a fixed bpm the file's own tempo events would contradict
                // the one added above.
                if (! message.isEndOfTrackMetaEvent() && ! (settings.bpm.has_value() && message.isTempoMetaEvent()))
                    conductor.addEvent (message);

                continue;
            }

            inputEvents.push_back ({ playHead.tickToSample (tick), message });

            if (message.isNoteOn())
                ++result.notesIn;
        }
    }

    // Tracks play together; at one sample, earlier tracks come first, as they do in a file.
    std::stable_sort (inputEvents.begin(), inputEvents.end(),
        [] (const InputEvent& a, const InputEvent& b)
        { return a.sample < b.sample; });

    // The end is exclusive. With no tail, a last event at sample 48000 needs an end of 48001 to
    // fall inside a block.
    auto endSample = playHead.tickToSample (lastTick + settings.tailQuarterNotes * ticksPerQuarterNote);
    if (! inputEvents.empty())
        endSample = juce::jmax (endSample, inputEvents.back().sample + 1);

    const auto blockCuts = blockCutSamples (tempoMap, playHead);
    const auto blockSize = juce::jmax (1, settings.blockSize);

    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (settings.sampleRate, blockSize);
    processor.prepareToPlay (settings.sampleRate, blockSize);

    const auto numChannels = juce::jmax (1, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    juce::MidiMessageSequence processed;

    auto processBlock = [&] (juce::int64 blockStart, int numSamples, bool isPlaying)
    {
        playHead.moveTo (blockStart, isPlaying);
        // No block is longer than the buffer's first allocation, so shrinking and growing here
        // reuses its memory.
        buffer.setSize (numChannels, numSamples, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);

        // Back from samples to ticks through the same tempo map that placed the input.
        for (const auto metadata : midi)
        {
            auto message = metadata.getMessage();
            const auto sample = blockStart + metadata.samplePosition;
            result.messages.push_back ({ sample, message });
            message.setTimeStamp (static_cast<double> (std::llround (playHead.sampleToTick (sample))));
            processed.addEvent (message);

            if (message.isNoteOn())
                ++result.notesOut;
        }

        // The same buffer carries input in and output out; left uncleared, this block's output
        // would be fed back as the next block's input.
        midi.clear();
    };

    size_t nextInput = 0;
    size_t nextCut = 0;
    juce::int64 blockStart = 0;
    int blocksSinceProgress = 0;

    while (blockStart < endSample)
    {
        // Leaves only a cut strictly after the block start, so the length below stays at least 1
        // and the loop advances.
        while (nextCut < blockCuts.size() && blockCuts[nextCut] <= blockStart)
            ++nextCut;

        auto numSamples = static_cast<juce::int64> (settings.blockSizeAt != nullptr ? juce::jlimit (1, blockSize, settings.blockSizeAt (blockStart))
                                                                                    : blockSize);
        // With a block start of 1024, a size of 512 and a cut at 1200, this block gets 176 samples
        // and the next starts on the cut.
        if (nextCut < blockCuts.size())
            numSamples = juce::jmin (numSamples, blockCuts[nextCut] - blockStart);

        // The transport stops at the same sample whatever the block size.
        numSamples = juce::jmin (numSamples, endSample - blockStart);

        // Event positions are relative to the block; an event exactly on the block's end waits for
        // the next one, at offset 0.
        for (; nextInput < inputEvents.size() && inputEvents[nextInput].sample < blockStart + numSamples; ++nextInput)
            midi.addEvent (inputEvents[nextInput].message, static_cast<int> (inputEvents[nextInput].sample - blockStart));

        processBlock (blockStart, static_cast<int> (numSamples), true);
        blockStart += numSamples;

        if (settings.onProgress != nullptr && ++blocksSinceProgress == 1024)
        {
            blocksSinceProgress = 0;
            settings.onProgress (static_cast<double> (blockStart) / static_cast<double> (endSample));
        }
    }

    // The transport stops: the processor sends the note-offs of whatever still sounds.
    processBlock (blockStart, blockSize, false);

    processor.releaseResources();
    // The play head is a local of this function, so the processor must not keep a pointer to it
    // after the return.
    processor.setPlayHead (nullptr);

    if (settings.onProgress != nullptr)
        settings.onProgress (1.0);

    result.output.setTicksPerQuarterNote (ticksPerQuarterNote);
    result.output.addTrack (conductor);
    result.output.addTrack (processed);
    return result;
}
