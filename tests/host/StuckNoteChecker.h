#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

namespace kestrova::host
{
// Follows the whole MIDI stream that leaves the plug-in as an instrument behind it would: a
// (channel, note) sounds from a note-on until a note-off for it, however many note-ons came in
// between (one note-off releases the key, so none are required beyond that; such note-ons are
// counted, for the tests that forbid them). A note-off for a note that does not sound is harmless
// and only counted. It also checks that every message lies inside
// its block: a block of no samples has no place for one.
class StuckNoteChecker
{
public:
    void feed (const juce::MidiBuffer& output, int numSamples, const std::string& where)
    {
        int previousSample = 0;

        for (const auto metadata : output)
        {
            const auto sample = metadata.samplePosition;
            if (sample < 0 || sample >= numSamples || sample < previousSample)
            {
                ADD_FAILURE() << where << ": message at sample " << sample << " in a block of " << numSamples
                              << " samples (previous message at " << previousSample << ")";
                ++misplaced;
            }
            previousSample = sample;

            const auto message = metadata.getMessage();
            if (! message.isNoteOnOrOff())
                continue;

            auto& isSounding = sounding[index (message.getChannel(), message.getNoteNumber())];
            if (message.isNoteOn())
            {
                ++noteOns;
                restruck += isSounding ? 1 : 0;
                isSounding = true;
            }
            else
            {
                strayNoteOffs += isSounding ? 0 : 1;
                isSounding = false;
            }
        }
    }

    int numSounding() const
    {
        int total = 0;
        for (const auto isSounding : sounding)
            total += isSounding ? 1 : 0;
        return total;
    }

    bool isSounding (int channel, int note) const { return sounding[index (channel, note)]; }

    std::string describeSounding() const
    {
        std::ostringstream text;
        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; ++note)
                if (isSounding (channel, note))
                    text << " (channel " << channel << ", note " << note << ")";
        return text.str();
    }

    void expectNothingSounds (const std::string& where) const
    {
        EXPECT_EQ (numSounding(), 0) << where << ": still sounding:" << describeSounding();
    }

    int noteOns = 0;
    int strayNoteOffs = 0;
    int restruck = 0; // note-ons for a note already sounding on its channel
    int misplaced = 0;

private:
    static size_t index (int channel, int note) { return static_cast<size_t> ((channel - 1) * 128 + note); }

    std::array<bool, 16 * 128> sounding {};
};
} // namespace kestrova::host
