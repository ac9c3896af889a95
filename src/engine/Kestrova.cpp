#include "Kestrova.h"

#include "settings/StrictXml.h"

#include <array>
#include <cmath>
#include <limits>

namespace
{
using PatternLock = std::lock_guard<std::recursive_mutex>;

// A status byte's channel nibble; channels outside 1..16 are clamped where bytes are formed.
int clampChannel (int channel) noexcept
{
    return juce::jlimit (1, 16, channel);
}

juce::MidiMessage noteOnMessage (int channel, int note, float velocity) noexcept
{
    // As juce::MidiMessage::noteOn with a float velocity: nearest integer, ties to even, clamped.
    const auto velocityByte = juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    return juce::MidiMessage (0x90 + (clampChannel (channel) - 1), note & 0x7f, velocityByte);
}

juce::MidiMessage noteOffMessage (int channel, int note) noexcept
{
    return juce::MidiMessage (0x80 + (clampChannel (channel) - 1), note & 0x7f, 0);
}

bool isNoteOnBytes (const juce::uint8* data, int size) noexcept
{
    return size >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0;
}

bool isNoteOffBytes (const juce::uint8* data, int size) noexcept
{
    return size >= 3 && ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0));
}

// Floor division and the matching non-negative remainder for a positive divisor; neither
// overflows, whatever the value.
juce::int64 floorMod (juce::int64 value, juce::int64 divisor) noexcept
{
    const auto r = value % divisor;
    return r < 0 ? r + divisor : r;
}

juce::int64 floorDiv (juce::int64 value, juce::int64 divisor) noexcept
{
    const auto q = value / divisor;
    return value % divisor < 0 ? q - 1 : q;
}

// A tick plus a length, held at the end of the tick range when the sum would not fit: a loop or
// reset length from a hostile state can reach past it, and every such tick lies beyond any window.
juce::int64 addTicks (juce::int64 tick, juce::int64 length) noexcept
{
    juce::int64 sum = 0;
    if (__builtin_add_overflow (tick, length, &sum))
        return length > 0 ? std::numeric_limits<juce::int64>::max() : std::numeric_limits<juce::int64>::min();
    return sum;
}

// Whether a note of a chance below 1 plays in the pass that starts at the tick: the same song
// position always gives the same answer, so a render equals a live run and a host loop replays
// the same bars, while successive passes differ.
bool playsInPass (const EventNoteData& entry, juce::uint32 seed, juce::int64 passStart) noexcept
{
    if (entry.chance >= 1.0)
        return true;
    if (! (entry.chance > 0.0))
        return false;

    // splitmix64's finaliser over the seed, the note and the pass.
    auto x = ((static_cast<juce::uint64> (seed) << 32) | entry.noteIndex) ^ (static_cast<juce::uint64> (passStart) * 0x9e3779b97f4a7c15ull);
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;

    return static_cast<double> (x >> 11) * 0x1p-53 < entry.chance;
}

const juce::StringArray latchModeNames { "Off", "Latch", "Add", "Transpose" };
const juce::String sustainHoldsKeysText { "holdsKeys" };

// A whole percentage from a state that came from outside: missing or not a number gives the
// fallback, anything else is rounded and held within the range.
int percentOf (const juce::var& value, int fallback, int low, int high) noexcept
{
    if (value.isVoid())
        return fallback;

    const auto number = StrictXml::doubleOf (value, fallback);
    if (! std::isfinite (number))
        return number > 0.0 ? high : low;

    return juce::roundToInt (juce::jlimit ((double) low, (double) high, number));
}
} // namespace

//==============================================================================
Kestrova::Kestrova()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::mono(), true)
                          .withOutput ("Output", juce::AudioChannelSet::mono(), true))
{
    // The output buffer is sized up front so that blocks do not allocate.
    blockOutput.ensureSize (8192);

    globalSettings.markChanged();

    auto octavesParameter = std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { "octaves", 1 }, "Octaves", true,
        juce::AudioParameterBoolAttributes().withLabel ("Overflow octave transposition"));
    octaves = octavesParameter.get();
    addParameter (octavesParameter.release());

    auto velocityParameter = std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { "usingInputVelocity", 1 }, "Input velocity", true,
        juce::AudioParameterBoolAttributes().withLabel ("Use input note velocity"));
    usingInputVelocity = velocityParameter.get();
    addParameter (velocityParameter.release());

    auto swingParameter = std::make_unique<juce::AudioParameterInt> (
        juce::ParameterID { swingId.toString(), 2 }, "Swing", minSwing, maxSwing, straightSwing,
        juce::AudioParameterIntAttributes().withLabel ("%"));
    swing = swingParameter.get();
    addParameter (swingParameter.release());

    auto swingGridParameter = std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { swingGridId.toString(), 2 }, "Swing grid", juce::StringArray { "1/8", "1/16" }, 1);
    swingGrid = swingGridParameter.get();
    addParameter (swingGridParameter.release());

    auto gateParameter = std::make_unique<juce::AudioParameterInt> (
        juce::ParameterID { gateId.toString(), 2 }, "Gate", minGate, maxGate, fullGate,
        juce::AudioParameterIntAttributes().withLabel ("%"));
    gate = gateParameter.get();
    addParameter (gateParameter.release());

    auto latchParameter = std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { latchId.toString(), 3 }, "Latch", latchModeNames, 0);
    latch = latchParameter.get();
    addParameter (latchParameter.release());
}

Kestrova::~Kestrova()
{
    editorNotifier.detach();
    delete pendingEvents.exchange (nullptr);
    freeRetiredEvents();
}

//==============================================================================
void Kestrova::setInputMidiChannel (int channel) noexcept
{
    inputMidiChannel.store (channel);
    clearInputNotesRequested.store (true);
    requestStopAll();
}

void Kestrova::setOutputMidiChannel (int channel) noexcept
{
    outputMidiChannel.store (channel);
    requestStopAll();
}

NonPlayingMode Kestrova::getEffectiveNonPlayingMode() const noexcept
{
    const auto overrideMode = nonPlayingModeOverride.load (std::memory_order_relaxed);
    if (overrideMode != NonPlayingMode::NONE)
        return overrideMode;

    return globalSettings.getNonPlayingModeLockFree();
}

void Kestrova::setOctaves (bool on)
{
    if (octaves->get() != on)
        octaves->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

void Kestrova::setUsingInputVelocity (bool on)
{
    if (usingInputVelocity->get() != on)
        usingInputVelocity->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

void Kestrova::setSwing (int percent)
{
    const auto clamped = juce::jlimit (minSwing, maxSwing, percent);
    if (swing->get() != clamped)
        *swing = clamped;
}

void Kestrova::setSwingGrid (SwingGrid grid)
{
    const auto index = grid == SwingGrid::eighths ? 0 : 1;
    if (swingGrid->getIndex() != index)
        *swingGrid = index;
}

void Kestrova::setGate (int percent)
{
    const auto clamped = juce::jlimit (minGate, maxGate, percent);
    if (gate->get() != clamped)
        *gate = clamped;
}

void Kestrova::setLatchMode (LatchMode mode)
{
    const auto index = static_cast<int> (mode);
    if (latch->getIndex() != index)
        *latch = index;
}

void Kestrova::setSustainHoldsKeys (bool holds) noexcept
{
    // Keys the pedal held are let go when the pedal stops holding them.
    if (sustainHoldsKeys.exchange (holds) && ! holds)
        releaseSustainRequested.store (true);
}

void Kestrova::drawNewVariation()
{
    const auto before = PatternChange::capture (*this);
    {
        const PatternLock lock (pattern.getMutex());
        auto next = pattern.seed;
        while (next == pattern.seed)
            next = static_cast<juce::uint32> (juce::Random::getSystemRandom().nextInt());
        pattern.seed = next;
    }

    requestRebuild();
    recordPatternChange (before, "New variation");
}

void Kestrova::recordPatternChange (const PatternChange::State& before, const juce::String& name)
{
    auto after = PatternChange::capture (*this);
    if (PatternChange::same (before, after))
        return;

    undoManager.beginNewTransaction (name);
    undoManager.perform (new PatternChange (*this, before, std::move (after)));
}

void Kestrova::changePattern (const Pattern& newPattern, double newLoopReset, const juce::String& name)
{
    const auto before = PatternChange::capture (*this);
    setLoopReset (newLoopReset);
    setPattern (newPattern);
    recordPatternChange (before, name);
}

void Kestrova::setUpdateInfo (const UpdateInfo& info)
{
    const std::lock_guard<std::recursive_mutex> lock (updateInfoMutex);
    updateInfo = info;
}

//==============================================================================
void Kestrova::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl (buffer, midi);
}

void Kestrova::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl (buffer, midi);
}

template <typename Sample>
void Kestrova::processBlockImpl (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // Input audio passes through; output channels without an input counterpart are silenced.
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, buffer.getNumSamples());

    processPattern (buffer.getNumSamples(), midi);
}

//==============================================================================
void Kestrova::requestRebuild()
{
    // The pattern's mutex also keeps two threads from rebuilding at once.
    const PatternLock lock (pattern.getMutex());
    auto rebuilt = std::make_unique<BuiltEvents> (pattern.buildEvents());

    freeRetiredEvents();

    // A timeline that no block took over yet is replaced; only this exchange can see it.
    delete pendingEvents.exchange (rebuilt.release());
}

void Kestrova::freeRetiredEvents()
{
    const auto scope = retiredFifo.read (retiredFifo.getNumReady());
    for (auto i = 0; i < scope.blockSize1; ++i)
        delete retiredEvents[static_cast<size_t> (scope.startIndex1 + i)];
    for (auto i = 0; i < scope.blockSize2; ++i)
        delete retiredEvents[static_cast<size_t> (scope.startIndex2 + i)];
}

void Kestrova::takeOverRebuild()
{
    auto* rebuilt = pendingEvents.exchange (nullptr);
    if (rebuilt == nullptr)
        return;

    stopAllRequested.store (true);
    std::swap (builtEvents, *rebuilt);

    // Every rebuild empties the fifo before it publishes, so it always has room.
    const auto scope = retiredFifo.write (1);
    if (scope.blockSize1 == 1)
        retiredEvents[static_cast<size_t> (scope.startIndex1)] = rebuilt;
    else if (scope.blockSize2 == 1)
        retiredEvents[static_cast<size_t> (scope.startIndex2)] = rebuilt;
    else
        delete rebuilt;

    notifyEditor();
}

void Kestrova::processPattern (int numSamples, juce::MidiBuffer& midi)
{
    takeOverRebuild();

    auto info = hostTransport.read (getPlayHead(), numSamples, getSampleRate());
    const auto sampleRate = getSampleRate();
    const auto timebase = builtEvents.timebase;
    const bool hostIsPlaying = info.isPlaying;
    const bool ownClock = ! hostIsPlaying && getEffectiveNonPlayingMode() == NonPlayingMode::PATTERN;

    // Hosts send blocks of no samples to flush parameters. A message in one lies outside the block
    // and is lost, so a stop waits for the next block that has samples.
    const bool canSend = numSamples > 0;

    if (ownClock)
    {
        info.bpm = info.bpm > 0.0 ? info.bpm : 128.0;
        info.timeSigNumerator = info.timeSigNumerator > 0 ? info.timeSigNumerator : 3;
        info.timeSigDenominator = info.timeSigDenominator > 0 ? info.timeSigDenominator : 4;

        if (info.bpm != ownBpm || sampleRate != ownRate || timebase != ownTimebase)
        {
            ownGrid.set (sampleRate, info.bpm, timebase, 0.0);
            ownBpm = info.bpm;
            ownRate = sampleRate;
            ownTimebase = timebase;
        }
    }

    timeSigNumerator.store (info.timeSigNumerator, std::memory_order_relaxed);
    timeSigDenominator.store (info.timeSigDenominator, std::memory_order_relaxed);

    const bool hostMoves = hostIsPlaying && anchorToHost (info.ppqPosition, info.bpm, info.samplesContinue, numSamples);
    if (! hostIsPlaying)
        hostAnchored = false;

    if (clearInputNotesRequested.exchange (false))
        heldKeys.clear();

    // Latch switched off lets go of every latched note that no key holds.
    const auto latchMode = getLatchMode();
    if (latchMode == LatchMode::off && lastLatchMode != LatchMode::off)
        heldKeys.keepOnlyKeysDown();
    lastLatchMode = latchMode;

    if (releaseSustainRequested.exchange (false))
        heldKeys.setPedal (false, latchMode);

    blockOutput.clear();

    const bool hasPattern = ! builtEvents.events.empty() && builtEvents.loopLength > 0;
    BlockBudget budget { 2 * static_cast<juce::int64> (numSamples) + 64, static_cast<juce::int64> (numSamples) / 4 + 256 };
    bool playedInBlock = false;

    // The held keys change at the samples where keys go down and up: the block is played in the
    // stretches between, each with the keys held there, and the input at a sample counts before
    // the pattern's events at that sample.
    auto playUntil = [&] (int from, int to)
    {
        const bool playing = hasPattern && (hostIsPlaying || (ownClock && ! heldKeys.notes().isEmpty()));

        if (playing)
        {
            if (canSend && stopAllRequested.exchange (false))
                stopAll (from);

            if (! heldKeys.notes().isEmpty())
                numInputNotes.store (heldKeys.notes().size(), std::memory_order_relaxed);

            const auto& grid = hostIsPlaying ? hostGrid : ownGrid;
            const auto blockStart = hostIsPlaying ? hostSample : ownClockSample;
            if (grid.isValid() && to > from && (hostMoves || ! hostIsPlaying))
                playWindow (grid, blockStart + from, blockStart + to, blockStart,
                            hostIsPlaying && hostCarriesOn && from == 0 ? std::optional<FineTime> (hostCoveredUntil) : std::nullopt, budget);

            wasPlaying = true;
            playedInBlock = true;
        }
        else if (canSend || ! wasPlaying)
        {
            if (wasPlaying)
            {
                notifyEditor();
                stopAll (from);
            }

            wasPlaying = false;
        }
    };

    auto input = midi.begin();
    const auto inputEnd = midi.end();
    auto positionOf = [numSamples] (const juce::MidiMessageMetadata& m) { return juce::jlimit (0, juce::jmax (0, numSamples), m.samplePosition); };

    for (int from = 0;;)
    {
        const auto to = input != inputEnd ? juce::jmax (from, positionOf (*input)) : numSamples;
        playUntil (from, to);

        if (input == inputEnd)
            break;

        for (; input != inputEnd && positionOf (*input) <= to; ++input)
            handleInput (*input, to, hostIsPlaying);

        from = to;
    }

    if (playedInBlock)
        notifyEditor();

    // The editor's play cursor: the first tick at or after the block's end.
    juce::int64 cursor = 0;
    if (wasPlaying)
    {
        const auto& grid = hostIsPlaying ? hostGrid : ownGrid;
        const auto blockStart = hostIsPlaying ? hostSample : ownClockSample;

        if (grid.isValid())
            cursor = Fine::ticksBelow (grid.timeAt (blockStart + numSamples) + Fine::perTick - 1);
        else if (const auto tick = std::floor (timebase * info.ppqPosition); std::abs (tick) < 4.0e18)
            cursor = static_cast<juce::int64> (tick);

        if (ownClock)
            cursor = juce::jmax ((juce::int64) 0, cursor);
    }

    lastPosition.exchange (cursor);

    if (hostMoves)
    {
        if (numSamples > 0)
        {
            hostCoveredUntil = hostGrid.timeAt (hostSample + numSamples - 1);
            hostCarriesOn = false;
        }

        hostSample += numSamples;
    }
    ownClockSample = juce::jmin (ownClockSample + numSamples, SampleGrid::sampleLimit);

    std::array<juce::uint64, 2> bits {};
    for (const auto& n : heldKeys.notes())
        bits[(size_t) (n.noteNumber >> 6)] |= juce::uint64 (1) << (n.noteNumber & 63);
    heldNoteBits[0].store (bits[0], std::memory_order_relaxed);
    heldNoteBits[1].store (bits[1], std::memory_order_relaxed);

    midi.swapWith (blockOutput);
}

std::vector<int> Kestrova::getHeldNoteNumbers() const
{
    std::vector<int> notes;
    for (int note = 0; note < 128; ++note)
        if ((heldNoteBits[(size_t) (note >> 6)].load (std::memory_order_relaxed) >> (note & 63)) & 1)
            notes.push_back (note);
    return notes;
}

bool Kestrova::anchorToHost (double ppqPosition, double bpm, bool samplesContinue, int numSamples)
{
    const auto sampleRate = getSampleRate();
    const auto timebase = builtEvents.timebase;
    const auto samplesPerBeat = sampleRate * 60.0 / bpm;
    const bool sameGrid = hostAnchored && bpm == anchorBpm && sampleRate == anchorRate && timebase == anchorTimebase;

    // Hosts round their positions, so one within half a sample of where the last block ended
    // carries on from it, and so does one that is off by no more than a host's rounding while
    // its sample count runs on; anything else is a start or a jump, and the counting starts anew.
    const auto samplesOff = std::abs ((ppqPosition - expectedPpq) * samplesPerBeat);
    const bool continues = hostAnchored && sampleRate == anchorRate && timebase == anchorTimebase
                           && (samplesOff < 0.5 || (samplesContinue && samplesOff < samplesPerBeat / 480.0));
    const bool rolling = continues && bpm == anchorBpm;

    // A transport that says it plays but stands where the last block started (stalled, or a play
    // head that never moves) would replay that block's notes in every block: it plays nothing
    // until it moves on.
    const bool stalled = sameGrid && ! rolling && ppqPosition == lastHostPpq;
    lastHostPpq = ppqPosition;

    if (stalled)
        return false;

    // At a new tempo the counting starts anew, but the transport goes on: the new block takes up
    // exactly where the last one's times ended, so that an event in between plays once, on the
    // new block's first sample.
    hostCarriesOn = continues && ! rolling;

    if (! rolling)
    {
        hostAnchored = hostGrid.set (sampleRate, bpm, timebase, ppqPosition);
        hostSample = 0;
        anchorBpm = bpm;
        anchorRate = sampleRate;
        anchorTimebase = timebase;
    }

    expectedPpq = ppqPosition + numSamples / samplesPerBeat;
    return hostAnchored;
}

void Kestrova::playWindow (const SampleGrid& grid, juce::int64 first, juce::int64 end, juce::int64 blockStart,
                           std::optional<FineTime> playedUntil, BlockBudget& budget)
{
    const auto loopLength = builtEvents.loopLength;
    const auto timebase = builtEvents.timebase;
    const auto resetBeats = loopReset.load (std::memory_order_relaxed);
    // A reset further away than any tick a block can reach never happens; such a length (from a
    // restored state) would not even fit the tick type.
    const auto resetTicks = resetBeats > 0.0 ? std::ceil (timebase * resetBeats) : 0.0;
    const auto resetLength = resetTicks >= 1.0 && resetTicks < 4.0e18 ? static_cast<juce::int64> (resetTicks) : 0;
    const bool resetActive = resetLength >= 1;

    const Groove groove (swing->get(), swingGrid->getIndex() == 0 ? 2 : 4, gate->get(), timebase, loopLength);

    auto& events = builtEvents.events;
    auto& actions = builtEvents.actions;
    auto& sounding = builtEvents.sounding;

    // An event sounds at the first sample at or after its time: those of this window lie after
    // the time of its first sample's predecessor and no later than the time of its last sample.
    // Swing only ever delays, so the pattern times to look at reach back by its largest delay.
    const auto after = playedUntil.value_or (grid.timeAt (first - 1));
    const auto until = grid.timeAt (end - 1) + 1;
    const auto firstTick = juce::jmax ((juce::int64) 0, Fine::ticksBelow (after - groove.maxDelay()));
    const auto endTick = addTicks (Fine::ticksBelow (until), 2);

    // Walk the ticks pass by pass. The pattern position of a tick is taken with the loop reset
    // first (passes restart at every multiple of the reset length, the last pass before a reset
    // is cut short) and the loop length second.
    for (auto t = firstTick; t < endTick && budget.passes-- > 0 && budget.messages > 0;)
    {
        const auto sinceReset = resetActive ? floorMod (t, resetLength) : t;
        const auto resetEnd = resetActive ? addTicks (t - sinceReset, resetLength) : std::numeric_limits<juce::int64>::max();
        const auto position = floorMod (sinceReset, loopLength);
        const auto passStart = t - position;
        const auto passEnd = juce::jmin (addTicks (passStart, loopLength), resetEnd);
        const auto walkEnd = juce::jmin (endTick, passEnd);

        const auto passStartTime = Fine::ofTicks (passStart);
        const auto passEndTime = Fine::ofTicks (passEnd);

        // Nothing of a pass sounds once the next one has begun. Consecutive windows share out the
        // times between them, so an event plays once even where inexact arithmetic (a far
        // transport, an odd tempo) would place it a sample outside: it is held inside.
        auto add = [&] (PlaybackAction::Kind kind, FineTime time, std::uint32_t index, int part = 0)
        {
            if (time >= passEndTime || time <= after || time >= until)
                return;

            // A time that the block before left for this one sounds on its first sample.
            const auto sample = juce::jlimit (first, end - 1, grid.firstSampleAtOrAfter (time));
            actions.push_back ({ sample, kind, static_cast<std::uint8_t> (part), time, index });
        };

        // A ratcheted note's parts from the given one on: each starts where the one before stops.
        auto addParts = [&] (const EventNoteData& entry, std::uint32_t index, int fromPart, FineTime partLength)
        {
            const auto start = Fine::ofTicks (entry.start);
            for (auto part = fromPart; part < juce::jlimit (1, NoteData::maxRatchet, entry.ratchet); ++part)
            {
                const auto partStart = start + part * partLength;
                add (PlaybackAction::noteOn, passStartTime + groove.place (partStart), index, part);
                add (PlaybackAction::noteOff, passStartTime + groove.place (partStart + partLength), index);
            }
        };

        actions.clear();

        if (t == passStart)
            add (PlaybackAction::passStart, passStartTime, 0);

        for (const auto index : sounding)
        {
            const auto& entry = builtEvents.data[index];
            add (PlaybackAction::noteOff, passStartTime + entry.endTime, index);
            addParts (entry, index, entry.part + 1, entry.partLength);
        }

        auto it = std::lower_bound (events.begin(), events.end(), t - passStart,
                                    [] (const BuiltEvent& e, juce::int64 time) { return e.time < time; });

        for (; it != events.end() && it->time < walkEnd - passStart; ++it)
        {
            for (const auto index : it->noteOns)
            {
                const auto& entry = builtEvents.data[index];
                if (playsInPass (entry, builtEvents.seed, passStart))
                    addParts (entry, index, 0, groove.partLength (entry));
            }
        }

        std::sort (actions.begin(), actions.end());

        for (const auto& action : actions)
            budget.messages -= perform (action, static_cast<int> (action.sample - blockStart), groove);

        t = walkEnd;
    }
}

int Kestrova::silence (EventNoteData& entry, int offset)
{
    if (entry.lastNote < 0)
        return 0;

    blockOutput.addEvent (noteOffMessage (entry.lastChannel, entry.lastNote), offset);
    playingNotes.markSilent (entry.lastChannel, entry.lastNote);
    entry.lastNote = -1;
    entry.lastChannel = -1;
    return 1;
}

int Kestrova::stopEntry (EventNoteData& entry, std::uint32_t index, int offset)
{
    if (silence (entry, offset) == 0)
        return 0;

    auto& sounding = builtEvents.sounding;
    const auto it = std::lower_bound (sounding.begin(), sounding.end(), index);
    if (it != sounding.end() && *it == index)
        sounding.erase (it);

    return 1;
}

int Kestrova::perform (const PlaybackAction& action, int offset, const Groove& groove)
{
    auto& sounding = builtEvents.sounding;

    if (action.kind == PlaybackAction::passStart)
    {
        // Every pass through the loop start stops whatever still sounds, e.g. after a loop reset.
        int messages = 0;
        for (const auto index : sounding)
            messages += silence (builtEvents.data[index], offset);
        sounding.clear();
        return messages;
    }

    auto& entry = builtEvents.data[action.index];

    if (action.kind == PlaybackAction::noteOff)
        return stopEntry (entry, action.index, offset);

    if (heldKeys.notes().isEmpty())
        return 0;

    const auto& held = heldKeys.notes();
    const auto numHeld = static_cast<juce::int64> (held.size());
    const auto row = static_cast<juce::int64> (entry.noteNumber);
    const auto key = held.getReference (static_cast<int> (floorMod (row, numHeld)));
    const auto velocity = usingInputVelocity->get() ? key.velocity * entry.velocity * 1.25 : entry.velocity;

    auto note = static_cast<juce::int64> (key.noteNumber);
    if (octaves->get())
        note += 12 * floorDiv (row, numHeld);

    if (note < 0 || note > 127)
        return 0;

    // The note it sounds now ends where this strike of it would: at the end of its part.
    const auto partLength = action.part == 0 ? groove.partLength (entry) : entry.partLength;
    entry.part = action.part;
    entry.partLength = partLength;
    entry.endTime = groove.place (Fine::ofTicks (entry.start) + (action.part + 1) * partLength);

    if (note == entry.lastNote)
        return 0;

    // An entry sounds one note. Struck again before its end with another one (a host loop
    // jumped back over its start after the held keys changed), it releases the old one first,
    // which would otherwise hang until the transport stops.
    auto messages = stopEntry (entry, action.index, offset);

    // Stored clamped so that the note-off and the sounding-note set name the channel really used.
    entry.lastNote = static_cast<int> (note);
    entry.lastChannel = clampChannel (outputMidiChannel.load (std::memory_order_relaxed));
    blockOutput.addEvent (noteOnMessage (entry.lastChannel, entry.lastNote, static_cast<float> (velocity)), offset);
    playingNotes.markSounding (entry.lastChannel, entry.lastNote);
    sounding.insert (std::lower_bound (sounding.begin(), sounding.end(), action.index), action.index);

    return messages + 1;
}

void Kestrova::stopAll (int offset)
{
    if (playingNotes.any())
        for (int channel = 1; channel <= PlayingNoteSet::numChannels; ++channel)
            for (int note = 0; note < PlayingNoteSet::numNotes; ++note)
                if (playingNotes.isSounding (channel, note))
                    blockOutput.addEvent (noteOffMessage (channel, note), offset);

    playingNotes.clear();

    for (auto& entry : builtEvents.data)
    {
        entry.lastNote = -1;
        entry.lastChannel = -1;
    }

    builtEvents.sounding.clear();
}

//==============================================================================
void Kestrova::handleInput (const juce::MidiMessageMetadata& metadata, int position, bool hostIsPlaying)
{
    const auto* data = metadata.data;
    const auto size = metadata.numBytes;

    if (size <= 0)
        return;

    const auto inputChannel = inputMidiChannel.load (std::memory_order_relaxed);
    const bool hasChannel = data[0] < 0xf0;
    const int channel = hasChannel ? (data[0] & 0x0f) + 1 : 0;
    const bool matches = inputChannel == 0 || (hasChannel && channel == inputChannel);

    const bool noteOn = isNoteOnBytes (data, size);
    const bool noteOff = ! noteOn && isNoteOffBytes (data, size);

    const auto latchMode = getLatchMode();

    // The pedal that holds keys is this plug-in's: the instrument would smear the figure.
    if (matches && size >= 3 && (data[0] & 0xf0) == 0xb0 && data[1] == 64 && sustainHoldsKeys.load (std::memory_order_relaxed))
    {
        heldKeys.setPedal (data[2] >= 64, latchMode);
        return;
    }

    if (! matches || (! noteOn && ! noteOff))
    {
        if (noteOn)
            playingNotes.markSounding (channel, data[1] & 0x7f);
        else if (noteOff)
        {
            playingNotes.markSilent (channel, data[1] & 0x7f);
            // A key that passed through before the input channel changed has its note-off now.
            passedThroughNotes.markSilent (channel, data[1] & 0x7f);
        }

        blockOutput.addEvent (data, size, position);
        return;
    }

    const auto note = data[1] & 0x7f;
    if (noteOn)
    {
        // The own clock starts over, on this key's sample, when it starts a new figure.
        if (heldKeys.press (note, data[2] / 127.0, latchMode))
            ownClockSample = -static_cast<juce::int64> (position);
    }
    else
    {
        heldKeys.release (note, latchMode);
    }

    // A note that passed through gets its note-off through too, also when the transport has
    // started or the mode has changed since: else the instrument behind holds it.
    if ((! hostIsPlaying && getEffectiveNonPlayingMode() == NonPlayingMode::PASSTHROUGH)
        || (noteOff && passedThroughNotes.isSounding (channel, note)))
    {
        blockOutput.addEvent (data, size, position);

        if (noteOn)
            passedThroughNotes.markSounding (channel, note);
        else
            passedThroughNotes.markSilent (channel, note);
    }
}

//==============================================================================
juce::ValueTree Kestrova::toValueTree() const
{
    juce::ValueTree state (stateType);
    state.appendChild (pattern.toValueTree(), nullptr);
    {
        const std::lock_guard<std::mutex> lock (pendingEditorStateMutex);
        state.appendChild ((pendingEditorState.has_value() ? *pendingEditorState : editorState).toValueTree(), nullptr);
    }

    state.setProperty (loopResetId, StrictXml::exactNumber (loopReset.load()), nullptr);
    state.setProperty (patternXmlId, patternXml, nullptr);
    state.setProperty (octavesId, octaves->get(), nullptr);
    state.setProperty (usingInputVelocityId, usingInputVelocity->get(), nullptr);
    state.setProperty (numInputNotesId, numInputNotes.load(), nullptr);
    state.setProperty (outputMidiChannelId, outputMidiChannel.load(), nullptr);
    state.setProperty (inputMidiChannelId, inputMidiChannel.load(), nullptr);
    state.setProperty (nonPlayingModeOverrideId, nonPlayingModeToString (nonPlayingModeOverride.load()), nullptr);

    // Written only when set, so that a state without them keeps the bytes it always had.
    if (swing->get() != straightSwing)
        state.setProperty (swingId, swing->get(), nullptr);
    if (getSwingGrid() != SwingGrid::sixteenths)
        state.setProperty (swingGridId, swingGrid->getCurrentChoiceName(), nullptr);
    if (gate->get() != fullGate)
        state.setProperty (gateId, gate->get(), nullptr);
    if (getLatchMode() != LatchMode::off)
        state.setProperty (latchId, latch->getCurrentChoiceName(), nullptr);
    if (sustainHoldsKeys.load())
        state.setProperty (sustainPedalId, sustainHoldsKeysText, nullptr);

    return state;
}

void Kestrova::getStateInformation (juce::MemoryBlock& destData)
{
    destData.setSize (0);
    juce::MemoryOutputStream stream (destData, false);
    stream.writeString (toValueTree().toXmlString());
    stream.flush();
}

void Kestrova::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    juce::MemoryInputStream stream (data, static_cast<size_t> (sizeInBytes), false);
    const auto text = stream.readString();

    const auto xml = StrictXml::parse (text);
    if (xml == nullptr)
        return;

    const auto state = juce::ValueTree::fromXml (*xml);
    if (! state.isValid() || ! state.hasType (stateType))
        return;

    // Everything is read before anything of the instance changes, so a bad block changes nothing.
    std::optional<Pattern> restoredPattern;
    std::optional<EditorState> restoredEditorState;

    try
    {
        restoredPattern.emplace (Pattern::fromValueTree (state.getChildWithName (Pattern::treeType)));

        const auto editorTree = state.getChildWithName (EditorState::treeType);
        if (editorTree.isValid())
            restoredEditorState = EditorState::fromValueTree (editorTree);
    }
    catch (const std::invalid_argument&)
    {
        return;
    }

    if (restoredEditorState.has_value())
    {
        const std::lock_guard<std::mutex> lock (pendingEditorStateMutex);

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            pendingEditorState.reset();
            editorState = *restoredEditorState;
        }
        else
        {
            pendingEditorState = *restoredEditorState;
        }
    }

    if (state.hasProperty (loopResetId))
        loopReset.exchange (StrictXml::doubleOf (state[loopResetId], 0.0));

    if (state.hasProperty (octavesId))
        *octaves = static_cast<bool> (state[octavesId]);

    if (state.hasProperty (usingInputVelocityId))
        *usingInputVelocity = static_cast<bool> (state[usingInputVelocityId]);

    if (state.hasProperty (numInputNotesId))
        numInputNotes.store (static_cast<int> (state[numInputNotesId]));

    if (state.hasProperty (outputMidiChannelId))
        outputMidiChannel.store (static_cast<int> (state[outputMidiChannelId]));

    if (state.hasProperty (inputMidiChannelId))
    {
        // Keys held on the old input channel come up on one that no longer counts; forgotten now,
        // they would otherwise stay held and keep the pattern playing.
        const auto channel = static_cast<int> (state[inputMidiChannelId]);
        if (inputMidiChannel.exchange (channel) != channel)
            clearInputNotesRequested.store (true);
    }

    if (state.hasProperty (nonPlayingModeOverrideId))
        nonPlayingModeOverride.store (nonPlayingModeFromString (state[nonPlayingModeOverrideId].toString()));

    // A state from before swing and gate existed plays straight and at the drawn lengths.
    *swing = percentOf (state[swingId], straightSwing, minSwing, maxSwing);
    *swingGrid = state[swingGridId].toString() == "1/8" ? 0 : 1;
    *gate = percentOf (state[gateId], fullGate, minGate, maxGate);
    *latch = juce::jmax (0, latchModeNames.indexOf (state[latchId].toString()));
    setSustainHoldsKeys (state[sustainPedalId].toString() == sustainHoldsKeysText);

    setPattern (*restoredPattern);

    // The history was of the pattern the host has just replaced.
    if (juce::MessageManager::existsAndIsCurrentThread())
        undoManager.clearUndoHistory();
    else
        clearHistoryRequested.store (true);
}

void Kestrova::applyPendingEditorState()
{
    if (clearHistoryRequested.exchange (false))
        undoManager.clearUndoHistory();

    const std::lock_guard<std::mutex> lock (pendingEditorStateMutex);
    if (pendingEditorState.has_value())
    {
        editorState = *pendingEditorState;
        pendingEditorState.reset();
    }
}

void Kestrova::setPattern (const Pattern& newPattern)
{
    {
        const PatternLock lock (pattern.getMutex());
        pattern = newPattern;
    }

    requestRebuild();
}

bool Kestrova::loadPatternFromFile (const juce::File& file)
{
    const auto loaded = Pattern::loadFromFile (file);
    if (! loaded.has_value())
        return false;

    setPattern (*loaded);
    return true;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Kestrova();
}
