#include "PatternMidi.h"

#include "Kestrova.h"
#include "Ticks.h"

#include <algorithm>
#include <map>

namespace
{
constexpr juce::int64 samplesPerBeat = 24000; // 48 kHz at 120 bpm
constexpr juce::int64 samplesPerTick = samplesPerBeat / PatternMidi::ticksPerQuarterNote;
// Large blocks: the engine places every note on its sample whatever the block size, and most of
// an export's time goes into the work each block does whatever its length.
constexpr int blockSize = 8192;
constexpr int chordVelocity = 100;

static_assert (samplesPerTick * PatternMidi::ticksPerQuarterNote == samplesPerBeat,
    "a tick of the file must be a whole number of samples");

// A transport at one steady tempo in 4/4, moved on by the export loop.
class SteadyPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (PatternMidi::exportBpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (playing);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds (static_cast<double> (sample) / PatternMidi::exportSampleRate);
        info.setPpqPosition (static_cast<double> (sample) / static_cast<double> (samplesPerBeat));
        info.setPpqPositionOfLastBarStart (static_cast<double> ((sample / (4 * samplesPerBeat)) * 4));
        info.setBarCount (sample / (4 * samplesPerBeat));
        return info;
    }

    juce::int64 sample = 0;
    bool playing = true;
};

// The nearest tick, halves upward, for a sample count that is not negative.
juce::int64 sampleToTick (juce::int64 sample)
{
    return (sample + samplesPerTick / 2) / samplesPerTick;
}

// A quotient of the scalings below as a tick, held at Ticks::max when it does not fit.
juce::int64 heldTick (__int128 quotient)
{
    return quotient > Ticks::max ? Ticks::max : static_cast<juce::int64> (quotient);
}

// a * b / c rounded to the nearest, halves upward, and rounded up; all three positive or zero,
// a and b below 2^62, c above zero.
juce::int64 scaleRounded (juce::int64 a, juce::int64 b, juce::int64 c)
{
    const auto product = static_cast<__int128> (a) * b;
    return heldTick ((product * 2 + c) / (static_cast<__int128> (c) * 2));
}

juce::int64 scaleUp (juce::int64 a, juce::int64 b, juce::int64 c)
{
    const auto product = static_cast<__int128> (a) * b;
    return heldTick ((product + c - 1) / c);
}

void configure (Kestrova& processor, const Pattern& pattern, const PatternMidi::ExportSettings& settings)
{
    processor.setPattern (pattern);
    processor.setOctaves (settings.octaves);
    processor.setScaleRows (settings.scaleRows);
    processor.setScaleRoot (settings.scaleRoot);
    processor.setScaleMode (settings.scaleMode);
    processor.setUsingInputVelocity (settings.useInputVelocity);
    processor.setSwing (settings.swing);
    processor.setGate (settings.gate);
    processor.setSwingGrid (settings.swingOnEighths ? Kestrova::SwingGrid::eighths : Kestrova::SwingGrid::sixteenths);
    processor.setLoopReset (settings.loopReset);
    processor.setRowOrder (settings.rowOrder);

    // Once the transport stops, nothing may sound or pass through, whatever the user's global
    // non-playing mode says.
    processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
}
} // namespace

namespace PatternMidi
{
const std::vector<int>& defaultChord()
{
    static const std::vector<int> chord { 60, 64, 67 };
    return chord;
}

ExportSettings settingsOf (Kestrova& processor)
{
    ExportSettings settings;
    settings.chord = processor.getHeldNoteNumbers();
    settings.octaves = processor.getOctaves();
    settings.scaleRows = processor.getScaleRows();
    settings.scaleRoot = processor.getScaleRoot();
    settings.scaleMode = processor.getScaleMode();
    settings.useInputVelocity = processor.getUsingInputVelocity();
    settings.swing = processor.getSwing();
    settings.gate = processor.getGate();
    settings.swingOnEighths = processor.getSwingGrid() == Kestrova::SwingGrid::eighths;
    settings.loopReset = processor.getLoopReset();
    settings.rowOrder = processor.getRowOrder();
    return settings;
}

juce::MidiFile exportFigure (const Pattern& pattern, const ExportSettings& settings)
{
    const auto timebase = pattern.getTimebase();
    juce::int64 loopLength = 0;
    {
        const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
        loopLength = pattern.getLoopLength();
    }

    const auto passes = static_cast<juce::int64> (juce::jmax (1, settings.passes));

    // The end of the last pass, where the next pass's first note would start: the engine puts a
    // tick on its nearest sample, so that note never plays before the transport stops. A loop
    // from a hostile file may reach any tick: the figure stops at the longest export.
    const auto figureTicks = timebase > 0 && loopLength > 0
        ? juce::jmin (Ticks::mul (loopLength, passes), Ticks::mul (maxExportBeats, timebase))
        : 0;
    const auto endSample = timebase > 0 ? scaleRounded (figureTicks, samplesPerBeat, timebase) : 0;
    const auto endTick = timebase > 0 ? scaleRounded (figureTicks, ticksPerQuarterNote, timebase) : 0;

    Kestrova processor;
    configure (processor, pattern, settings);

    SteadyPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (exportSampleRate, blockSize);
    processor.prepareToPlay (exportSampleRate, blockSize);

    const auto numChannels = juce::jmax (1, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    juce::MidiMessageSequence notes;

    const auto& chord = settings.chord.empty() ? defaultChord() : settings.chord;

    auto play = [&] (juce::int64 blockStart, int numSamples, bool playing)
    {
        playHead.sample = blockStart;
        playHead.playing = playing;
        buffer.setSize (numChannels, numSamples, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);

        for (const auto metadata : midi)
        {
            auto message = metadata.getMessage();
            if (!(message.isNoteOn() || message.isNoteOff()))
                continue;

            // Ticks are whole numbers of samples, so a sample on the grid converts exactly.
            message.setTimeStamp (static_cast<double> (juce::jmin (endTick, sampleToTick (blockStart + metadata.samplePosition))));
            notes.addEvent (message);
        }

        midi.clear();
    };

    for (const auto key : chord)
        midi.addEvent (juce::MidiMessage::noteOn (1, juce::jlimit (0, 127, key), static_cast<juce::uint8> (chordVelocity)), 0);

    for (juce::int64 blockStart = 0; blockStart < endSample;)
    {
        const auto numSamples = static_cast<int> (juce::jmin (static_cast<juce::int64> (blockSize), endSample - blockStart));
        play (blockStart, numSamples, true);
        blockStart += numSamples;
    }

    // The stopped transport ends whatever still sounds, at the end of the last pass.
    for (const auto key : chord)
        midi.addEvent (juce::MidiMessage::noteOff (1, juce::jlimit (0, 127, key)), 0);

    play (endSample, blockSize, false);

    processor.releaseResources();
    processor.setPlayHead (nullptr);

    notes.updateMatchedPairs();

    juce::MidiMessageSequence tempoTrack;
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60.0e6 / exportBpm)));
    tempoTrack.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4));

    // Both tracks last exactly the passes, so that an import gives back the loop.
    auto endOfTrack = juce::MidiMessage::endOfTrack();
    endOfTrack.setTimeStamp (static_cast<double> (endTick));
    tempoTrack.addEvent (endOfTrack);
    notes.addEvent (endOfTrack);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (tempoTrack);
    file.addTrack (notes);
    return file;
}

bool writeFile (const juce::MidiFile& file, const juce::File& destination)
{
    if (destination.isDirectory() || !destination.getParentDirectory().isDirectory())
        return false;

    juce::TemporaryFile temporary (destination);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (!stream.openedOk() || !file.writeTo (stream, 1))
            return false;

        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

ImportResult importFile (const juce::File& source, int timebase)
{
    if (!source.existsAsFile())
        return { std::nullopt, unreadableMessage };

    juce::FileInputStream stream (source);
    if (!stream.openedOk())
        return { std::nullopt, unreadableMessage };

    // Read as it stands: the pairing of note-ons and note-offs is done below, across channels.
    juce::MidiFile file;
    if (!file.readFrom (stream, false))
        return { std::nullopt, notMidiMessage };

    return importFigure (file, timebase);
}

ImportResult importFigure (const juce::MidiFile& file, int timebase)
{
    if (timebase <= 0)
        return { std::nullopt, "The pattern's timebase is not valid." };

    const auto ticksPerBeat = static_cast<juce::int64> (file.getTimeFormat());
    if (ticksPerBeat < 0)
        return { std::nullopt, smpteMessage };

    if (ticksPerBeat == 0)
        return { std::nullopt, notMidiMessage };

    struct FileNote
    {
        int pitch = 0;
        juce::int64 start = 0;
        juce::int64 end = -1; // -1 while it still sounds
        int velocity = 0;
    };

    std::vector<FileNote> found;
    juce::int64 fileEnd = 0;

    // A file built in memory may hold any double; NaN reads as tick 0.
    auto tickOf = [] (const juce::MidiMessage& message)
    {
        return Ticks::fromDouble (juce::jlimit (0.0, 9.0e15, message.getTimeStamp()));
    };

    for (int track = 0; track < file.getNumTracks(); ++track)
    {
        // The note of each channel and pitch that sounds now, as an index into found.
        std::map<std::pair<int, int>, size_t> sounding;

        for (const auto* holder : *file.getTrack (track))
        {
            const auto& message = holder->message;
            const auto tick = tickOf (message);

            if (message.isEndOfTrackMetaEvent())
                fileEnd = juce::jmax (fileEnd, tick);

            if (!message.isNoteOnOrOff())
                continue;

            const auto key = std::make_pair (message.getChannel(), message.getNoteNumber());
            const auto open = sounding.find (key);

            // A note-on of a pitch that sounds ends the one before, as an instrument does.
            if (open != sounding.end())
            {
                found[open->second].end = tick;
                fileEnd = juce::jmax (fileEnd, tick);
                sounding.erase (open);
            }

            if (message.isNoteOn())
            {
                sounding[key] = found.size();
                found.push_back ({ message.getNoteNumber(), tick, -1, message.getVelocity() });
            }
        }

        // A note never released lasts to the end of its track.
        const auto& events = *file.getTrack (track);
        const auto trackEnd = events.getNumEvents() > 0 ? tickOf (events.getEventPointer (events.getNumEvents() - 1)->message) : 0;
        for (const auto& [key, index] : sounding)
        {
            found[index].end = juce::jmax (found[index].start, trackEnd);
            fileEnd = juce::jmax (fileEnd, found[index].end);
        }
    }

    if (found.empty())
        return { std::nullopt, noNotesMessage };

    std::vector<int> pitches;
    for (const auto& note : found)
        pitches.push_back (note.pitch);

    std::sort (pitches.begin(), pitches.end());
    pitches.erase (std::unique (pitches.begin(), pitches.end()), pitches.end());

    Pattern pattern (timebase);
    pattern.notes.reserve (found.size());
    juce::int64 lastEnd = 0;

    for (const auto& note : found)
    {
        PatternNote patternNote;
        patternNote.data.noteNumber = static_cast<int> (std::lower_bound (pitches.begin(), pitches.end(), note.pitch) - pitches.begin());
        patternNote.data.velocity = note.velocity / 127.0;
        // A start held at the top of the range still leaves the note a tick.
        patternNote.start = juce::jmin (Ticks::max - 1, scaleRounded (note.start, timebase, ticksPerBeat));
        patternNote.end = juce::jmax (patternNote.start + 1, scaleRounded (note.end, timebase, ticksPerBeat));
        lastEnd = juce::jmax (lastEnd, patternNote.end);
        pattern.notes.push_back (patternNote);
    }

    // The loop is the file's length in whole beats; a note rounded past it gets its beat too.
    const auto beats = juce::jmax (static_cast<juce::int64> (1),
        scaleUp (fileEnd, 1, ticksPerBeat),
        scaleUp (lastEnd, 1, timebase));

    std::stable_sort (pattern.notes.begin(), pattern.notes.end(), [] (const PatternNote& a, const PatternNote& b)
        { return a.start != b.start ? a.start < b.start : a.data.noteNumber < b.data.noteNumber; });

    pattern.loopStart = 0;
    // At a timebase too fine for the file's length the loop ends at the last tick, after every note.
    pattern.loopEnd = Ticks::mul (beats, timebase);
    return { std::move (pattern), {} };
}
} // namespace PatternMidi
