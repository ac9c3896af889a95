#include "InputRouter.h"

#include "MidiClockBytes.h"
#include "Ticks.h"

namespace
{
bool isNoteOnBytes (const juce::uint8* data, int size) noexcept
{
    return size >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0;
}

bool isNoteOffBytes (const juce::uint8* data, int size) noexcept
{
    return size >= 3 && ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0));
}
} // namespace

void InputRouter::startBlock (const PlayerSettings& settings, bool clearInputNotes, bool releaseSustain)
{
    if (const auto key = settings.scaleRoot * Scale::numModes + settings.scaleMode; key != scaleKey)
    {
        scale = Scale (settings.scaleRoot, settings.scaleMode);
        scaleKey = key;
    }

    if (settings.mpe)
        mpeSwitchedOn = false;

    heldKeysChanged = heldKeysChanged || clearInputNotes || releaseSustain || settings.latch != lastLatch
        || settings.rowOrder != heldKeys.getOrder();
    heldKeys.setOrder (settings.rowOrder);

    if (clearInputNotes)
        heldKeys.clear();

    // Latch switched off lets go of every latched note that no key holds.
    if (settings.latch == HeldKeys::Latch::off && lastLatch != HeldKeys::Latch::off)
        heldKeys.keepOnlyKeysDown();
    lastLatch = settings.latch;

    if (releaseSustain)
        heldKeys.setPedal (false, settings.latch);
}

int InputRouter::noteFor (const EventNoteData& entry, double& velocity, const PlayerSettings& settings) const noexcept
{
    if (heldKeys.notes().isEmpty())
        return -1;

    const auto heldRows = heldKeys.rows();
    const auto numHeldRows = static_cast<juce::int64> (heldRows.size());
    const auto row = static_cast<juce::int64> (entry.noteNumber);
    const auto key = heldRows[static_cast<int> (Ticks::floorMod (row, numHeldRows))];
    velocity = settings.usingInputVelocity ? key.velocity * entry.velocity * 1.25 : entry.velocity;

    // Beyond the chord, a scale's next notes above the highest held note or below the lowest.
    if (settings.scaleRows && (row < 0 || row >= numHeldRows))
    {
        const auto& byPitch = heldKeys.notes();
        return row < 0 ? scale.stepFrom (byPitch.getFirst().noteNumber, row)
                       : scale.stepFrom (byPitch.getLast().noteNumber, row - numHeldRows + 1);
    }

    auto note = static_cast<juce::int64> (key.noteNumber);
    if (settings.octaves)
        note += 12 * Ticks::floorDiv (row, numHeldRows);

    return note < 0 || note > 127 ? -1 : static_cast<int> (note);
}

int InputRouter::keyFor (const EventNoteData& entry, const PlayerSettings& settings) const noexcept
{
    const auto heldRows = heldKeys.rows();
    const auto numHeldRows = static_cast<juce::int64> (heldRows.size());
    const auto row = static_cast<juce::int64> (entry.noteNumber);
    if (numHeldRows == 0)
        return -1;

    if (settings.scaleRows && (row < 0 || row >= numHeldRows))
        return row < 0 ? heldKeys.notes().getFirst().noteNumber : heldKeys.notes().getLast().noteNumber;

    return heldRows[static_cast<int> (Ticks::floorMod (row, numHeldRows))].noteNumber;
}

int InputRouter::takeMpeChannel (EventNoteData& entry, double& velocity, int offset, const PlayerSettings& settings)
{
    const auto key = keyFor (entry, settings);
    const auto& expression = mpeInput.expressionOfKey (key);

    // The press is the velocity, as the hand plays it. A velocity of 0 would reach the instrument
    // as a note-off: a key not yet pressed plays softest.
    if (settings.pressureToVelocity)
        velocity = juce::jmax (1, expression.pressure) / 127.0;

    int messages = 0;
    entry.lastChannel = sounding.takeMpeChannel (mpeInput.outputZoneOfKey (key), key, expression, offset, messages);
    return messages;
}

juce::MidiBufferIterator InputRouter::handleUntil (juce::MidiBufferIterator input, juce::MidiBufferIterator inputEnd, int sample,
    int numSamples, bool hostIsPlaying, const PlayerSettings& settings)
{
    // Beyond the passings' room a message passes on at once.
    int count = 0;
    for (; input != inputEnd && positionOf (*input, numSamples) <= sample; ++input, ++count)
    {
        const auto passing = handleInput (*input, sample, hostIsPlaying, settings);
        if (count < (int)passings.size())
            passings[(size_t)count] = passing;
        else
            pass (*input, passing, sample);
    }
    heldKeysChanged = true;
    return input;
}

void InputRouter::passOn (juce::MidiBufferIterator first, juce::MidiBufferIterator last, int sample)
{
    int count = 0;
    for (auto it = first; it != last && count < (int)passings.size(); ++it, ++count)
        pass (*it, passings[(size_t)count], sample);
}

const InputRouter::HeldNotes& InputRouter::heldNotes()
{
    if (heldKeysChanged)
    {
        held.bits = {};
        for (const auto& n : heldKeys.notes())
            held.bits[(size_t)(n.noteNumber >> 6)] |= juce::uint64 (1) << (n.noteNumber & 63);
        held.rows = {};
        const auto rows = heldKeys.rows();
        for (int i = 0; i < rows.size(); ++i)
            held.rows[(size_t)(i >> 3)] |= juce::uint64 (rows[i].noteNumber) << (8 * (i & 7));
        held.numRows = rows.size();
        heldKeysChanged = false;
    }
    return held;
}

InputRouter::Passing InputRouter::handleInput (const juce::MidiMessageMetadata& metadata, int position, bool hostIsPlaying,
    const PlayerSettings& settings)
{
    const auto* data = metadata.data;
    const auto size = metadata.numBytes;

    if (size <= 0)
        return Passing::no;

    // The clock this plug-in sends takes the place of the input's, which would reach the
    // instrument beside it.
    if (settings.sendMidiClock && MidiClockBytes::isClockMessage (data[0]))
        return Passing::no;

    const auto inputChannel = settings.inputChannel;
    const bool hasChannel = data[0] < 0xf0;
    const int channel = hasChannel ? (data[0] & 0x0f) + 1 : 0;

    const bool noteOn = isNoteOnBytes (data, size);
    const bool noteOff = !noteOn && isNoteOffBytes (data, size);

    // A configuration message switches MPE on with the zone it sets. It passes on, so that the
    // instrument takes the same zone.
    if (hasChannel && size >= 3 && (data[0] & 0xf0) == 0xb0 && mpeInput.takeConfiguration (channel, data[1], data[2]))
        mpeSwitchedOn = !settings.mpe;

    // With MPE, the member channels' notes are the keys, and their bend, pressure and slide the
    // keys' expression, which goes out with the notes (as it is while keys pass through, and
    // beside a key that passed); the manager channel's notes pass, its pedal and programs are the input's.
    const bool mpe = isMpe (settings);
    if (mpe && hasChannel && mpeInput.isMember (channel) && mpeInput.takeExpression (data, size))
        return passedThroughNotes.anyOnChannel (channel) || (!hostIsPlaying && settings.nonPlayingMode == NonPlayingMode::PASSTHROUGH)
            ? Passing::yes
            : Passing::expression;

    const bool matches = mpe ? hasChannel && (mpeInput.isMember (channel) || (mpeInput.isManager (channel) && !noteOn && !noteOff))
                             : inputChannel == 0 || (hasChannel && channel == inputChannel);

    const auto latch = settings.latch;

    // The pedal that holds keys is this plug-in's: the instrument would smear the figure.
    if (matches && size >= 3 && (data[0] & 0xf0) == 0xb0 && data[1] == 64 && settings.sustainHoldsKeys)
    {
        heldKeys.setPedal (data[2] >= 64, latch);
        return Passing::no;
    }

    // A program change that selects a slot is this plug-in's too; one beyond the slots does nothing.
    if (matches && settings.programChangeSelects && size >= 2 && (data[0] & 0xf0) == 0xc0)
    {
        if (data[1] < PatternSlots::count)
            switcher.requestByProgram (data[1], position);
        return Passing::no;
    }

    if (!matches || (!noteOn && !noteOff))
    {
        if (noteOn)
            return Passing::sounding;

        if (noteOff)
        {
            // A key that passed through before the input channel changed has its note-off now.
            passedThroughNotes.markSilent (channel, data[1] & 0x7f);
            return Passing::silent;
        }

        return Passing::yes;
    }

    const auto note = data[1] & 0x7f;
    const bool ownClockMode = !hostIsPlaying && settings.nonPlayingMode == NonPlayingMode::PATTERN;
    if (mpe)
    {
        if (noteOn)
            mpeInput.keyDown (channel, note);
        else
            mpeInput.keyUp (channel, note);
    }

    if (noteOn)
    {
        // The own clock starts over, on this key's sample, when it starts a new figure.
        if (heldKeys.press (note, data[2] / 127.0, latch))
        {
            if (hostIsPlaying && settings.retrigger != PlayerSettings::Retrigger::off)
                catcher.askRestartAt (position);

            anchor.startOwnClockAt (position);
        }
    }
    else
    {
        heldKeys.release (note, latch);
    }

    // A key that starts the own clock starts a take with it, its last key up ends one.
    if (settings.recording)
    {
        const bool clockRunning = hostIsPlaying || (ownClockMode && !heldKeys.notes().isEmpty());
        if (noteOn)
            taker.update (position, settings.recording, clockRunning, hostIsPlaying);
        if (taker.isTaking())
            taker.takeNote (noteOn, note, noteOn ? data[2] / 127.0f : 0.0f, position, hostIsPlaying);
        if (noteOff)
            taker.update (position, settings.recording, clockRunning, hostIsPlaying);
    }

    // A note that passed through gets its note-off through too, also when the transport has
    // started or the mode has changed since: else the instrument behind holds it. Only such a
    // note-off passes: the instrument never had the others' notes (a host lets go of keys held
    // through a stop). While a take runs the player hears what they play.
    if ((noteOn && ((!hostIsPlaying && settings.nonPlayingMode == NonPlayingMode::PASSTHROUGH) || taker.isTaking()))
        || (noteOff && passedThroughNotes.isSounding (channel, note)))
    {
        if (noteOn)
            passedThroughNotes.markSounding (channel, note);
        else
            passedThroughNotes.markSilent (channel, note);

        return Passing::yes;
    }

    return Passing::no;
}

void InputRouter::pass (const juce::MidiMessageMetadata& metadata, Passing passing, int position)
{
    const auto* data = metadata.data;
    if (passing == Passing::no || metadata.numBytes <= 0)
        return;

    const auto channel = (data[0] & 0x0f) + 1;
    if (passing == Passing::expression)
    {
        sounding.follow (mpeInput.keyOnChannel (channel), data, metadata.numBytes, position);
        return;
    }

    if (passing == Passing::sounding)
        sounding.markSounding (channel, data[1] & 0x7f);
    else if (passing == Passing::silent)
        sounding.markSilent (channel, data[1] & 0x7f);

    output.add (data, metadata.numBytes, position);
}
