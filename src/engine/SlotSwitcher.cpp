#include "SlotSwitcher.h"

#include <cmath>

void SlotSwitcher::startBlock() noexcept
{
    slotByProgram = -1;
    switched = false;
}

void SlotSwitcher::endBlock (int numSamples) noexcept
{
    // A request left waiting counts from the next block's start.
    requestOffset = 0;
    if (numSamples > 0)
        fresh = false;
}

void SlotSwitcher::request (int slot, int offset) noexcept
{
    slot = juce::jlimit (0, PatternSlots::count - 1, slot);
    if (slot == playingSlot)
    {
        queuedSlot = -1;
        return;
    }

    queuedSlot = slot;
    requestOffset = offset;
}

void SlotSwitcher::requestByProgram (int slot, int offset) noexcept
{
    request (slot, offset);
    slotByProgram = slot;
}

void SlotSwitcher::play (int slot) noexcept
{
    playingSlot = slot;
    switched = true;
}

FineTime SlotSwitcher::switchPointAtOrAfter (FineTime time, int timebase, SwitchAt switchAt, const HostTransport::Position& transport,
    bool hostIsPlaying) const noexcept
{
    const auto& current = slots[playingSlot];

    if (switchAt == SwitchAt::now)
        return time;

    if (switchAt == SwitchAt::endOfPass)
    {
        if (current.loopLength <= 0)
            return time;

        const auto pass = PatternClock::passAt (time, Fine::ofTicks (current.loopLength), clock.clockFor (playingSlot, hostIsPlaying));
        return pass.start == time ? time : pass.end;
    }

    // Beats are the metre's: a quarter in 4/4, an eighth in 6/8. The own clock's bars start
    // where it started; the host's where it says, else at the song's start.
    const auto denominator = transport.timeSigDenominator > 0 ? transport.timeSigDenominator : 4;
    const auto numerator = transport.timeSigNumerator > 0 ? transport.timeSigNumerator : 4;
    auto length = juce::jmax (FineTime (1), Fine::ofTicks (timebase) * 4 / denominator);
    if (switchAt == SwitchAt::nextBar)
        length *= numerator;

    FineTime origin = 0;
    if (hostIsPlaying && transport.hasBarStart)
    {
        const auto barStart = static_cast<long double> (transport.ppqOfLastBarStart) * timebase;
        if (std::fabs (barStart) < 4.0e18L)
            origin = Fine::ofTicks (static_cast<juce::int64> (std::llround (barStart)));
    }

    return origin + Fine::ceilDiv (time - origin, length) * length;
}

int SlotSwitcher::switchOffsetIn (int from, int to, SwitchAt switchAt, const HostTransport::Position& transport, bool hostIsPlaying)
{
    const auto earliest = juce::jmax (from, requestOffset);
    if (switchAt == SwitchAt::now)
        return earliest <= to ? earliest : -1;

    // Beats and bars are the transport's: a playing slot without ticks counts them in the queued
    // one's. A pass is the playing slot's own, and one without a loop has none to wait for.
    const auto gridSlot = slots[playingSlot].timebase > 0 || switchAt == SwitchAt::endOfPass ? playingSlot : queuedSlot;
    const auto& grid = anchor.gridFor (gridSlot, hostIsPlaying);
    if (!grid.isValid())
        return earliest <= to ? earliest : -1;

    // The point at or after the time that the request's sample plays, on the sample that plays it.
    const auto blockStart = anchor.blockStart (hostIsPlaying);
    const auto time = grid.timeAt (blockStart + earliest - 1) + 1;
    const auto point = switchPointAtOrAfter (time, slots[gridSlot].timebase, switchAt, transport, hostIsPlaying);
    const auto offset = grid.firstSampleAtOrAfter (point) - blockStart;

    return offset < to ? static_cast<int> (juce::jmax ((juce::int64)earliest, offset)) : -1;
}
