#pragma once

#include "PlayingNoteSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The member channel each arpeggiated note goes out on while MPE is on, and the key whose
// expression that channel carries. juce::MPEChannelAssigner picks channels much like this, but
// its note lists grow on the audio thread; this keeps fixed arrays. Audio thread only.
class MpeChannels
{
public:
    MpeChannels() noexcept { keys.fill (-1); }

    // A member channel of the zone for a note from the key. Of the channels where nothing sounds,
    // the one whose last note began longest ago, so that a release on the instrument is left alone
    // as long as can be. When every member channel sounds, the one whose note began longest ago:
    // the new note shares it, and the channel's expression follows the new note's key from then on.
    int take (const juce::MPEZone& zone, int key, const PlayingNoteSet& sounding) noexcept;

    // The key whose expression the channel carries, -1 for none.
    int keyOf (int channel) const noexcept { return channel >= 1 && channel <= 16 ? keys[(size_t)channel] : -1; }

private:
    std::array<int, 17> keys {};
    std::array<juce::uint64, 17> struckAt {};
    juce::uint64 strikes = 0;
};
