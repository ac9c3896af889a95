#pragma once

#include "CatchAndRetrigger.h"
#include "HeldKeys.h"
#include "MpeInput.h"
#include "OrderedMidiOut.h"
#include "Scale.h"
#include "SlotSwitcher.h"
#include "TakeTaker.h"

// The block's input: what each message does (holds or lets go of a key, moves the pedal, asks
// for a slot, or starts the own clock, a restart or a take) and whether it passes on, and the
// held keys the figure plays over. Audio thread only; the passings are a fixed array.
class InputRouter
{
public:
    InputRouter (OrderedMidiOut& blockOutput, SlotSwitcher& slotSwitcher, CatchAndRetrigger& catchAndRetrigger,
        TransportAnchor& anchorToMove, TakeTaker& takeTaker, SoundingNotes& soundingNotes) noexcept
        : output (blockOutput)
        , switcher (slotSwitcher)
        , catcher (catchAndRetrigger)
        , anchor (anchorToMove)
        , taker (takeTaker)
        , sounding (soundingNotes)
    {
    }

    // The held keys change only here and where input arrives.
    void startBlock (const PlayerSettings& settings, bool clearInputNotes, bool releaseSustain);

    bool anyHeld() const noexcept { return !heldKeys.notes().isEmpty(); }
    int numHeld() const noexcept { return heldKeys.notes().size(); }

    // The note an entry sounds over the held keys, and its velocity; -1 for none.
    int noteFor (const EventNoteData& entry, double& velocity, const PlayerSettings& settings) const noexcept;

    // MPE is on by the setting, or since a configuration message on the input switched it on
    // (until the setting takes that over).
    bool isMpe (const PlayerSettings& settings) const noexcept { return settings.mpe || mpeSwitchedOn; }
    bool isMpeSwitchedOn() const noexcept { return mpeSwitchedOn; }
    // MPE: the held note whose expression an entry's note carries: the key of its row, or, for a
    // scale's row beyond the chord, the held note the scale is walked from (the highest for rows
    // above, the lowest for rows below). Keys must be held.
    int keyFor (const EventNoteData& entry, const PlayerSettings& settings) const noexcept;
    // MPE: gives the entry's note the member channel it goes out on, preceded there by its key's
    // expression, and, with "Pressure sets velocity", its velocity; returns the messages added.
    int takeMpeChannel (EventNoteData& entry, double& velocity, int offset, const PlayerSettings& settings);

    // A message's sample, held inside the block.
    static int positionOf (const juce::MidiMessageMetadata& metadata, int numSamples) noexcept
    {
        return juce::jlimit (0, juce::jmax (0, numSamples), metadata.samplePosition);
    }

    // Handles the input messages from the given one on that lie at or before the sample; returns
    // the first one after them. What they pass on waits for passOn.
    juce::MidiBufferIterator handleUntil (juce::MidiBufferIterator input, juce::MidiBufferIterator inputEnd, int sample,
        int numSamples, bool hostIsPlaying, const PlayerSettings& settings);
    void passOn (juce::MidiBufferIterator first, juce::MidiBufferIterator last, int sample);

    // The held notes as the report gives them: by bit, and in row order eight to a word from its
    // lowest byte up.
    struct HeldNotes
    {
        std::array<juce::uint64, 2> bits {};
        std::array<juce::uint64, 16> rows {};
        int numRows = 0;
    };
    const HeldNotes& heldNotes();

private:
    // How an input message passes on: not at all, as it is, or as a note of another channel that
    // starts or stops sounding.
    enum class Passing : std::uint8_t
    {
        no,
        yes,
        sounding,
        silent,
        expression // of a member channel's key, which follows on the channels its notes sound on
    };
    Passing handleInput (const juce::MidiMessageMetadata& metadata, int position, bool hostIsPlaying, const PlayerSettings& settings);
    void pass (const juce::MidiMessageMetadata& metadata, Passing passing, int position);

    OrderedMidiOut& output;
    SlotSwitcher& switcher;
    CatchAndRetrigger& catcher;
    TransportAnchor& anchor;
    TakeTaker& taker;
    SoundingNotes& sounding;

    HeldKeys heldKeys;
    MpeInput mpeInput;
    bool mpeSwitchedOn = false;
    HeldNotes held;
    bool heldKeysChanged = true;
    HeldKeys::Latch lastLatch = HeldKeys::Latch::off;
    PlayingNoteSet passedThroughNotes; // input-channel notes passed through while stopped
    std::array<Passing, 1024> passings {}; // of the input messages at one sample

    Scale scale; // of the block's settings, made anew when they change
    int scaleKey = -1;

    JUCE_DECLARE_NON_COPYABLE (InputRouter)
};
