#pragma once

#include "CatchAndRetrigger.h"
#include "Groove.h"
#include "InputRouter.h"
#include "MidiClockSender.h"
#include "PatternClock.h"
#include "PatternSlots.h"
#include "PlayerSettings.h"
#include "QuietLanes.h"
#include "RememberedPass.h"
#include "SlotSwitcher.h"
#include "SoundingNotes.h"
#include "TakeTaker.h"
#include "TransportAnchor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

// What one block does: follows the host's transport or, while it stands still, the own clock;
// tracks the held keys and plays the compiled pattern of the playing slot over them, each event on
// the first sample at or after its exact time; switches slots where a request asks to; passes on
// what is not its own; stops what sounds when playing ends.
// It knows nothing of the plug-in around it: the processor hands it the block's transport, MIDI
// and settings as plain values. Audio thread only: no allocation, no lock once constructed.
// Each concern has a room of its own, which the block calls in the order it runs.
class Player
{
public:
    using Latch = HeldKeys::Latch;
    using RowOrder = HeldKeys::RowOrder;
    using Settings = PlayerSettings;
    using SwitchAt = PlayerSettings::SwitchAt;
    using Retrigger = PlayerSettings::Retrigger;

    // The patterns an instance holds, "A" to "H".
    static constexpr int numSlots = PatternSlots::count;

    // What the message thread asked for since the last block.
    struct Requests
    {
        bool stopAll = false; // silence everything sounding, at the next block that can send
        bool clearInputNotes = false; // forget the held keys
        bool releaseSustain = false; // the pedal stops holding keys
        int selectSlot = -1; // the slot asked for at the block's start, -1 for none
        bool selectAtOnce = false; // that slot plays from the block's start, not at the next switch point
    };

    // What the block leaves for the editor.
    struct Report
    {
        juce::int64 cursor = 0; // the first tick at or after the block's end, 0 while stopped
        juce::int64 loopPosition = -1; // the pattern's tick there since it last started over; -1 for none
        int numHeldNotes = -1; // as of the last stretch that played with keys held; -1 if none did
        // The keys held at the block's end: their bits, and their notes in row order, eight to a
        // word from its lowest byte up. The player's own, until its next block.
        const InputRouter::HeldNotes* held = nullptr;
        int timeSigNumerator = 4;
        int timeSigDenominator = 4;
        bool changed = false; // played, stopped playing, or switched
        int playingSlot = 0;
        int queuedSlot = -1; // waiting for its switch point; -1 for none
        int slotByProgram = -1; // the last slot a program change asked for in the block; -1 for none
        bool taking = false; // a take runs at the block's end
        bool mpeSwitchedOn = false; // a configuration message on the input switched MPE on
    };

    Player();

    // Takes over a newly compiled pattern for the slot by swapping it in: rebuilt then holds the
    // old one, for the caller to free off the audio thread. When it is the playing slot, whatever
    // sounds stops at the next block that can send; another slot changes nothing that sounds.
    void takeOver (BuiltEvents& rebuilt, int slot = 0) noexcept;

    int getPlayingSlot() const noexcept { return switcher.getPlayingSlot(); }

    // Off, every block walks every loop: for checking that the skipped walks would have played
    // nothing.
    void setSkipsQuietLanes (bool skips) noexcept { skipsQuietLanes = skips; }
    juce::int64 getNumWalksSkipped() const noexcept { return walksSkipped; }
    // Samples played before the next block.
    juce::int64 getSamplesPlayed() const noexcept { return anchor.getBlockFirstSample(); }

    // Where takes go; set before the first block.
    void setTakeRecorder (TakeRecorder* recorder) noexcept { taker.setRecorder (recorder); }

    // Plays one block of numSamples samples; midi holds the block's input and leaves with its output.
    Report playBlock (const HostTransport::Position& transport, const Settings& settings, const Requests& requests,
        juce::MidiBuffer& midi, int numSamples);

private:
    // What one block may still do: a pathological tempo or timebase could make a block span
    // millions of passes and messages; the block stops short of them.
    struct BlockBudget
    {
        juce::int64 passes = 0;
        juce::int64 messages = 0;
    };

    // What the steps of one block share.
    struct Block
    {
        explicit Block (const HostTransport::Position& blockTransport) noexcept
            : transport (blockTransport)
        {
        }

        const HostTransport::Position& transport;
        int numSamples = 0;
        bool hostIsPlaying = false;
        bool ownClock = false; // the host stands still and the pattern plays on the own clock
        // Hosts send blocks of no samples to flush parameters. A message in one lies outside the
        // block and is lost, so a stop waits for the next block that has samples.
        bool canSend = false;
        bool hostMoves = false;
        bool anySlotHasPattern = false;
        BlockBudget budget;
        Report report;
    };

    // The steps of a block, in the order they run.
    void readClock (Block& block);
    void takeSlotRequest (const Requests& requests, Block& block);
    void playInput (Block& block, juce::MidiBuffer& midi);
    void playStretch (Block& block, int from, int to);
    void playUntil (Block& block, int from, int to);
    void finishBlock (Block& block);
    void sendClock (const Block& block, int from, int to) noexcept;

    bool clockRuns (const Block& block) const noexcept { return block.hostIsPlaying || (block.ownClock && router.anyHeld()); }
    // Where in its loop the pattern stands at the time (none: the grid cannot place it).
    juce::int64 loopPositionAt (std::optional<FineTime> time, bool hostIsPlaying);

    // Plays the events of the playing slot whose samples, counted from the grid's anchor, lie in
    // [first, end); blockStart is the anchor's count at the block's first sample. playedUntil, when
    // given, is the latest time already played, where the transport went on at a new tempo: the
    // window takes up from there instead of from its first sample's time.
    void playWindow (const SampleGrid& grid, bool host, juce::int64 first, juce::int64 end, juce::int64 blockStart,
        std::optional<FineTime> playedUntil, BlockBudget& budget);
    // The pass of the lane's loop at the time: the pattern's is lane 0, a row's with a loop of
    // its own the row's number from 1.
    PatternClock::Pass passOf (int lane, FineTime time, FineTime loop, const PatternClock::Clock& clock) noexcept
    {
        return lane < (int)rememberedPasses.size() ? rememberedPasses[(size_t)lane].at (time, loop, clock)
                                                   : PatternClock::passAt (time, loop, clock);
    }
    // The swing and gate of the block, made anew only when what they are made of changes.
    const Groove& grooveFor (int timebase, juce::int64 loopLength) noexcept;
    // The same for a row with a loop of its own (lane from 1), made anew when its loop or the
    // values change.
    const Groove& laneGrooveFor (int lane, int timebase, juce::int64 loopTicks) noexcept;
    // Returns the number of messages it added.
    int perform (const PlaybackAction& action, int offset, const Groove& groove);

    void stopAll (int offset);
    void switchTo (int slot, int offset, bool hostIsPlaying);
    // The playing slot's sounding notes become tails, to end where they were struck to end.
    void retireSounding (int offset, bool hostIsPlaying);
    // The first key after all were up restarts the pattern while the host plays.
    void restartAt (int offset);
    // What struck before may strike again, and no late hand catches it.
    void startNewRun() noexcept;

    BuiltEvents& playingEvents() noexcept { return slots[switcher.getPlayingSlot()]; }
    const BuiltEvents& playingEvents() const noexcept { return slots[switcher.getPlayingSlot()]; }

    // Whether the entry's part sounded in the pass already. Strikes of another run of the
    // transport (counted by the epoch: a start, a jump, a new own clock, a switch) do not count.
    bool struckInPass (const EventNoteData& entry, FineTime passStart, int part) const noexcept
    {
        return entry.struckEpoch == anchor.getStrikeEpoch() && entry.struckPass == passStart && ((entry.struckParts >> (part & 7)) & 1) != 0;
    }

    PatternSlots slots;
    OrderedMidiOut blockOutput { 8192, 65536 }; // what the block passes on and plays, built while it runs
    juce::MidiBuffer writtenOutput; // the block's output as it leaves, swapped with the host's buffer
    Settings settings; // of the block being played

    PatternClock patternClock { slots };
    TransportAnchor anchor { slots };
    SlotSwitcher switcher { slots, anchor, patternClock };
    SoundingNotes sounding { blockOutput, slots, anchor, patternClock };
    TakeTaker taker { slots, anchor, patternClock, switcher, sounding };
    CatchAndRetrigger catcher { slots, anchor, patternClock, sounding };
    InputRouter router { blockOutput, switcher, catcher, anchor, taker, sounding };
    MidiClockSender clockSender { blockOutput };

    struct GrooveKey
    {
        int swing = -1;
        int stepsPerBeat = 0;
        int gate = 0;
        int timebase = 0;
        juce::int64 loopLength = -1;

        bool operator== (const GrooveKey& other) const noexcept
        {
            return swing == other.swing && stepsPerBeat == other.stepsPerBeat && gate == other.gate
                && timebase == other.timebase && loopLength == other.loopLength;
        }
    };

    struct LaneGroove
    {
        GrooveKey key;
        Groove groove;
    };
    std::array<LaneGroove, 16> laneGrooves;
    LaneGroove otherLaneGroove; // rows past those, made anew whenever their loops differ

    Groove groove;
    Groove previousGroove; // the values before the last change, while that change is taken up
    GrooveKey previousGrooveKey;
    GrooveKey grooveKey;
    bool grooveChanged = false;
    juce::uint32 lastWindowEpoch = 0; // the run the last window played in
    bool lastWindowHeld = false; // whether a key was held when it played
    // Where playback began or swing or gate changed, windows reach back over the rolls until
    // this time of that run.
    FineTime rollWatchUntil = 0;
    juce::uint32 rollWatchEpoch = 0;
    // The pass whose actions are being performed, and its clock.
    PatternClock::Pass playingPass;
    PatternClock::Clock playingClock;
    std::array<RememberedPass, 9> rememberedPasses;
    QuietLanes quietLanes;
    bool skipsQuietLanes = true;
    juce::int64 walksSkipped = 0;
    juce::uint32 timelinesTaken = 0;
    juce::uint32 grooveValues = 0;

    bool wasPlaying = false;
    bool stopPending = false;

    JUCE_DECLARE_NON_COPYABLE (Player)
};
