/*
 * Picks an output channel in one scan of the zone's member channels, then stamps it with a rising
 * count that later calls compare to find the longest unstruck.
 */
#include "MpeChannels.h"

int MpeChannels::take (const juce::MPEZone& zone, int key, const PlayingNoteSet& sounding) noexcept
{
    if (!zone.isActive())
        return zone.getMasterChannel();

    // An upper zone numbers its members downwards from channel 15, so the ends are sorted for the
    // ascending loop.
    const auto first = juce::jmin (zone.getFirstMemberChannel(), zone.getLastMemberChannel());
    const auto last = juce::jmax (zone.getFirstMemberChannel(), zone.getLastMemberChannel());

    int freeChannel = -1;
    int oldestChannel = first;
    for (int channel = first; channel <= last; ++channel)
    {
        // Channels never struck hold 0 and stamps start at 1, so those go first; ties fall to the
        // lowest channel.
        const auto at = struckAt[(size_t)channel];
        if (at < struckAt[(size_t)oldestChannel])
            oldestChannel = channel;
        if (!sounding.anyOnChannel (channel) && (freeChannel < 0 || at < struckAt[(size_t)freeChannel]))
            freeChannel = channel;
    }

    const auto channel = freeChannel >= 0 ? freeChannel : oldestChannel;
    keys[(size_t)channel] = key;
    struckAt[(size_t)channel] = ++strikes;
    return channel;
}
