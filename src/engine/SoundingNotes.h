#pragma once

#include "MpeChannels.h"
#include "MpeInput.h"
#include "OrderedMidiOut.h"
#include "PatternClock.h"
#include "PlayingNoteSet.h"
#include "TransportAnchor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

// What the player has sounding at its output: the notes it struck and passed on, and the tails
// of a slot that stopped playing, each ending where it was struck to end. Everything that starts
// or ends a note of the figure goes through here, so that nothing else keeps the list.
// Audio thread only; the tails are a fixed array.
class SoundingNotes
{
public:
    SoundingNotes (OrderedMidiOut& blockOutput, PatternSlots& slotsToPlay, TransportAnchor& anchorToRead, const PatternClock& clockToRead) noexcept
        : output (blockOutput)
        , slots (slotsToPlay)
        , anchor (anchorToRead)
        , clock (clockToRead)
    {
        lastNoteOffSample.fill (std::numeric_limits<juce::int64>::min());
    }

    // A status byte's channel; channels outside 1..16 are clamped where bytes are formed.
    static int channelOf (int channel) noexcept { return juce::jlimit (1, 16, channel); }

    // Each returns the number of messages it added.
    int noteOff (int channel, int note, int offset);
    // A tail of the same note ends first, or its later note-off would cut this one.
    int strike (int channel, int note, double velocity, int offset);
    // A note-off for what the entry sounds, if anything.
    int silence (EventNoteData& entry, int offset);
    // The same, and the entry leaves the events' sounding list.
    int stopEntry (BuiltEvents& events, EventNoteData& entry, std::uint32_t index, int offset);

    // Silences everything, tails too; the playing events sound nothing afterwards.
    void stopAll (BuiltEvents& playing, int offset);

    // The slot's sounding notes become tails, to end where their pass would have ended them.
    void retire (int slot, int offset, bool hostIsPlaying);
    bool hasTails() const noexcept { return numTails > 0; }
    // Note-offs for the tails due at or before the offset, each at its own sample.
    int endTailsUntil (int offset);

    // MPE: the member channel for a note from the key, preceded there by the key's pitch bend,
    // pressure and slide; returns the channel and adds the number of messages to messages.
    int takeMpeChannel (const juce::MPEZone& zone, int key, const MpeInput::Expression& expression, int offset, int& messages);
    // A change of the key's expression follows on every channel where a note of it sounds.
    void follow (int key, const juce::uint8* data, int size, int offset);

    // Of input passed on as it is.
    void markSounding (int channel, int note) noexcept { playingNotes.markSounding (channel, note); }
    void markSilent (int channel, int note) noexcept { playingNotes.markSilent (channel, note); }

private:
    // A note-off at the offset for a tail of the note, which is about to be struck anew.
    int endTailOf (int channel, int note, int offset);

    OrderedMidiOut& output;
    PatternSlots& slots;
    TransportAnchor& anchor;
    const PatternClock& clock;

    PlayingNoteSet playingNotes;
    MpeChannels mpeChannels;
    // Where each note last stopped, counted since the first block, by (channel - 1) * 128 + note.
    std::array<juce::int64, PlayingNoteSet::numChannels * PlayingNoteSet::numNotes> lastNoteOffSample {};

    // Notes of a slot that played before a switch: each ends on its sample (counted since the
    // first block), or sooner where the new slot strikes the same note.
    struct Tail
    {
        juce::int64 sample = 0;
        int channel = 1;
        int note = 0;
    };
    std::array<Tail, 512> tails {};
    int numTails = 0;

    JUCE_DECLARE_NON_COPYABLE (SoundingNotes)
};
