#include "Player.h"

#include "NoteData.h"
#include "Ticks.h"

#include <cmath>
#include <limits>

namespace
{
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

// Whether a note of a chance below 1 plays in the pass that starts at the tick: the same song
// position always gives the same answer, so a render equals a live run and a host loop replays
// the same bars, while successive passes differ.
bool playsInPass (const EventNoteData& entry, juce::uint32 seed, juce::int64 passStart) noexcept
{
    if (entry.chance >= 1.0)
        return true;
    if (!(entry.chance > 0.0))
        return false;

    // splitmix64's finaliser over the seed, the note and the pass.
    auto x = ((static_cast<juce::uint64> (seed) << 32) | entry.noteIndex) ^ (static_cast<juce::uint64> (passStart) * 0x9e3779b97f4a7c15ull);
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;

    return static_cast<double> (x >> 11) * 0x1p-53 < entry.chance;
}
} // namespace

//==============================================================================
Player::Player()
{
    // The output buffer is sized up front so that blocks do not allocate.
    blockOutput.ensureSize (8192);
}

void Player::takeOver (BuiltEvents& rebuilt) noexcept
{
    stopPending = true;
    std::swap (builtEvents, rebuilt);
}

Player::Report Player::playBlock (const HostTransport::Position& transport, const Settings& blockSettings,
    const Requests& requests, juce::MidiBuffer& midi, int numSamples)
{
    settings = blockSettings;
    stopPending = stopPending || requests.stopAll;

    Report report;
    const bool hostIsPlaying = transport.isPlaying;
    const bool ownClock = !hostIsPlaying && settings.nonPlayingMode == NonPlayingMode::PATTERN;

    // Hosts send blocks of no samples to flush parameters. A message in one lies outside the block
    // and is lost, so a stop waits for the next block that has samples.
    const bool canSend = numSamples > 0;

    report.timeSigNumerator = transport.timeSigNumerator;
    report.timeSigDenominator = transport.timeSigDenominator;

    if (ownClock)
    {
        followOwnClock (transport.bpm > 0.0 ? transport.bpm : 128.0);
        report.timeSigNumerator = transport.timeSigNumerator > 0 ? transport.timeSigNumerator : 3;
        report.timeSigDenominator = transport.timeSigDenominator > 0 ? transport.timeSigDenominator : 4;
    }

    const bool hostMoves = hostIsPlaying && anchorToHost (transport.ppqPosition, transport.bpm, transport.samplesContinue, numSamples);
    if (!hostIsPlaying)
        hostAnchored = false;

    // The held keys change only here and where input arrives.
    heldKeysChanged = heldKeysChanged || requests.clearInputNotes || requests.releaseSustain || settings.latch != lastLatch;

    if (requests.clearInputNotes)
        heldKeys.clear();

    // Latch switched off lets go of every latched note that no key holds.
    if (settings.latch == Latch::off && lastLatch != Latch::off)
        heldKeys.keepOnlyKeysDown();
    lastLatch = settings.latch;

    if (requests.releaseSustain)
        heldKeys.setPedal (false, settings.latch);

    blockOutput.clear();

    const bool hasPattern = !builtEvents.events.empty() && builtEvents.loopLength > 0;
    BlockBudget budget { 2 * static_cast<juce::int64> (numSamples) + 64, static_cast<juce::int64> (numSamples) / 4 + 256 };

    // The held keys change at the samples where keys go down and up: the block is played in the
    // stretches between, each with the keys held there, and the input at a sample counts before
    // the pattern's events at that sample.
    auto playUntil = [&] (int from, int to)
    {
        const bool playing = hasPattern && (hostIsPlaying || (ownClock && !heldKeys.notes().isEmpty()));

        if (playing)
        {
            if (canSend && stopPending)
            {
                stopPending = false;
                stopAll (from);
            }

            if (!heldKeys.notes().isEmpty())
                report.numHeldNotes = heldKeys.notes().size();

            const auto& grid = hostIsPlaying ? hostGrid : ownGrid;
            const auto blockStart = hostIsPlaying ? hostSample : ownClockSample;
            if (grid.isValid() && to > from && (hostMoves || !hostIsPlaying))
                playWindow (grid, blockStart + from, blockStart + to, blockStart,
                    hostIsPlaying && hostCarriesOn && from == 0 ? std::optional<FineTime> (hostCoveredUntil) : std::nullopt, budget);

            wasPlaying = true;
            report.changed = true;
        }
        else if (canSend || !wasPlaying)
        {
            if (wasPlaying)
            {
                report.changed = true;
                stopAll (from);
            }

            wasPlaying = false;
        }
    };

    auto input = midi.begin();
    const auto inputEnd = midi.end();
    auto positionOf = [numSamples] (const juce::MidiMessageMetadata& m)
    { return juce::jlimit (0, juce::jmax (0, numSamples), m.samplePosition); };

    for (int from = 0;;)
    {
        const auto to = input != inputEnd ? juce::jmax (from, positionOf (*input)) : numSamples;
        playUntil (from, to);

        if (input == inputEnd)
            break;

        for (; input != inputEnd && positionOf (*input) <= to; ++input)
            handleInput (*input, to, hostIsPlaying);
        heldKeysChanged = true;

        from = to;
    }

    report.cursor = wasPlaying ? cursorAfter (numSamples, transport.ppqPosition, hostIsPlaying, ownClock) : 0;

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

    if (heldKeysChanged)
    {
        heldNoteBits = {};
        for (const auto& n : heldKeys.notes())
            heldNoteBits[(size_t) (n.noteNumber >> 6)] |= juce::uint64 (1) << (n.noteNumber & 63);
        heldKeysChanged = false;
    }
    report.heldNoteBits = heldNoteBits;

    midi.swapWith (blockOutput);
    return report;
}

juce::int64 Player::cursorAfter (int numSamples, double ppqPosition, bool hostIsPlaying, bool ownClock) const
{
    const auto& grid = hostIsPlaying ? hostGrid : ownGrid;
    const auto blockStart = hostIsPlaying ? hostSample : ownClockSample;

    juce::int64 cursor = 0;
    if (grid.isValid())
        cursor = Fine::ticksBelow (grid.timeAt (blockStart + numSamples) + Fine::perTick - 1);
    else if (const auto tick = std::floor (builtEvents.timebase * ppqPosition); std::abs (tick) < 4.0e18)
        cursor = static_cast<juce::int64> (tick);

    return ownClock ? juce::jmax ((juce::int64)0, cursor) : cursor;
}

void Player::followOwnClock (double bpm)
{
    const auto timebase = builtEvents.timebase;
    if (bpm != ownBpm || settings.sampleRate != ownRate || timebase != ownTimebase)
    {
        ownGrid.set (settings.sampleRate, bpm, timebase, 0.0);
        ownBpm = bpm;
        ownRate = settings.sampleRate;
        ownTimebase = timebase;
    }
}

bool Player::anchorToHost (double ppqPosition, double bpm, bool samplesContinue, int numSamples)
{
    const auto sampleRate = settings.sampleRate;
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
    const bool stalled = sameGrid && !rolling && ppqPosition == lastHostPpq;
    lastHostPpq = ppqPosition;

    if (stalled)
        return false;

    // At a new tempo the counting starts anew, but the transport goes on: the new block takes up
    // exactly where the last one's times ended, so that an event in between plays once, on the
    // new block's first sample.
    hostCarriesOn = continues && !rolling;

    if (!rolling)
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

const Groove& Player::grooveFor (int timebase, juce::int64 loopLength) noexcept
{
    const GrooveKey key { settings.swing, settings.swingStepsPerBeat, settings.gate, timebase, loopLength };
    if (! (key == grooveKey))
    {
        groove = Groove (key.swing, key.stepsPerBeat, key.gate, key.timebase, key.loopLength);
        grooveMaxDelay = groove.maxDelay();
        grooveKey = key;
    }
    return groove;
}

//==============================================================================
void Player::playWindow (const SampleGrid& grid, juce::int64 first, juce::int64 end, juce::int64 blockStart,
    std::optional<FineTime> playedUntil, BlockBudget& budget)
{
    const auto loopLength = builtEvents.loopLength;
    const auto timebase = builtEvents.timebase;
    const auto resetBeats = settings.loopResetBeats;
    // A reset further away than any tick a block can reach never happens; such a length (from a
    // restored state) would not even fit the tick type.
    const auto resetTicks = resetBeats > 0.0 ? std::ceil (timebase * resetBeats) : 0.0;
    const auto resetLength = resetTicks >= 1.0 && resetTicks < 4.0e18 ? static_cast<juce::int64> (resetTicks) : 0;
    const bool resetActive = resetLength >= 1;

    const auto& groove = grooveFor (timebase, loopLength);

    auto& events = builtEvents.events;
    auto& actions = builtEvents.actions;
    auto& sounding = builtEvents.sounding;

    // An event sounds at the first sample at or after its time: those of this window lie after
    // the time of its first sample's predecessor and no later than the time of its last sample.
    // Swing only ever delays, so the pattern times to look at reach back by its largest delay.
    const auto after = playedUntil.value_or (grid.timeAt (first - 1));
    const auto until = grid.timeAt (end - 1) + 1;
    const auto firstTick = juce::jmax ((juce::int64)0, Fine::ticksBelow (after - grooveMaxDelay));
    const auto endTick = Ticks::add (Fine::ticksBelow (until), 2);

    // Walk the ticks pass by pass. The pattern position of a tick is taken with the loop reset
    // first (passes restart at every multiple of the reset length, the last pass before a reset
    // is cut short) and the loop length second.
    for (auto t = firstTick; t < endTick && budget.passes-- > 0 && budget.messages > 0;)
    {
        const auto sinceReset = resetActive ? Ticks::floorMod (t, resetLength) : t;
        const auto resetEnd = resetActive ? Ticks::add (t - sinceReset, resetLength) : std::numeric_limits<juce::int64>::max();
        const auto position = Ticks::floorMod (sinceReset, loopLength);
        const auto passStart = t - position;
        const auto passEnd = juce::jmin (Ticks::add (passStart, loopLength), resetEnd);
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
            [] (const BuiltEvent& e, juce::int64 time)
            { return e.time < time; });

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

int Player::silence (EventNoteData& entry, int offset)
{
    if (entry.lastNote < 0)
        return 0;

    blockOutput.addEvent (noteOffMessage (entry.lastChannel, entry.lastNote), offset);
    playingNotes.markSilent (entry.lastChannel, entry.lastNote);
    entry.lastNote = -1;
    entry.lastChannel = -1;
    return 1;
}

int Player::stopEntry (EventNoteData& entry, std::uint32_t index, int offset)
{
    if (silence (entry, offset) == 0)
        return 0;

    auto& sounding = builtEvents.sounding;
    const auto it = std::lower_bound (sounding.begin(), sounding.end(), index);
    if (it != sounding.end() && *it == index)
        sounding.erase (it);

    return 1;
}

int Player::perform (const PlaybackAction& action, int offset, const Groove& groove)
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
    const auto key = held.getReference (static_cast<int> (Ticks::floorMod (row, numHeld)));
    const auto velocity = settings.usingInputVelocity ? key.velocity * entry.velocity * 1.25 : entry.velocity;

    auto note = static_cast<juce::int64> (key.noteNumber);
    if (settings.octaves)
        note += 12 * Ticks::floorDiv (row, numHeld);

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
    entry.lastChannel = clampChannel (settings.outputChannel);
    blockOutput.addEvent (noteOnMessage (entry.lastChannel, entry.lastNote, static_cast<float> (velocity)), offset);
    playingNotes.markSounding (entry.lastChannel, entry.lastNote);
    sounding.insert (std::lower_bound (sounding.begin(), sounding.end(), action.index), action.index);

    return messages + 1;
}

void Player::stopAll (int offset)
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
void Player::handleInput (const juce::MidiMessageMetadata& metadata, int position, bool hostIsPlaying)
{
    const auto* data = metadata.data;
    const auto size = metadata.numBytes;

    if (size <= 0)
        return;

    const auto inputChannel = settings.inputChannel;
    const bool hasChannel = data[0] < 0xf0;
    const int channel = hasChannel ? (data[0] & 0x0f) + 1 : 0;
    const bool matches = inputChannel == 0 || (hasChannel && channel == inputChannel);

    const bool noteOn = isNoteOnBytes (data, size);
    const bool noteOff = !noteOn && isNoteOffBytes (data, size);

    const auto latch = settings.latch;

    // The pedal that holds keys is this plug-in's: the instrument would smear the figure.
    if (matches && size >= 3 && (data[0] & 0xf0) == 0xb0 && data[1] == 64 && settings.sustainHoldsKeys)
    {
        heldKeys.setPedal (data[2] >= 64, latch);
        return;
    }

    if (!matches || (!noteOn && !noteOff))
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
        if (heldKeys.press (note, data[2] / 127.0, latch))
            ownClockSample = -static_cast<juce::int64> (position);
    }
    else
    {
        heldKeys.release (note, latch);
    }

    // A note that passed through gets its note-off through too, also when the transport has
    // started or the mode has changed since: else the instrument behind holds it.
    if ((!hostIsPlaying && settings.nonPlayingMode == NonPlayingMode::PASSTHROUGH)
        || (noteOff && passedThroughNotes.isSounding (channel, note)))
    {
        blockOutput.addEvent (data, size, position);

        if (noteOn)
            passedThroughNotes.markSounding (channel, note);
        else
            passedThroughNotes.markSilent (channel, note);
    }
}
