#pragma once

#include "BuiltEvents.h"
#include "FineTime.h"
#include "Groove.h"
#include "HeldKeys.h"
#include "HostTransport.h"
#include "PlayingNoteSet.h"
#include "SampleGrid.h"
#include "settings/NonPlayingMode.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

// What one block does: follows the host's transport or, while it stands still, the own clock;
// tracks the held keys and plays the compiled pattern over them, each event on the first sample
// at or after its exact time; passes on what is not its own; stops what sounds when playing ends.
// It knows nothing of the plug-in around it: the processor hands it the block's transport, MIDI
// and settings as plain values. Audio thread only: no allocation, no lock once constructed.
class Player
{
public:
    using Latch = HeldKeys::Latch;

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
    };

    // What the message thread asked for since the last block.
    struct Requests
    {
        bool stopAll = false; // silence everything sounding, at the next block that can send
        bool clearInputNotes = false; // forget the held keys
        bool releaseSustain = false; // the pedal stops holding keys
    };

    // What the block leaves for the editor.
    struct Report
    {
        juce::int64 cursor = 0; // the first tick at or after the block's end, 0 while stopped
        int numHeldNotes = -1; // as of the last stretch that played with keys held; -1 if none did
        std::array<juce::uint64, 2> heldNoteBits {};
        int timeSigNumerator = 4;
        int timeSigDenominator = 4;
        bool changed = false; // played, or stopped playing
    };

    Player();

    // Takes over a newly compiled pattern by swapping it in: rebuilt then holds the old one, for
    // the caller to free off the audio thread. Whatever sounds stops at the next block that can
    // send.
    void takeOver (BuiltEvents& rebuilt) noexcept;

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

    // Returns whether the transport moved on; false for one that stands still or cannot be placed.
    bool anchorToHost (double ppqPosition, double bpm, bool samplesContinue, int numSamples);
    void followOwnClock (double bpm);
    void handleInput (const juce::MidiMessageMetadata& metadata, int position, bool hostIsPlaying);
    // Plays the events whose samples, counted from the grid's anchor, lie in [first, end);
    // blockStart is the anchor's count at the block's first sample. playedUntil, when given, is
    // the latest time already played, where the transport went on at a new tempo: the window
    // takes up from there instead of from its first sample's time.
    void playWindow (const SampleGrid& grid, juce::int64 first, juce::int64 end, juce::int64 blockStart,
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
    juce::int64 cursorAfter (int numSamples, double ppqPosition, bool hostIsPlaying, bool ownClock) const;

    BuiltEvents builtEvents;
    Settings settings; // of the block being played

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

    Groove groove;
    FineTime grooveMaxDelay = 0;
    GrooveKey grooveKey;

    HeldKeys heldKeys;
    std::array<juce::uint64, 2> heldNoteBits {}; // of heldKeys, as the report gives them
    bool heldKeysChanged = true;
    Latch lastLatch = Latch::off;
    PlayingNoteSet playingNotes;
    PlayingNoteSet passedThroughNotes; // input-channel notes passed through while stopped
    juce::MidiBuffer blockOutput; // what the block passes on and plays, built while it runs
    bool wasPlaying = false;
    bool stopPending = false;

    // While the host rolls, samples are counted from the position at which it started or last
    // jumped (the anchor), so that its rounded positions never move an event.
    SampleGrid hostGrid;
    bool hostAnchored = false;
    juce::int64 hostSample = 0; // from the anchor to this block's first sample
    double expectedPpq = 0.0;
    double lastHostPpq = 0.0;
    FineTime hostCoveredUntil = 0; // the latest time the last block's samples reached
    bool hostCarriesOn = false; // the transport goes on at a new tempo
    double anchorBpm = 0.0;
    double anchorRate = 0.0;
    int anchorTimebase = 0;

    // The own clock, while the host is stopped, counts the samples since the first key went down
    // after all keys were up.
    SampleGrid ownGrid;
    juce::int64 ownClockSample = 0; // from that key's sample to this block's first sample
    double ownBpm = 0.0;
    double ownRate = 0.0;
    int ownTimebase = 0;

    JUCE_DECLARE_NON_COPYABLE (Player)
};
