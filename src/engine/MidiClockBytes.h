#pragma once

#include <juce_core/juce_core.h>

// The system real-time and common messages of a MIDI clock: 24 clocks a beat, and the messages
// that start, stop and place the transport they count. Song positions are in sixteenths, six
// clocks each.
namespace MidiClockBytes
{
constexpr juce::uint8 clock = 0xf8;
constexpr juce::uint8 start = 0xfa;
constexpr juce::uint8 continuePlaying = 0xfb;
constexpr juce::uint8 stop = 0xfc;
constexpr juce::uint8 songPosition = 0xf2;

constexpr int clocksPerBeat = 24;
constexpr int clocksPerSongPositionStep = 6;
constexpr int maxSongPosition = 0x3fff;

constexpr bool isClockMessage (juce::uint8 status) noexcept
{
    return status == clock || status == start || status == continuePlaying || status == stop || status == songPosition;
}
} // namespace MidiClockBytes
