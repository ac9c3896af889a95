#pragma once

#include "HostTransport.h"
#include "PatternClock.h"
#include "PlayerSettings.h"
#include "TransportAnchor.h"

// Which slot plays, which one waits, and where the waiting one takes over: at once, on the next
// beat or bar, or where the playing slot's loop next starts a pass. Audio thread only.
class SlotSwitcher
{
public:
    using SwitchAt = PlayerSettings::SwitchAt;

    SlotSwitcher (const PatternSlots& slotsToRead, TransportAnchor& anchorToRead, const PatternClock& clockToRead) noexcept
        : slots (slotsToRead)
        , anchor (anchorToRead)
        , clock (clockToRead)
    {
    }

    int getPlayingSlot() const noexcept { return playingSlot; }
    int getQueuedSlot() const noexcept { return queuedSlot; }
    int getSlotByProgram() const noexcept { return slotByProgram; }
    // Whether another slot took over in this block.
    bool hasSwitched() const noexcept { return switched; }
    // No block with samples yet: a request takes effect at once.
    bool isFresh() const noexcept { return fresh; }

    void startBlock() noexcept;
    void endBlock (int numSamples) noexcept;

    // One for the playing slot cancels what waits; another waits for its point.
    void request (int slot, int offset) noexcept;
    void requestByProgram (int slot, int offset) noexcept;

    // The block offset in [from, to) at which the queued slot takes over, or -1 if not in it.
    int switchOffsetIn (int from, int to, SwitchAt switchAt, const HostTransport::Position& transport, bool hostIsPlaying);

    void clearQueue() noexcept { queuedSlot = -1; }
    void play (int slot) noexcept;

private:
    FineTime switchPointAtOrAfter (FineTime time, int timebase, SwitchAt switchAt, const HostTransport::Position& transport,
        bool hostIsPlaying) const noexcept;

    const PatternSlots& slots;
    TransportAnchor& anchor;
    const PatternClock& clock;

    int playingSlot = 0;
    int queuedSlot = -1;
    int requestOffset = 0; // where in this block the queued request was made
    int slotByProgram = -1;
    bool switched = false;
    bool fresh = true;

    JUCE_DECLARE_NON_COPYABLE (SlotSwitcher)
};
