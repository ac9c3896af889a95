#pragma once

#include "OrderedMidiOut.h"
#include "SampleGrid.h"

// Sends MIDI clock for the transport the pattern plays by, the host's or the own clock: Start
// where it starts at the song's start, Song Position Pointer and Continue where it starts
// elsewhere or jumps, a clock on the first sample of every 1/24 beat, Stop where it stops.
// Audio thread only.
class MidiClockSender
{
public:
    explicit MidiClockSender (OrderedMidiOut& blockOutput) noexcept
        : output (blockOutput)
    {
    }

    // One stretch [from, to) of the block while the clock runs. The grid has one tick per clock and
    // counts samples from blockStart's anchor; run names the transport's start or jump (a new one
    // is a jump), host whether it is the host's. A transport that stands still sends nothing.
    struct Stretch
    {
        int from = 0, to = 0;
        juce::int64 blockStart = 0;
        bool host = false;
        juce::uint32 run = 0;
        bool moves = true;
    };
    void play (const SampleGrid& grid, const Stretch& stretch) noexcept;

    // Stop at the offset, if the clock was sent.
    void stop (int offset) noexcept;

    bool isRunning() const noexcept { return running; }

private:
    void sendSingle (juce::uint8 status, int offset) noexcept { output.add (&status, 1, offset); }

    OrderedMidiOut& output;
    bool running = false;
    bool onHost = false;
    juce::uint32 run = 0;
    juce::int64 nextClock = 0; // in clocks since the song's start, or the own clock's
};
