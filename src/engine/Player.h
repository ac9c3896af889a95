#pragma once

#include "BuiltEvents.h"
#include "FineTime.h"
#include "Groove.h"
#include "HeldKeys.h"
#include "HostTransport.h"
#include "PlayingNoteSet.h"
#include "SampleGrid.h"
#include "Scale.h"
#include "TakeRecorder.h"
#include "settings/NonPlayingMode.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

// What one block does: follows the host's transport or, while it stands still, the own clock;
// tracks the held keys and plays the compiled pattern of the playing slot over them, each event on
// the first sample at or after its exact time; switches slots where a request asks to; passes on
// what is not its own; stops what sounds when playing ends.
// It knows nothing of the plug-in around it: the processor hands it the block's transport, MIDI
// and settings as plain values. Audio thread only: no allocation, no lock once constructed.
class Player
{
public:
    using Latch = HeldKeys::Latch;

    // The patterns an instance holds, "A" to "H".
    static constexpr int numSlots = 8;

    // Where a request for another slot takes effect.
    enum class SwitchAt
    {
        now,
        nextBeat,
        nextBar,
        endOfPass // where the playing slot's loop next starts a pass
    };

    // What the first key after all were up does while the host plays: nothing, or restarts the
    // pattern from its loop start on the song's sixteenth at or before it (a late hand) or after
    // it, or on its own sample.
    enum class Retrigger
    {
        off,
        onTheBeat,
        onTheKey
    };

    using RowOrder = HeldKeys::RowOrder;

    // The instance's settings as they stand at the block's start.
    struct Settings
    {
        double sampleRate = 0.0;
        double loopResetBeats = 0.0; // 0 for none
        bool octaves = true;
        bool usingInputVelocity = true;
        int swing = 50;
        int swingStepsPerBeat = 4;
        int gate = 100;
        Latch latch = Latch::off;
        bool sustainHoldsKeys = false;
        int inputChannel = 0; // 0 for any
        int outputChannel = 1;
        NonPlayingMode nonPlayingMode = NonPlayingMode::PASSTHROUGH; // in effect
        SwitchAt switchAt = SwitchAt::nextBar;
        bool programChangeSelects = false; // program 0-7 on the input channel requests slot A-H
        int rateNumerator = 1; // the pattern's time runs at this fraction of the song's
        int rateDenominator = 1;
        Retrigger retrigger = Retrigger::off;
        int catchMs = 0; // how late a hand may be for the beat it meant
        RowOrder rowOrder = RowOrder::pitch;
        bool recording = false; // while the clock runs, the input passes on and is taken down; the figure rests
        bool scaleRows = false; // rows beyond the chord walk the scale, not octaves
        int scaleRoot = 0;
        int scaleMode = 0;
    };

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
        std::array<juce::uint64, 2> heldNoteBits {};
        // The held notes in row order, eight to a word from its lowest byte up.
        std::array<juce::uint64, 16> heldRows {};
        int numHeldRows = 0;
        int timeSigNumerator = 4;
        int timeSigDenominator = 4;
        bool changed = false; // played, stopped playing, or switched
        int playingSlot = 0;
        int queuedSlot = -1; // waiting for its switch point; -1 for none
        int slotByProgram = -1; // the last slot a program change asked for in the block; -1 for none
        bool taking = false; // a take runs at the block's end
    };

    Player();

    // Takes over a newly compiled pattern for the slot by swapping it in: rebuilt then holds the
    // old one, for the caller to free off the audio thread. When it is the playing slot, whatever
    // sounds stops at the next block that can send; another slot changes nothing that sounds.
    void takeOver (BuiltEvents& rebuilt, int slot = 0) noexcept;

    int getPlayingSlot() const noexcept { return playingSlot; }

    // Where takes go; set before the first block.
    void setTakeRecorder (TakeRecorder* recorder) noexcept { takeRecorder = recorder; }

    // Plays one block of numSamples samples; midi holds the block's input and leaves with its output.
    Report playBlock (const HostTransport::Position& transport, const Settings& settings, const Requests& requests,
        juce::MidiBuffer& midi, int numSamples);

private:
    // What one block may still do: a pathological tempo or timebase could make a block span
    // millions of passes, and every message costs a walk of the output buffer.
    struct BlockBudget
    {
        juce::int64 passes = 0;
        juce::int64 messages = 0;
    };

    // How song time becomes pattern time: from the origin (the song's start, the own clock's
    // first key, or a restart), at the rate, starting over at every loop reset counted from
    // the origin. Times in a slot's fine ticks.
    struct Clock
    {
        FineTime origin = 0;
        FineTime reset = 0; // of song time; 0 for none
        FineTime numerator = 1, denominator = 1; // the rate
    };

    // One pass of a loop: where it starts and ends in song time, the reset window's start, and the
    // pattern time at its start and its length. The key names the pass for chance and strikes.
    struct Pass
    {
        FineTime start = 0, end = 0;
        FineTime base = 0;
        FineTime patternStart = 0, patternLength = 0;
        juce::int64 key = 0;
    };
    static Pass passAt (FineTime time, FineTime loop, const Clock& clock) noexcept;
    // The song time of a pattern time counted from the pass's start, and back.
    static FineTime songTimeOf (const Pass& pass, FineTime offset, const Clock& clock) noexcept;
    static FineTime patternOffsetOf (const Pass& pass, FineTime time, const Clock& clock) noexcept;
    Clock clockFor (int slot, bool host) const noexcept;
    juce::int64 resetLengthFor (int timebase) const noexcept;
    FineTime laneLoop (const BuiltEvents& events, int lane) const noexcept;

    // Returns whether the transport moved on; false for one that stands still or cannot be placed.
    bool anchorToHost (double ppqPosition, double bpm, bool samplesContinue, int numSamples);
    void followOwnClock (double bpm);
    // The grid that places the slot's ticks, on the host's anchor or the own clock's.
    const SampleGrid& gridFor (int slot, bool host) noexcept;
    // How an input message passes on: not at all, as it is, or as a note of another channel that
    // starts or stops sounding.
    enum class Passing : std::uint8_t
    {
        no,
        yes,
        sounding,
        silent
    };
    Passing handleInput (const juce::MidiMessageMetadata& metadata, int position, bool hostIsPlaying);
    void pass (const juce::MidiMessageMetadata& metadata, Passing passing, int position);
    // Plays the events of the playing slot whose samples, counted from the grid's anchor, lie in
    // [first, end); blockStart is the anchor's count at the block's first sample. playedUntil, when
    // given, is the latest time already played, where the transport went on at a new tempo: the
    // window takes up from there instead of from its first sample's time.
    void playWindow (const SampleGrid& grid, bool host, juce::int64 first, juce::int64 end, juce::int64 blockStart,
        std::optional<FineTime> playedUntil, BlockBudget& budget);
    // The swing and gate of the block, made anew only when what they are made of changes.
    const Groove& grooveFor (int timebase, juce::int64 loopLength) noexcept;
    // Returns the number of messages it added.
    int perform (const PlaybackAction& action, int offset, const Groove& groove);
    // A note-off for what the entry sounds, if anything; the count of messages added.
    int silence (EventNoteData& entry, int offset);
    // The same, and the entry leaves the sounding list.
    int stopEntry (EventNoteData& entry, std::uint32_t index, int offset);
    void stopAll (int offset);
    juce::int64 cursorAfter (int numSamples, double ppqPosition, bool hostIsPlaying, bool ownClock);

    // Slot requests: one for the playing slot cancels what waits; another waits for its point.
    void requestSlot (int slot, int offset) noexcept;
    // The block offset in [from, to) at which the queued slot takes over, or -1 if not in it.
    int switchOffsetIn (int from, int to, const HostTransport::Position& transport, bool hostIsPlaying);
    FineTime switchPointAtOrAfter (FineTime time, const HostTransport::Position& transport, bool hostIsPlaying) const noexcept;
    void switchTo (int slot, int offset, bool hostIsPlaying);
    // The playing slot's sounding notes become tails, to end where they were struck to end.
    void retireSounding (int offset, bool hostIsPlaying);
    // The first key after all were up restarts the pattern while the host plays.
    void restartAt (int offset);
    // The notes struck just before the held keys changed are struck again with the new ones.
    int catchChord (int offset);
    // The note an entry sounds over the held keys, and its velocity; -1 for none.
    int noteFor (const EventNoteData& entry, double& velocity) const noexcept;
    // Note-offs for the tails due at or before the offset, each at its own sample.
    int endTailsUntil (int offset);
    // A note-off at the offset for a tail of the note, which is about to be struck anew.
    int endTailOf (int channel, int note, int offset);

    BuiltEvents& playingEvents() noexcept { return slots[(size_t) playingSlot]; }
    const BuiltEvents& playingEvents() const noexcept { return slots[(size_t) playingSlot]; }

    std::array<BuiltEvents, numSlots> slots;
    int playingSlot = 0;
    int queuedSlot = -1;
    int requestOffset = 0; // where in this block the queued request was made
    int slotByProgram = -1;
    bool switched = false;
    bool fresh = true; // no block with samples yet: a request takes effect at once
    Settings settings; // of the block being played

    // Notes of a slot that played before the switch, still sounding: each ends on its sample
    // (counted since the first block), or sooner where the new slot strikes the same note.
    struct Tail
    {
        juce::int64 sample = 0;
        int channel = 1;
        int note = 0;
    };
    std::array<Tail, 512> tails {};
    int numTails = 0;
    juce::int64 blockFirstSample = 0; // samples played before this block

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

    Scale scale; // of the block's settings, made anew when they change
    int scaleKey = -1;

    Groove groove;
    Groove previousGroove; // the values before the last change, while that change is taken up
    GrooveKey previousGrooveKey;
    bool grooveChanged = false;
    FineTime grooveMaxDelay = 0;
    // The pass whose actions are being performed, and its clock.
    Pass playingPass;
    Clock playingClock;

    // The rate in use, which a new one replaces as a jump does.
    FineTime rateNumerator = 1, rateDenominator = 1;

    // Where a restart put the pattern's start, in each slot's fine ticks while the host plays.
    bool restarted = false;
    std::array<FineTime, numSlots> restartOrigin {};
    std::array<int, numSlots> restartTimebase {};
    int restartOffset = -1; // a first key in this block asks for a restart there
    std::optional<FineTime> restartPlayedUntil; // a restart on the sixteenth before the key

    // Recording: a take starts when recording meets a running clock and ends when either stops.
    void updateTake (int offset, bool clockRunning, bool hostIsPlaying);
    void takeNote (bool on, int note, float velocity, int offset, bool hostIsPlaying);
    TakeRecorder* takeRecorder = nullptr;
    bool taking = false;

    // The entries struck lately, for a late hand's chord to catch.
    std::array<std::uint32_t, 256> recentStrikes {};
    int numRecentStrikes = 0;
    int nextRecentStrike = 0;

    // Whether the entry's part sounded in the pass already. Strikes of another run of the
    // transport (counted by the epoch: a start, a jump, a new own clock, a switch) do not count.
    bool struckInPass (const EventNoteData& entry, juce::int64 passStart, int part) const noexcept
    {
        return entry.struckEpoch == strikeEpoch && entry.struckPass == passStart && ((entry.struckParts >> (part & 7)) & 1) != 0;
    }
    juce::uint32 strikeEpoch = 1;
    GrooveKey grooveKey;

    HeldKeys heldKeys;
    std::array<juce::uint64, 2> heldNoteBits {}; // of heldKeys, as the report gives them
    std::array<juce::uint64, 16> heldRows {}; // the same in row order
    int numHeldRows = 0;
    bool heldKeysChanged = true;
    Latch lastLatch = Latch::off;
    PlayingNoteSet playingNotes;
    PlayingNoteSet passedThroughNotes; // input-channel notes passed through while stopped
    juce::MidiBuffer blockOutput; // what the block passes on and plays, built while it runs
    std::array<Passing, 1024> passings {}; // of the input messages at one sample
    bool wasPlaying = false;
    bool stopPending = false;

    // Each slot's ticks have a grid of their own (slots may differ in timebase), all on the same
    // anchor, set again only when the anchor or the slot's timebase changes.
    struct SlotGrid
    {
        SampleGrid grid;
        int timebase = 0;
        juce::uint64 version = 0;
    };

    // While the host rolls, samples are counted from the position at which it started or last
    // jumped (the anchor), so that its rounded positions never move an event.
    std::array<SlotGrid, numSlots> hostGrids;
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

    // The own clock, while the host is stopped, counts the samples since the first key went down
    // after all keys were up, or since its last tempo change.
    std::array<SlotGrid, numSlots> ownGrids;
    juce::uint64 ownVersion = 1;
    juce::int64 ownClockSample = 0; // from the anchor to this block's first sample
    double ownBpm = 0.0;
    double ownRate = 0.0;
    double ownAnchorPpq = 0.0; // where the grid's anchor lies, in beats since that key
    FineTime ownCoveredUntil = 0; // the latest time the last block reached, after a tempo change
    int ownCoveredTimebase = 0;
    bool ownCarriesOn = false;

    JUCE_DECLARE_NON_COPYABLE (Player)
};
