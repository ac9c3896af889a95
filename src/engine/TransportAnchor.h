#pragma once

#include "FineTime.h"
#include "PatternSlots.h"
#include "SampleGrid.h"

#include <optional>

// Where the block stands in samples: on the host's transport while it rolls, counted from the
// position at which it started or last jumped (the anchor), so that its rounded positions never
// move an event; on the own clock while the host is stopped, from the first key after all were
// up. Each slot's ticks have a grid of their own on that anchor. It also counts the samples
// played since the first block, and the runs of the transport that strikes belong to.
// Audio thread only.
class TransportAnchor
{
public:
    explicit TransportAnchor (const PatternSlots& slotsToRead) noexcept
        : slots (slotsToRead)
    {
    }

    struct Anchoring
    {
        bool moves = false; // false for a transport that stands still or cannot be placed
        bool newRun = false; // a start or a jump
    };
    // goesOn and standsStill: as HostTransport::Position has them.
    Anchoring anchorToHost (double ppqPosition, double bpm, bool samplesContinue, int numSamples, double sampleRate, int playingSlot,
        bool goesOn = false, bool standsStill = false);
    void leaveHost() noexcept
    {
        // The own clock's passes are not the host's: a stop that hands the figure over begins a new run.
        if (hostAnchored)
            ++strikeEpoch;
        hostAnchored = false;
    }
    bool isHostAnchored() const noexcept { return hostAnchored; }

    void followOwnClock (double bpm, double sampleRate, int playingSlot);
    // The own clock starts over on the sample of a key that starts a new figure.
    void startOwnClockAt (int position) noexcept;

    // The grid that places the slot's ticks, on the host's anchor or the own clock's.
    forcedinline const SampleGrid& gridFor (int slot, bool host) noexcept
    {
        // Asked several times a block, and set again only when the anchor or the timebase changes.
        auto& slotGrid = (host ? hostGrids : ownGrids)[(size_t)slot];
        if (slotGrid.version == (host ? hostVersion : ownVersion) && slotGrid.timebase == slots[slot].timebase)
            return slotGrid.grid;
        return setGrid (slot, host);
    }
    // The same with one tick per MIDI clock, 24 a beat.
    const SampleGrid& clockGrid (bool host) noexcept;
    // Counts the starts and jumps of the host's transport, or the own clock's starts.
    juce::uint32 getRun (bool host) const noexcept { return host ? hostRun : ownRun; }
    // The anchor's count at the block's first sample.
    juce::int64 blockStart (bool host) const noexcept { return host ? hostSample : ownClockSample; }
    // Where the transport went on at a new tempo, the latest time the last block played, in the
    // ticks of the timebase; the block's first window takes up from there.
    std::optional<FineTime> carriedOnFrom (bool host, int timebase) const noexcept;
    double bpmOf (bool host) const noexcept { return host ? anchorBpm : ownBpm; }
    double sampleRateOf (bool host) const noexcept { return host ? anchorRate : ownRate; }

    // The first tick at or after the block's end, the time there if the grid places it.
    juce::int64 cursorAfter (std::optional<FineTime> endTime, double ppqPosition, bool ownClock, int playingSlot) const noexcept;

    // Samples played before this block.
    juce::int64 getBlockFirstSample() const noexcept { return blockFirstSample; }
    void advance (int numSamples, bool hostMoved, int playingSlot);

    // Whether a strike belongs to this run: a start, a jump, a new own clock, a switch each begin one.
    juce::uint32 getStrikeEpoch() const noexcept { return strikeEpoch; }
    void newStrikeEpoch() noexcept { ++strikeEpoch; }

private:
    const SampleGrid& setGrid (int slot, bool host) noexcept;

    // Set again only when the anchor or the slot's timebase changes.
    struct SlotGrid
    {
        SampleGrid grid;
        int timebase = 0;
        juce::uint64 version = 0;
    };

    const PatternSlots& slots;
    juce::int64 blockFirstSample = 0;
    juce::uint32 strikeEpoch = 1;

    std::array<SlotGrid, PatternSlots::count> hostGrids;
    SlotGrid hostClockGrid, ownClockGrid;
    juce::uint32 hostRun = 0, ownRun = 0;
    juce::uint64 hostVersion = 1;
    bool hostAnchored = false;
    juce::int64 hostSample = 0; // from the anchor to this block's first sample
    double expectedPpq = 0.0;
    double lastHostPpq = 0.0;
    FineTime hostCoveredUntil = 0; // the latest time the last block's samples reached
    int coveredTimebase = 0; // the ticks that time is counted in
    bool hostCarriesOn = false; // the transport goes on at a new tempo
    double anchorBpm = 0.0;
    double anchorRate = 0.0;
    double anchorPpq = 0.0;

    // The own clock counts the samples since the first key went down after all keys were up,
    // or since its last tempo change.
    std::array<SlotGrid, PatternSlots::count> ownGrids;
    juce::uint64 ownVersion = 1;
    juce::int64 ownClockSample = 0; // from the anchor to this block's first sample
    double ownBpm = 0.0;
    double ownRate = 0.0;
    double ownAnchorPpq = 0.0; // where the grid's anchor lies, in beats since that key
    FineTime ownCoveredUntil = 0; // the latest time the last block reached, after a tempo change
    int ownCoveredTimebase = 0;
    bool ownCarriesOn = false;

    JUCE_DECLARE_NON_COPYABLE (TransportAnchor)
};
