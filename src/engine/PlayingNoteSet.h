/*
 * Keeps the sounding notes in one flat bitset, where each channel and note pair is range-checked
 * before it becomes a bit index.
 */
#pragma once

#include <bitset>

// The notes sounding at the plug-in's output, one bit per (channel 1..16, note 0..127).
// Out-of-range channels and notes are ignored, and never test as sounding.
class PlayingNoteSet
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numNotes = 128;

    // A bit, not a count: a note marked twice is silent after a single markSilent.
    void markSounding (int channel, int note) noexcept
    {
        // The check must come first: note 128 on channel 1 would land on channel 2's note 0, and a
        // position past the end makes bitset::set throw, which ends the program in a noexcept
        // method.
        if (isValid (channel, note))
            bits.set (indexOf (channel, note));
    }

    void markSilent (int channel, int note) noexcept
    {
        if (isValid (channel, note))
            bits.reset (indexOf (channel, note));
    }

    bool isSounding (int channel, int note) const noexcept
    {
        return isValid (channel, note) && bits.test (indexOf (channel, note));
    }

    bool anyOnChannel (int channel) const noexcept
    {
        if (channel < 1 || channel > numChannels)
            return false;
        for (int note = 0; note < numNotes; ++note)
            if (bits.test (indexOf (channel, note)))
                return true;
        return false;
    }

    bool any() const noexcept { return bits.any(); }
    void clear() noexcept { bits.reset(); }

private:
    static bool isValid (int channel, int note) noexcept
    {
        return channel >= 1 && channel <= numChannels && note >= 0 && note < numNotes;
    }

    static size_t indexOf (int channel, int note) noexcept
    {
        // Channels count from 1, so channel 2, note 60 is bit 128 + 60 = 188.
        return static_cast<size_t> ((channel - 1) * numNotes + note);
    }

    std::bitset<numChannels * numNotes> bits;
};
