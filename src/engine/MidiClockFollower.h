#pragma once

#include "HostTransport.h"
#include "OrderedMidiOut.h"
#include "Player.h"

// Follows a MIDI clock on the input while the host's transport is not playing: Start, Continue,
// Stop and Song Position Pointer start, stop and place the transport as a host's would, and the
// clocks (24 a beat) give its tempo and position. At a clock the transport stands exactly on
// that clock's position, on its sample; between clocks it moves at the tempo of the last clock
// interval, but never past the next clock's position, where it waits for that clock: so an event
// on a clock plays on the clock's sample, nothing drifts, and a clock that comes early or late
// neither skips nor repeats an event. The block is played through the player in stretches cut
// at these messages, each with the transport as it stands there. Audio thread only.
class MidiClockFollower
{
public:
    MidiClockFollower();

    Player::Report playBlock (Player& player, const HostTransport::Position& host, const PlayerSettings& settings,
        const Player::Requests& requests, juce::MidiBuffer& midi, int numSamples);

private:
    enum class State
    {
        stopped,
        waiting, // started or continued, until the first clock
        rolling
    };

    void take (const juce::MidiMessageMetadata& message, juce::int64 sample) noexcept;
    void forget() noexcept;
    // 0 where no tempo can place the clocks.
    double samplesPerClock (const HostTransport::Position& host, double sampleRate) const noexcept;
    HostTransport::Position positionAt (juce::int64 sample, const HostTransport::Position& host, double sampleRate) const noexcept;
    // Where the transport reaches the next clock's position and waits for it; none while it does not roll.
    std::optional<juce::int64> waitsFrom (const HostTransport::Position& host, double sampleRate) const noexcept;
    void playStretch (Player& player, const HostTransport::Position& transport, const PlayerSettings& settings,
        const Player::Requests& requests, juce::MidiBufferIterator& input, juce::MidiBufferIterator inputEnd, int from, int to,
        int numSamples);

    State state = State::stopped;
    bool locating = false; // rolling, until a Start or a Song Position Pointer's next clock places it
    bool jumped = true; // the last clock placed the transport where it did not go on to
    juce::int64 nextClock = 0; // the clock the next one is, since the song's start
    juce::int64 lastClock = 0;
    juce::int64 lastClockSample = 0;

    // The last clock interval, measured between two clocks with no Start or Continue between them.
    double lastInterval = 0.0;
    bool hasPreviousClock = false;
    bool intervalBroken = false;
    juce::int64 previousClockSample = 0;

    // The samples the player counts, which the clock's messages are placed in.
    juce::int64 expectedBlockStart = -1;

    // Of the block being played.
    OrderedMidiOut stretchInput { 8192, 65536 };
    OrderedMidiOut output { 16384, 131072 };
    juce::MidiBuffer stretchMidi;
    juce::MidiBuffer followedOutput;
    Player::Report report;
    bool firstStretch = true;

    JUCE_DECLARE_NON_COPYABLE (MidiClockFollower)
};
