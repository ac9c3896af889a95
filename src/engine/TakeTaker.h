#pragma once

#include "SlotSwitcher.h"
#include "SoundingNotes.h"
#include "TakeRecorder.h"

// Recording on the audio thread: a take starts when recording meets a running clock and ends
// when either stops; each key between is handed to the recorder with where the pattern stood.
// The figure rests while a take runs. Audio thread only.
class TakeTaker
{
public:
    TakeTaker (const PatternSlots& slotsToRead, TransportAnchor& anchorToRead, const PatternClock& clockToRead,
        const SlotSwitcher& switcherToRead, SoundingNotes& soundingNotes) noexcept
        : slots (slotsToRead)
        , anchor (anchorToRead)
        , clock (clockToRead)
        , switcher (switcherToRead)
        , sounding (soundingNotes)
    {
    }

    // Where takes go; set before the first block.
    void setRecorder (TakeRecorder* recorder) noexcept { takeRecorder = recorder; }

    bool isTaking() const noexcept { return taking; }
    void update (int offset, bool recording, bool clockRunning, bool hostIsPlaying);
    void takeNote (bool on, int note, float velocity, int offset, bool hostIsPlaying);

private:
    const PatternSlots& slots;
    TransportAnchor& anchor;
    const PatternClock& clock;
    const SlotSwitcher& switcher;
    SoundingNotes& sounding;

    TakeRecorder* takeRecorder = nullptr;
    bool taking = false;

    JUCE_DECLARE_NON_COPYABLE (TakeTaker)
};
