#include "engine/OrderedMidiOut.h"

#include <gtest/gtest.h>

#include <vector>

// OrderedMidiOut against what it replaces: the same messages added one by one with
// juce::MidiBuffer::addEvent. Equal means equal bytes in the buffer, headers and all.
namespace
{
struct Message
{
    int position = 0;
    std::vector<juce::uint8> bytes;
    int maxBytes = -1; // how many bytes the caller says it has; -1: all of them
};

int maxBytesOf (const Message& m)
{
    return m.maxBytes >= 0 ? m.maxBytes : (int)m.bytes.size();
}

std::vector<juce::uint8> bytesOf (const juce::MidiBuffer& buffer)
{
    return { buffer.data.begin(), buffer.data.end() };
}

std::vector<std::pair<int, std::vector<juce::uint8>>> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<std::pair<int, std::vector<juce::uint8>>> events;
    for (const auto m : buffer)
        events.push_back ({ m.samplePosition, { m.data, m.data + m.numBytes } });
    return events;
}

// Adds the messages both ways to copies of the same starting buffer and expects the same bytes
// and the same answers. Returns how many went to the overflow on the way.
int expectAsAddEvent (OrderedMidiOut& out, const juce::MidiBuffer& start, const std::vector<Message>& messages)
{
    juce::MidiBuffer expected (start), actual (start);
    for (size_t i = 0; i < messages.size(); ++i)
    {
        const auto& m = messages[i];
        const auto byAddEvent = expected.addEvent (m.bytes.data(), maxBytesOf (m), m.position);
        EXPECT_EQ (out.add (m.bytes.data(), maxBytesOf (m), m.position), byAddEvent) << "message " << i;
    }

    const auto spilled = out.getNumSpilled();
    out.writeTo (actual);
    EXPECT_TRUE (out.isEmpty());
    EXPECT_EQ (eventsOf (actual), eventsOf (expected));
    EXPECT_EQ (bytesOf (actual), bytesOf (expected));
    return spilled;
}

Message on (int position, int note)
{
    return { position, { 0x90, (juce::uint8)note, 100 } };
}
Message off (int position, int note)
{
    return { position, { 0x80, (juce::uint8)note, 0 } };
}

struct Case
{
    const char* name;
    std::vector<Message> before; // already in the target
    std::vector<Message> added;
    std::vector<int> expectedNotes; // the second byte of every message, as the target ends
};
} // namespace

TEST (OrderedMidiOut, OrdersBySampleAndKeepsArrivalOrderWithinOne)
{
    const std::vector<Case> cases {
        { "in order", {}, { on (0, 1), off (10, 1), on (10, 2) }, { 1, 1, 2 } },
        { "one sample, arrival order", {}, { on (5, 3), off (5, 1), on (5, 2) }, { 3, 1, 2 } },
        { "a note-off before what came just earlier", {}, { on (100, 1), on (200, 2), off (50, 3), off (150, 4) }, { 3, 1, 4, 2 } },
        { "ties put in order", {}, { on (10, 1), on (5, 2), on (10, 3), on (5, 4), on (7, 5) }, { 2, 4, 5, 1, 3 } },
        { "descending", {}, { on (3, 1), on (2, 2), on (1, 3), on (0, 4) }, { 4, 3, 2, 1 } },
        { "after what the target holds at the same sample", { on (10, 1), on (20, 2) }, { on (10, 3), on (0, 4), on (20, 5), on (30, 6) }, { 4, 1, 3, 2, 5, 6 } },
        { "before the target's last message", { on (100, 1) }, { on (40, 2), on (40, 3), on (140, 4) }, { 2, 3, 1, 4 } },
        { "negative and large positions", {}, { on (1 << 30, 1), on (-7, 2), on (0, 3) }, { 2, 3, 1 } },
    };

    OrderedMidiOut out (64, 1024);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiBuffer start;
        for (const auto& m : c.before)
            start.addEvent (m.bytes.data(), (int)m.bytes.size(), m.position);

        expectAsAddEvent (out, start, c.added);

        juce::MidiBuffer actual (start);
        for (const auto& m : c.added)
            out.add (m.bytes.data(), (int)m.bytes.size(), m.position);
        out.writeTo (actual);

        std::vector<int> notes;
        for (const auto m : actual)
            notes.push_back (m.data[1]);
        EXPECT_EQ (notes, c.expectedNotes);
    }
}

TEST (OrderedMidiOut, KeepsTheBytesAddEventKeeps)
{
    std::vector<juce::uint8> hugeSysex (70000, 0x11);
    hugeSysex.front() = 0xf0;
    hugeSysex.back() = 0xf7;

    const std::vector<Message> messages {
        { 0, { 0xc3, 5, 99, 99 } }, // program change: two bytes of four
        { 0, { 0xf0, 1, 2, 0xf7, 9, 9 } }, // sysex ends at its 0xf7
        { 1, { 0xf0, 1, 2, 3 } }, // unterminated sysex: all it has
        { 1, { 0xf0, 1, 2, 0xf7 }, 2 }, // the caller's length cuts it
        { 2, { 0xff, 0x51, 0x03, 7, 7, 7, 8 } }, // meta: by its length field
        { 2, { 0xff }, 1 },
        { 3, { 0x40, 0x40 } }, // a stray data byte: dropped
        { 4, { 0xfe } },
        { 5, { 0x90, 60 }, 2 }, // a short message cut short
        { 6, hugeSysex }, // refused
        { 7, { 0xe0, 0, 0x40 } },
    };

    OrderedMidiOut out (64, 1024);
    expectAsAddEvent (out, {}, messages);
}

// Random blocks like a player's: mostly in order, ties, jumps back, every kind of message, into
// targets empty or not, through stores roomy and tiny.
TEST (OrderedMidiOut, RandomBlocksMatchRepeatedAddEvent)
{
    juce::Random random (20240611);

    auto randomMessage = [&] (int position)
    {
        Message m { position, {} };
        switch (random.nextInt (10))
        {
        case 0: // sysex, sometimes unterminated, sometimes cut by the caller
        {
            m.bytes.push_back (random.nextBool() ? 0xf0 : 0xf7);
            const auto length = random.nextInt (40);
            for (int i = 0; i < length; ++i)
                m.bytes.push_back ((juce::uint8)random.nextInt (0x80));
            if (random.nextBool())
                m.bytes.push_back (0xf7);
            if (random.nextInt (4) == 0)
                m.maxBytes = random.nextInt ((int)m.bytes.size()) + 1;
            break;
        }
        case 1: // meta, its length field at random
        {
            m.bytes.push_back (0xff);
            const auto length = random.nextInt (12) + 1;
            for (int i = 0; i < length; ++i)
                m.bytes.push_back ((juce::uint8)random.nextInt (256));
            break;
        }
        case 2: // anything, stray data bytes included
        {
            const auto length = random.nextInt (5) + 1;
            for (int i = 0; i < length; ++i)
                m.bytes.push_back ((juce::uint8)random.nextInt (256));
            if (m.bytes[0] == 0xff || m.bytes[0] == 0xf0 || m.bytes[0] == 0xf7)
                m.bytes[0] = 0x3c;
            break;
        }
        default: // notes and controllers, as a player sends
            m.bytes = { (juce::uint8) (0x80 + 0x10 * random.nextInt (4) + random.nextInt (16)),
                (juce::uint8)random.nextInt (128), (juce::uint8)random.nextInt (128) };
            break;
        }
        return m;
    };

    struct Store
    {
        int maxMessages, maxBytes;
    };
    for (const auto store : { Store { 4096, 65536 }, Store { 7, 40 }, Store { 1, 1 } })
    {
        OrderedMidiOut out (store.maxMessages, store.maxBytes);
        int numSpilled = 0;

        for (int trial = 0; trial < 300; ++trial)
        {
            SCOPED_TRACE (trial);
            juce::MidiBuffer start;
            const auto numBefore = random.nextInt (4) == 0 ? random.nextInt (20) : 0;
            for (int i = 0; i < numBefore; ++i)
            {
                const auto m = randomMessage (random.nextInt (512));
                start.addEvent (m.bytes.data(), maxBytesOf (m), m.position);
            }

            std::vector<Message> messages;
            int position = 0;
            const auto numMessages = random.nextInt (300);
            for (int i = 0; i < numMessages; ++i)
            {
                // Ties, steps on, and jumps back; every tenth block runs backwards, too far
                // out of order for sorting by insertion.
                const auto step = random.nextInt (10);
                if (trial % 10 == 0)
                    position -= random.nextInt (3);
                else if (step >= 8)
                    position = juce::jmax (-2, position - random.nextInt (100));
                else if (step >= 3)
                    position += random.nextInt (20);
                messages.push_back (randomMessage (position));
            }

            numSpilled += expectAsAddEvent (out, start, messages);
        }

        // The small stores went through their overflow; the roomy one never needed it.
        if (store.maxMessages < 300)
            EXPECT_GT (numSpilled, 0);
        else
            EXPECT_EQ (numSpilled, 0);
    }
}

// The player's notes go in through addShort; sysex and other input passed on through add. Both
// mixed, into stores roomy, tight and too small for one short message, against addEvent.
TEST (OrderedMidiOut, ShortMessagesMatchAddEvent)
{
    juce::Random random (7031);
    struct Store
    {
        int maxMessages, maxBytes;
    };
    for (const auto store : { Store { 4096, 65536 }, Store { 7, 40 }, Store { 5, 2 }, Store { 1, 1 } })
    {
        SCOPED_TRACE (store.maxBytes);
        OrderedMidiOut out (store.maxMessages, store.maxBytes);

        for (int trial = 0; trial < 100; ++trial)
        {
            juce::MidiBuffer expected;
            int position = 0;
            const auto numMessages = random.nextInt (200);
            for (int i = 0; i < numMessages; ++i)
            {
                position = random.nextInt (5) == 0 ? juce::jmax (0, position - random.nextInt (64)) : position + random.nextInt (8);
                if (random.nextInt (6) == 0)
                {
                    const juce::uint8 sysex[] { 0xf0, (juce::uint8)random.nextInt (128), (juce::uint8)random.nextInt (128), 0xf7 };
                    expected.addEvent (sysex, 4, position);
                    out.add (sysex, 4, position);
                    continue;
                }

                // Note-offs, note-ons, aftertouch, controllers and pitch bend, on any channel.
                static constexpr juce::uint8 kinds[] { 0x80, 0x90, 0xa0, 0xb0, 0xe0 };
                const auto status = (juce::uint8) (kinds[random.nextInt (5)] + random.nextInt (16));
                const auto data1 = (juce::uint8)random.nextInt (128);
                const auto data2 = (juce::uint8)random.nextInt (128);
                const juce::uint8 message[] { status, data1, data2 };
                expected.addEvent (message, 3, position);
                out.addShort (status, data1, data2, position);
            }

            EXPECT_EQ (out.getNumEvents(), expected.getNumEvents());
            juce::MidiBuffer actual;
            out.writeTo (actual);
            ASSERT_EQ (bytesOf (actual), bytesOf (expected)) << "trial " << trial;
        }
    }
}

TEST (OrderedMidiOut, AFullStoreMovesItsMessagesOverAndLosesNone)
{
    OrderedMidiOut out (8, 64);
    std::vector<Message> messages;
    for (int i = 0; i < 40; ++i)
        messages.push_back (i % 3 == 2 ? off (100 - i, i) : on (i * 2, i));

    juce::MidiBuffer expected, actual;
    for (const auto& m : messages)
    {
        expected.addEvent (m.bytes.data(), 3, m.position);
        out.add (m.bytes.data(), 3, m.position);
    }

    EXPECT_EQ (out.getNumEvents(), 40);
    EXPECT_GE (out.getNumSpilled(), 32);
    out.writeTo (actual);
    EXPECT_EQ (bytesOf (actual), bytesOf (expected));

    // Empty again, and the next block does not see the last.
    EXPECT_EQ (out.getNumSpilled(), 0);
    juce::MidiBuffer next;
    out.add (messages[0].bytes.data(), 3, 5);
    out.writeTo (next);
    EXPECT_EQ (next.getNumEvents(), 1);
}

TEST (OrderedMidiOut, ClearDropsWhatIsHeld)
{
    OrderedMidiOut out (2, 16);
    for (int i = 0; i < 5; ++i)
        out.add (on (5 - i, i).bytes.data(), 3, 5 - i);
    out.clear();

    juce::MidiBuffer target;
    out.writeTo (target);
    EXPECT_TRUE (target.isEmpty());
}
