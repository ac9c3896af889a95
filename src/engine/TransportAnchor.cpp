#include "TransportAnchor.h"

#include "MidiClockBytes.h"

#include <cmath>

TransportAnchor::Anchoring TransportAnchor::anchorToHost (double ppqPosition, double bpm, bool samplesContinue, int numSamples,
    double sampleRate, int playingSlot, bool goesOn, bool standsStill)
{
    Anchoring anchoring;
    if (standsStill)
        return anchoring;

    const auto samplesPerBeat = sampleRate * 60.0 / bpm;
    const bool sameGrid = hostAnchored && bpm == anchorBpm && sampleRate == anchorRate;

    // Hosts round their positions, so one within half a sample of where the last block ended
    // carries on from it, and so does one that is off by no more than a host's rounding while
    // its sample count runs on; anything else is a start or a jump, and the counting starts anew.
    const auto samplesOff = std::abs ((ppqPosition - expectedPpq) * samplesPerBeat);
    // A MIDI clock is anchored anew at every clock, at no more than a sample behind where the last
    // block ended, or anywhere ahead of it: its position is exact there.
    const bool placedAnew = goesOn && hostAnchored && sampleRate == anchorRate && (ppqPosition - expectedPpq) * samplesPerBeat > -1.0;
    const bool continues = placedAnew
        || (hostAnchored && sampleRate == anchorRate && (samplesOff < 0.5 || (samplesContinue && samplesOff < samplesPerBeat / 480.0)));
    const bool rolling = continues && bpm == anchorBpm && !placedAnew;

    // A transport that says it plays but stands where the last block started (stalled, or a play
    // head that never moves) would replay that block's notes in every block: it plays nothing
    // until it moves on.
    const bool stalled = sameGrid && !rolling && !placedAnew && ppqPosition == lastHostPpq;
    lastHostPpq = ppqPosition;

    if (stalled)
        return anchoring;

    // At a new tempo the counting starts anew, but the transport goes on: the new block takes up
    // exactly where the last one's times ended, so that an event in between plays once, on the
    // new block's first sample.
    hostCarriesOn = continues && !rolling;

    // A start or a jump begins a new run: what struck before may strike again.
    if (!continues)
    {
        ++strikeEpoch;
        ++hostRun;
        anchoring.newRun = true;
    }

    if (!rolling)
    {
        // Any positive timebase tells whether the transport can be placed at all; each slot's
        // grid is set from the anchor when it is first asked for.
        const auto timebase = juce::jmax (1, slots[playingSlot].timebase);
        SampleGrid probe;
        hostAnchored = probe.set (sampleRate, bpm, timebase, ppqPosition);
        ++hostVersion;
        hostSample = 0;
        anchorBpm = bpm;
        anchorRate = sampleRate;
        anchorPpq = ppqPosition;
    }

    expectedPpq = ppqPosition + numSamples / samplesPerBeat;
    anchoring.moves = hostAnchored;
    return anchoring;
}

void TransportAnchor::followOwnClock (double bpm, double sampleRate, int playingSlot)
{
    if (bpm != ownBpm || sampleRate != ownRate)
    {
        // The clock goes on from where it stands, at the new tempo: it is anchored anew at its
        // position, and the block takes up exactly where the last one's times ended, as the
        // host's transport does.
        if (ownBpm > 0.0 && ownRate > 0.0)
        {
            const auto& grid = gridFor (playingSlot, false);
            ownCarriesOn = grid.isValid();
            ownCoveredUntil = grid.timeAt (ownClockSample - 1);
            ownCoveredTimebase = slots[playingSlot].timebase;
            ownAnchorPpq += static_cast<double> (ownClockSample) * ownBpm / (60.0 * ownRate);
            ownClockSample = 0;
        }

        ++ownVersion;
        ownBpm = bpm;
        ownRate = sampleRate;
    }
}

void TransportAnchor::startOwnClockAt (int position) noexcept
{
    ownClockSample = -static_cast<juce::int64> (position);
    ownAnchorPpq = 0.0;
    ownCarriesOn = false;
    ++ownVersion;
    ++ownRun;
    ++strikeEpoch;
}

const SampleGrid& TransportAnchor::setGrid (int slot, bool host) noexcept
{
    auto& slotGrid = (host ? hostGrids : ownGrids)[(size_t)slot];
    const auto timebase = slots[slot].timebase;

    if (host)
        slotGrid.grid.set (anchorRate, anchorBpm, timebase, anchorPpq);
    else
        slotGrid.grid.set (ownRate, ownBpm, timebase, ownAnchorPpq);

    slotGrid.version = host ? hostVersion : ownVersion;
    slotGrid.timebase = timebase;
    return slotGrid.grid;
}

const SampleGrid& TransportAnchor::clockGrid (bool host) noexcept
{
    auto& clock = host ? hostClockGrid : ownClockGrid;
    const auto version = host ? hostVersion : ownVersion;

    if (clock.version != version)
    {
        if (host)
            clock.grid.set (anchorRate, anchorBpm, MidiClockBytes::clocksPerBeat, anchorPpq);
        else
            clock.grid.set (ownRate, ownBpm, MidiClockBytes::clocksPerBeat, ownAnchorPpq);

        clock.version = version;
    }

    return clock.grid;
}

std::optional<FineTime> TransportAnchor::carriedOnFrom (bool host, int timebase) const noexcept
{
    if (host && hostCarriesOn && coveredTimebase > 0)
        return Fine::floorDiv (hostCoveredUntil * timebase, coveredTimebase);
    if (!host && ownCarriesOn && ownCoveredTimebase > 0)
        return Fine::floorDiv (ownCoveredUntil * timebase, ownCoveredTimebase);
    return std::nullopt;
}

juce::int64 TransportAnchor::cursorAfter (std::optional<FineTime> endTime, double ppqPosition, bool ownClock, int playingSlot) const noexcept
{
    juce::int64 cursor = 0;
    if (endTime.has_value())
        cursor = Fine::ticksBelow (*endTime + Fine::perTick - 1);
    else if (const auto tick = std::floor (slots[playingSlot].timebase * ppqPosition); std::abs (tick) < 4.0e18)
        cursor = static_cast<juce::int64> (tick);

    return ownClock ? juce::jmax ((juce::int64)0, cursor) : cursor;
}

void TransportAnchor::advance (int numSamples, bool hostMoved, int playingSlot)
{
    if (hostMoved)
    {
        if (numSamples > 0)
        {
            hostCoveredUntil = gridFor (playingSlot, true).timeAt (hostSample + numSamples - 1);
            coveredTimebase = slots[playingSlot].timebase;
            hostCarriesOn = false;
        }

        hostSample += numSamples;
    }

    ownClockSample = juce::jmin (ownClockSample + numSamples, SampleGrid::sampleLimit);
    if (numSamples > 0)
    {
        ownCarriesOn = false;
        blockFirstSample = juce::jmin (blockFirstSample + numSamples, SampleGrid::sampleLimit);
    }
}
