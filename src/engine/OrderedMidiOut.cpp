#include "OrderedMidiOut.h"

#include <cstring>
#include <limits>
#include <utility>

namespace
{
// The bytes MidiBuffer::addEvent keeps of a message: a sysex up to its end, a meta event by its
// length field, a short message by its status byte, nothing for a stray data byte. The same
// rule to the byte, so that what is written equals what addEvent would have stored.
int eventLength (const juce::uint8* data, int maxBytes) noexcept
{
    const auto byte = (unsigned int)*data;

    if (byte == 0xf0 || byte == 0xf7)
    {
        int i = 1;
        while (i < maxBytes)
            if (data[i++] == 0xf7)
                break;
        return i;
    }

    if (byte == 0xff)
    {
        if (maxBytes == 1)
            return 1;

        const auto length = juce::MidiMessage::readVariableLengthValue (data + 1, maxBytes - 1);
        return juce::jmin (maxBytes, length.value + 2 + length.bytesUsed);
    }

    if (byte >= 0x80)
        return juce::jmin (maxBytes, juce::MidiMessage::getMessageLengthFromFirstByte ((juce::uint8)byte));

    return 0;
}

constexpr size_t headerSize = sizeof (juce::int32) + sizeof (juce::uint16);

juce::uint8* writeEvent (juce::uint8* d, juce::int32 position, const juce::uint8* data, juce::uint16 numBytes) noexcept
{
    juce::writeUnaligned<juce::int32> (d, position);
    juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), numBytes);
    std::memcpy (d + headerSize, data, numBytes);
    return d + headerSize + numBytes;
}

// A message earlier than the target's last one has to be searched into place; from the first
// that is not, the rest go on the end as they are.
int lastTimeIn (const juce::MidiBuffer& target) noexcept
{
    return target.isEmpty() ? std::numeric_limits<int>::min() : target.getLastEventTime();
}

// Adds a sorted buffer's events to the target as repeated addEvent calls would.
void addSorted (const juce::MidiBuffer& source, juce::MidiBuffer& target) noexcept
{
    const auto last = lastTimeIn (target);
    int offset = 0;
    for (const auto m : source)
    {
        if (m.samplePosition >= last)
            break;
        target.addEvent (m.data, m.numBytes, m.samplePosition);
        offset += (int)headerSize + m.numBytes;
    }

    target.data.addArray (source.data.begin() + offset, source.data.size() - offset);
}
} // namespace

OrderedMidiOut::OrderedMidiOut (int maxMessages, int maxBytes)
{
    reserve (maxMessages, maxBytes);
}

void OrderedMidiOut::reserve (int maxMessages, int maxBytes)
{
    entries.assign ((size_t)juce::jmax (1, maxMessages), {});
    scratch.assign (entries.size(), {});
    bytes.assign ((size_t)juce::jmax (1, maxBytes), 0);
    overflow.clear();
    overflow.ensureSize (bytes.size() + headerSize * entries.size());
    clear();
}

void OrderedMidiOut::clear() noexcept
{
    numHeld = 0;
    numBytesHeld = 0;
    inOrder = true;
    overflow.clear();
    numSpilled = 0;
}

bool OrderedMidiOut::add (const void* data, int maxBytes, int samplePosition) noexcept
{
    const auto* raw = static_cast<const juce::uint8*> (data);
    const auto numBytes = eventLength (raw, maxBytes);

    if (numBytes <= 0)
        return true;

    if (numBytes > std::numeric_limits<juce::uint16>::max())
        return false;

    if (numHeld == (int)entries.size() || numBytesHeld + (size_t)numBytes > bytes.size())
    {
        spill();

        // Larger than the whole store: it follows what was just moved.
        if ((size_t)numBytes > bytes.size())
        {
            overflow.addEvent (raw, maxBytes, samplePosition);
            ++numSpilled;
            return true;
        }
    }

    if (numHeld > 0 && samplePosition < entries[(size_t)numHeld - 1].position)
        inOrder = false;

    entries[(size_t)numHeld++] = { samplePosition, (std::uint16_t)numBytes, (std::uint32_t)numBytesHeld };
    std::memcpy (bytes.data() + numBytesHeld, raw, (size_t)numBytes);
    numBytesHeld += (size_t)numBytes;
    return true;
}

void OrderedMidiOut::addShort (juce::uint8 status, juce::uint8 data1, juce::uint8 data2, int samplePosition) noexcept
{
    jassert (juce::MidiMessage::getMessageLengthFromFirstByte (status) == 3);

    if (numHeld == (int)entries.size() || numBytesHeld + 3 > bytes.size())
    {
        spill();

        if (bytes.size() < 3)
        {
            const juce::uint8 data[] { status, data1, data2 };
            overflow.addEvent (data, 3, samplePosition);
            ++numSpilled;
            return;
        }
    }

    if (numHeld > 0 && samplePosition < entries[(size_t)numHeld - 1].position)
        inOrder = false;

    entries[(size_t)numHeld++] = { samplePosition, (std::uint16_t)3, (std::uint32_t)numBytesHeld };
    auto* d = bytes.data() + numBytesHeld;
    d[0] = status;
    d[1] = data1;
    d[2] = data2;
    numBytesHeld += 3;
}

void OrderedMidiOut::writeTo (juce::MidiBuffer& target) noexcept
{
    // Most blocks play nothing.
    if (numHeld == 0 && numSpilled == 0)
    {
        numBytesHeld = 0;
        inOrder = true;
        return;
    }

    if (numSpilled > 0)
        addSorted (overflow, target);

    writeHeldTo (target);
    clear();
}

void OrderedMidiOut::writeHeldTo (juce::MidiBuffer& target) noexcept
{
    sortHeld();

    const auto last = lastTimeIn (target);
    int i = 0;
    for (; i < numHeld && entries[(size_t)i].position < last; ++i)
    {
        const auto& e = entries[(size_t)i];
        target.addEvent (bytes.data() + e.byteOffset, e.numBytes, e.position);
    }

    size_t total = 0;
    for (int j = i; j < numHeld; ++j)
        total += headerSize + entries[(size_t)j].numBytes;

    if (total > 0)
    {
        const auto start = target.data.size();
        target.data.resize (start + (int)total);
        auto* d = target.data.getRawDataPointer() + start;
        for (; i < numHeld; ++i)
        {
            const auto& e = entries[(size_t)i];
            d = writeEvent (d, e.position, bytes.data() + e.byteOffset, e.numBytes);
        }
    }

    numHeld = 0;
    numBytesHeld = 0;
    inOrder = true;
}

// What the store holds goes ahead of everything added after it.
void OrderedMidiOut::spill() noexcept
{
    numSpilled += numHeld;
    writeHeldTo (overflow);
}

void OrderedMidiOut::sortHeld() noexcept
{
    if (inOrder)
        return;

    // A block's messages mostly come in order, with the odd note-off put a little before what
    // came just earlier: an insertion sort does those in a step or two each. Should the moves
    // grow past a few a message, a merge of the runs that are in order finishes the job; both
    // are stable and need no heap.
    inOrder = true;
    auto* e = entries.data();
    auto movesLeft = 4 * (juce::int64)numHeld + 64;
    int sortedUpTo = 1;
    for (; sortedUpTo < numHeld && movesLeft > 0; ++sortedUpTo)
    {
        const auto entry = e[sortedUpTo];
        auto i = sortedUpTo;
        for (; i > 0 && entry.position < e[i - 1].position; --i)
            e[i] = e[i - 1];
        e[i] = entry;
        movesLeft -= sortedUpTo - i;
    }

    if (sortedUpTo == numHeld)
        return;

    auto runEnd = [] (const Entry* a, int start, int end)
    {
        auto i = start + 1;
        while (i < end && a[i - 1].position <= a[i].position)
            ++i;
        return i;
    };

    auto* from = entries.data();
    auto* to = scratch.data();
    for (;;)
    {
        int numRuns = 0;
        for (int start = 0; start < numHeld; ++numRuns)
        {
            const auto middle = runEnd (from, start, numHeld);
            const auto end = middle < numHeld ? runEnd (from, middle, numHeld) : numHeld;

            int l = start, r = middle, o = start;
            while (l < middle && r < end)
                to[o++] = from[r].position < from[l].position ? from[r++] : from[l++];
            while (l < middle)
                to[o++] = from[l++];
            while (r < end)
                to[o++] = from[r++];

            start = end;
        }

        std::swap (from, to);
        if (numRuns == 1)
            break;
    }

    if (from != entries.data())
        entries.swap (scratch);
}
