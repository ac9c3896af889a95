/*
 * Splits a block at incoming clock messages and at the samples where the transport has to wait,
 * and plays the pieces through the player one after another. The walk over the block applies a
 * message's effect to the state only after the samples ahead of it have been played, and a
 * transport position is computed from that state for the stretch about to start. Output and
 * reports of the stretches are gathered and replace the caller's buffer at the end. State carries
 * over from block to block, keyed to the player's running sample count, so a gap in that count
 * resets it.
 */
#include "MidiClockFollower.h"

#include "MidiClockBytes.h"
#include "Ticks.h"

#include <cmath>
#include <limits>

namespace
{
// A clock's beat position, never below its exact value: the grid then puts an event on the clock
// on the clock's own sample, not on the one after.
double ppqOfClock (juce::int64 clock) noexcept
{
    const auto exact = static_cast<double> (clock);
    auto ppq = exact / MidiClockBytes::clocksPerBeat;
    // The fused multiply-add rounds once, so its sign shows whether the division rounded down; if
    // so, the next double up is taken. Clock 3 gives exactly 0.125 and stays as it is.
    if (std::fma (ppq, (double)MidiClockBytes::clocksPerBeat, -exact) < 0.0)
        ppq = std::nextafter (ppq, std::numeric_limits<double>::infinity());
    return ppq;
}

bool startsPlaying (const juce::MidiBuffer& midi) noexcept
{
    for (const auto m : midi)
        if (m.numBytes > 0 && (m.data[0] == MidiClockBytes::start || m.data[0] == MidiClockBytes::continuePlaying))
            return true;
    return false;
}
} // namespace

MidiClockFollower::MidiClockFollower()
{
    // Sized up front so that blocks do not allocate.
    stretchMidi.ensureSize (8192 * 9);
    followedOutput.ensureSize (16384 * 9);
}

Player::Report MidiClockFollower::playBlock (Player& player, const HostTransport::Position& host, const PlayerSettings& settings,
    const Player::Requests& requests, juce::MidiBuffer& midi, int numSamples)
{
    // Blocks played without following leave what the clock said behind.
    const auto blockStart = player.getSamplesPlayed();
    // The initial -1 makes the first block start from a reset too.
    if (blockStart != expectedBlockStart)
        forget();
    expectedBlockStart = blockStart + juce::jmax (0, numSamples);

    // While the host plays, its transport leads; and a clock that does not run moves nothing. The
    // clock is listened to all the same.
    if (host.isPlaying || (state == State::stopped && !startsPlaying (midi)))
    {
        // Tempo and song position gathered here are ready when a Start comes or the host stops, so
        // following can begin in the middle of a run.
        for (const auto m : midi)
            take (m, blockStart + InputRouter::positionOf (m, numSamples));
        return player.playBlock (host, settings, requests, midi, numSamples);
    }

    const auto sampleRate = settings.sampleRate;
    report = {};
    firstStretch = true;
    auto input = midi.begin();
    const auto inputEnd = midi.end();
    int from = 0;

    // The stretches end at the clock's messages, and where the transport reaches the next clock.
    auto playUntil = [&] (int to)
    {
        while (from < to)
        {
            auto end = to;
            // Asked again for every stretch, since messages change the answer. A wait point at or
            // before from makes no cut, so no stretch is empty and the loop advances. With a clock
            // at sample 100 and an interval of 500.5, the cut falls at 601.
            if (const auto waits = waitsFrom (host, sampleRate); waits.has_value() && *waits - blockStart > from && *waits - blockStart < to)
                end = static_cast<int> (*waits - blockStart);

            playStretch (player, positionAt (blockStart + from, host, sampleRate), settings, requests, input, inputEnd, from, end, numSamples);
            from = end;
        }
    };

    for (auto it = midi.begin(); it != inputEnd; ++it)
    {
        const auto message = *it;
        if (message.numBytes <= 0 || !MidiClockBytes::isClockMessage (message.data[0]))
            continue;

        const auto at = InputRouter::positionOf (message, numSamples);
        // Must come before take, so that the samples ahead of the message play in the old state.
        // Messages on one sample add no stretch between them: a Start and a clock there both count
        // before that sample plays.
        playUntil (at);
        take (message, blockStart + at);
    }

    playUntil (numSamples);

    // A block of no samples still tells the player where the transport stands.
    if (firstStretch)
        playStretch (player, positionAt (blockStart, host, sampleRate), settings, requests, input, inputEnd, 0, numSamples, numSamples);

    // The swap has to wait until here, because input and inputEnd point into midi while stretches
    // are played.
    followedOutput.clear();
    output.writeTo (followedOutput);
    midi.swapWith (followedOutput);
    return report;
}

// Plays [from, to) with offsets made relative to from, then shifts the output back. The input
// iterator is shared by reference, so the next stretch goes on where this one broke off; a message
// exactly at to belongs to that next one.
void MidiClockFollower::playStretch (Player& player, const HostTransport::Position& transport, const PlayerSettings& settings,
    const Player::Requests& requests, juce::MidiBufferIterator& input, juce::MidiBufferIterator inputEnd, int from, int to,
    int numSamples)
{
    const bool last = to >= numSamples;
    for (; input != inputEnd; ++input)
    {
        const auto message = *input;
        const auto at = InputRouter::positionOf (message, numSamples);
        if (at >= to && !last)
            break;
        stretchInput.add (message.data, message.numBytes, at - from);
    }

    stretchMidi.clear();
    stretchInput.writeTo (stretchMidi);

    // Requests go with the first stretch only, or a block cut in three would carry them out three
    // times.
    const auto played = player.playBlock (transport, settings, firstStretch ? requests : Player::Requests {}, stretchMidi, to - from);
    firstStretch = false;

    for (const auto message : stretchMidi)
        output.add (message.data, message.numBytes, message.samplePosition + from);

    // The block's report: the last stretch's, with what any stretch left for the editor.
    const auto changed = report.changed || played.changed;
    // A negative value means nothing to report, so an earlier stretch's value survives it.
    const auto numHeldNotes = played.numHeldNotes >= 0 ? played.numHeldNotes : report.numHeldNotes;
    const auto slotByProgram = played.slotByProgram >= 0 ? played.slotByProgram : report.slotByProgram;
    report = played;
    report.changed = changed;
    report.numHeldNotes = numHeldNotes;
    report.slotByProgram = slotByProgram;
}

void MidiClockFollower::take (const juce::MidiMessageMetadata& message, juce::int64 sample) noexcept
{
    if (message.numBytes <= 0)
        return;

    switch (message.data[0])
    {
    case MidiClockBytes::clock:
        // Two clocks on one sample give no interval, and the previous one stays in use.
        if (hasPreviousClock && !intervalBroken && sample > previousClockSample)
            lastInterval = static_cast<double> (sample - previousClockSample);
        hasPreviousClock = true;
        intervalBroken = false;
        previousClockSample = sample;

        if (state != State::stopped)
        {
            // Read before the next lines overwrite state and locating, which tell whether this
            // clock places the transport anew.
            jumped = state == State::waiting || locating;
            state = State::rolling;
            locating = false;
            lastClock = nextClock;
            nextClock = lastClock < std::numeric_limits<juce::int64>::max() ? lastClock + 1 : lastClock;
            lastClockSample = sample;
        }
        break;

    // A master that sends no clocks while it is stopped would have its pause taken for an interval.
    case MidiClockBytes::start:
        // Only the count is set here; the transport moves to it when the next clock arrives.
        nextClock = 0;
        intervalBroken = true;
        if (state == State::rolling)
            locating = true;
        else
            state = State::waiting;
        break;

    case MidiClockBytes::continuePlaying:
        // nextClock is kept, so playing resumes after the last clock taken or at a song position
        // received meanwhile.
        intervalBroken = true;
        if (state == State::stopped)
            state = State::waiting;
        break;

    case MidiClockBytes::stop:
        state = State::stopped;
        locating = false;
        break;

    case MidiClockBytes::songPosition:
        if (message.numBytes >= 3)
        {
            // The low seven bits come first: data bytes 0x10 and 0x01 make 144 sixteenths, which
            // is clock 864 or beat 36.
            nextClock = MidiClockBytes::clocksPerSongPositionStep * ((message.data[1] & 0x7f) | ((message.data[2] & 0x7f) << 7));
            if (state == State::rolling)
                locating = true;
        }
        break;

    default:
        break;
    }
}

// lastInterval is kept, so the last measured tempo serves until two new clocks replace it.
void MidiClockFollower::forget() noexcept
{
    state = State::stopped;
    locating = false;
    jumped = true;
    nextClock = 0;
    hasPreviousClock = false;
    intervalBroken = false;
}

double MidiClockFollower::samplesPerClock (const HostTransport::Position& host, double sampleRate) const noexcept
{
    // Until two clocks have come, the host's tempo, or 120 bpm.
    const auto bpm = host.hasBpm && host.bpm > 0.0 && std::isfinite (host.bpm) ? host.bpm : 120.0;
    // At 48000 Hz and 120 bpm this is 1000 samples. The range check below also turns a NaN into 0
    // and keeps the rounded-up value within 64 bits.
    const auto perClock = lastInterval > 0.0 ? lastInterval : 60.0 * sampleRate / (MidiClockBytes::clocksPerBeat * bpm);
    return perClock > 0.0 && perClock < 1.0e15 ? perClock : 0.0;
}

HostTransport::Position MidiClockFollower::positionAt (juce::int64 sample, const HostTransport::Position& host, double sampleRate) const noexcept
{
    auto position = host;
    const auto perClock = samplesPerClock (host, sampleRate);
    if (state != State::rolling || perClock <= 0.0)
    {
        position.isPlaying = false;
        return position;
    }

    position.isPlaying = true;
    position.bpm = 60.0 * sampleRate / (MidiClockBytes::clocksPerBeat * perClock);
    position.hasBpm = true;
    position.hasBarStart = false;
    position.samplesContinue = false;

    const auto sinceClock = sample - lastClockSample;
    // While locating, nextClock may already hold the new place, so the standstill is computed from
    // lastClock instead.
    if (locating || sinceClock >= static_cast<juce::int64> (std::ceil (perClock)))
    {
        position.standsStill = true;
        position.ppqPosition = ppqOfClock (Ticks::add (lastClock, 1));
    }
    else if (sinceClock == 0)
    {
        position.ppqPosition = ppqOfClock (lastClock);
        position.goesOn = !jumped;
    }
    else
    {
        // Here sinceClock is below perClock, so the fraction stays under one clock: 250 of 1000
        // samples after clock 5 gives 5.25 / 24 = 0.21875 beats.
        position.ppqPosition = (static_cast<double> (lastClock) + static_cast<double> (sinceClock) / perClock) / MidiClockBytes::clocksPerBeat;
    }

    return position;
}

std::optional<juce::int64> MidiClockFollower::waitsFrom (const HostTransport::Position& host, double sampleRate) const noexcept
{
    const auto perClock = samplesPerClock (host, sampleRate);
    if (state != State::rolling || locating || perClock <= 0.0)
        return std::nullopt;

    // Must round as positionAt does, so that the stretch cut here starts at the standstill.
    return lastClockSample + static_cast<juce::int64> (std::ceil (perClock));
}
