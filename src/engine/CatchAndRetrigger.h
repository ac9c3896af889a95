#pragma once

#include "PlayerSettings.h"
#include "SoundingNotes.h"

#include <optional>
#include <utility>

class InputRouter;

// What the figure does for a hand that comes late or starts anew while the host plays: the notes
// struck a moment before the held keys changed are struck again with the new ones (catch), and
// the first key after all were up restarts the pattern from its loop start (retrigger).
// Audio thread only; the strikes are a fixed ring.
class CatchAndRetrigger
{
public:
    CatchAndRetrigger (const PatternSlots& slotsToRead, TransportAnchor& anchorToRead, PatternClock& clockToRestart,
        SoundingNotes& soundingNotes) noexcept
        : slots (slotsToRead)
        , anchor (anchorToRead)
        , clock (clockToRestart)
        , sounding (soundingNotes)
    {
    }

    // The entries struck lately, for a late hand's chord to catch.
    void remember (std::uint32_t index) noexcept;
    void forgetStrikes() noexcept { numRecentStrikes = 0; }

    // Returns the number of messages it added.
    int catchChord (BuiltEvents& events, InputRouter& input, const PlayerSettings& settings, int offset);

    // A first key in this block asks for a restart at its offset; taking the request clears it.
    void askRestartAt (int offset) noexcept { restartOffset = offset; }
    int takeRestartRequest() noexcept { return std::exchange (restartOffset, -1); }

    // Puts every slot's pattern start where a restart by the key at the sample puts it.
    void restart (int playingSlot, juce::int64 keySample, const PlayerSettings& settings);
    // A restart on the sixteenth before the key: the latest time already played, for the next window.
    std::optional<FineTime> takeRestartPlayedUntil() noexcept { return std::exchange (restartPlayedUntil, std::nullopt); }
    void endBlock() noexcept { restartPlayedUntil.reset(); }

private:
    const PatternSlots& slots;
    TransportAnchor& anchor;
    PatternClock& clock;
    SoundingNotes& sounding;

    std::array<std::uint32_t, 256> recentStrikes {};
    int numRecentStrikes = 0;
    int nextRecentStrike = 0;

    int restartOffset = -1;
    std::optional<FineTime> restartPlayedUntil;

    JUCE_DECLARE_NON_COPYABLE (CatchAndRetrigger)
};
