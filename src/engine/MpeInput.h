#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The input's MPE zones and the expression of each member channel: its pitch bend, channel
// pressure and slide (controller 74), and the key held on it. juce::MPEInstrument would keep
// these, but it takes a lock the message thread can hold and grows arrays on the audio thread;
// juce::MPEZoneLayout is plain values and, without listeners, neither allocates nor locks.
// Audio thread only.
class MpeInput
{
public:
    struct Expression
    {
        int bend = 8192; // 14 bits, centre 8192
        int pressure = 0;
        int slide = 64;
    };

    MpeInput();

    // Reads a controller message of the input; returns true where it completes a configuration
    // message (RPN 6 on channel 1 or 16) that sets a zone with member channels.
    bool takeConfiguration (int channel, int controller, int value) noexcept;

    const juce::MPEZoneLayout& getLayout() const noexcept { return layout; }
    bool isMember (int channel) const noexcept;
    bool isManager (int channel) const noexcept;
    // The zone the notes of a key go out in: the one it was played in; for a key played on no
    // member channel, the lower zone if it is active, else the upper.
    juce::MPEZone outputZoneOfKey (int note) const noexcept;

    // Stores pitch bend, channel pressure or controller 74 of a member channel; returns false for
    // other messages.
    bool takeExpression (const juce::uint8* data, int size) noexcept;

    void keyDown (int channel, int note) noexcept;
    void keyUp (int channel, int note) noexcept;

    // Where a key was played: its channel stays its own until another key goes down there, so a
    // latched key keeps the last expression it had.
    int channelOfKey (int note) const noexcept { return keyChannels[(size_t)(note & 0x7f)]; }
    int keyOnChannel (int channel) const noexcept;
    const Expression& expressionOfKey (int note) const noexcept { return expressions[(size_t)channelOfKey (note)]; }

private:
    juce::MPEZoneLayout layout;
    juce::MidiRPNDetector detector;
    std::array<Expression, 17> expressions {}; // by channel; 0 for a key not played on a member channel
    std::array<int, 128> keyChannels {};
    std::array<int, 17> channelKeys {}; // the key down on each channel, -1 for none
};
