#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// The messages a block sends, gathered as they come and written out at the block's end in the
// order that repeated juce::MidiBuffer::addEvent calls leave them: by sample, and among messages
// at one sample in the order they came, after any the buffer already held there. addEvent
// searches its buffer from the start for every message, so a block's cost grew with the square
// of its messages; here a message costs a copy, and the block a sort only when it came out of
// order.
//
// A full store moves what it holds, in order, to an overflow buffer sized like it, and goes on:
// nothing is lost and the order stays exact, but past twice the capacity in one block the
// overflow buffer grows, which allocates.
class OrderedMidiOut
{
public:
    static constexpr int defaultMaxMessages = 4096;
    static constexpr int defaultMaxBytes = 65536;

    OrderedMidiOut()
        : OrderedMidiOut (defaultMaxMessages, defaultMaxBytes)
    {
    }
    OrderedMidiOut (int maxMessages, int maxBytes);

    // Sizes the store; allocates, so not on the audio thread. Drops what it holds.
    void reserve (int maxMessages, int maxBytes);

    // As juce::MidiBuffer::addEvent: the message's length is read from its bytes as addEvent
    // reads it, a message with none is dropped (returns true), and one of 65536 bytes or more
    // is refused (returns false).
    bool add (const void* data, int maxBytes, int samplePosition) noexcept;
    bool add (const juce::MidiMessage& message, int samplePosition) noexcept
    {
        return add (message.getRawData(), message.getRawDataSize(), samplePosition);
    }
    // A message of three bytes with a status byte first, such as a note-on or -off: the same as
    // add with those bytes, without reading the length from them.
    void addShort (juce::uint8 status, juce::uint8 data1, juce::uint8 data2, int samplePosition) noexcept;

    // Adds everything held to the target, as addEvent would have, and starts empty again.
    void writeTo (juce::MidiBuffer& target) noexcept;

    void clear() noexcept;

    int getNumEvents() const noexcept { return numHeld + numSpilled; }
    bool isEmpty() const noexcept { return getNumEvents() == 0; }

    // Messages moved to the overflow buffer this block because the store was full.
    int getNumSpilled() const noexcept { return numSpilled; }

private:
    struct Entry
    {
        std::int32_t position;
        std::uint16_t numBytes;
        std::uint32_t byteOffset;
    };

    void sortHeld() noexcept;
    void writeHeldTo (juce::MidiBuffer& target) noexcept;
    void spill() noexcept;

    std::vector<Entry> entries, scratch;
    std::vector<juce::uint8> bytes;
    int numHeld = 0;
    size_t numBytesHeld = 0;
    bool inOrder = true;

    juce::MidiBuffer overflow;
    int numSpilled = 0;
};
