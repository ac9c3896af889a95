#include "engine/OrderedMidiOut.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <vector>

// The output buffer alone: a block's messages put in by repeated MidiBuffer::addEvent, which
// searches from the buffer's start for each, against the ordered store written out once.
namespace
{
// A block's messages as a player makes them: note-ons in order, each note-off put in when its
// note is played, so some land before messages already there.
struct BlockMessages
{
    BlockMessages (int numMessages, int blockSize)
    {
        juce::Random random (5);
        for (int i = 0; i < numMessages; ++i)
        {
            const auto at = (int)((juce::int64)i * blockSize / numMessages);
            const auto earlier = i % 4 == 3 ? random.nextInt (juce::jmax (1, juce::jmin (at + 1, blockSize / 8))) : 0;
            messages.push_back ({ at - earlier, { (juce::uint8) (earlier > 0 ? 0x80 : 0x90), (juce::uint8) (i & 0x7f), 100 } });
        }
    }

    struct Message
    {
        int position;
        juce::uint8 bytes[3];
    };
    std::vector<Message> messages;
};

void setMessageCounters (benchmark::State& state, const BlockMessages& block)
{
    state.counters["messages"] = (double)block.messages.size();
    state.counters["perMessage"] = benchmark::Counter ((double)block.messages.size(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MidiBufferAddEvent (benchmark::State& state)
{
    const BlockMessages block ((int)state.range (0), (int)state.range (1));
    juce::MidiBuffer out;
    out.ensureSize (16384);

    for (auto _ : state)
    {
        out.clear();
        for (const auto& m : block.messages)
            out.addEvent (m.bytes, 3, m.position);
        benchmark::DoNotOptimize (out.data.getRawDataPointer());
    }
    setMessageCounters (state, block);
}

void BM_OrderedMidiOut (benchmark::State& state)
{
    const BlockMessages block ((int)state.range (0), (int)state.range (1));
    OrderedMidiOut store;
    juce::MidiBuffer out;
    out.ensureSize (16384);

    for (auto _ : state)
    {
        out.clear();
        for (const auto& m : block.messages)
            store.add (m.bytes, 3, m.position);
        store.writeTo (out);
        benchmark::DoNotOptimize (out.data.getRawDataPointer());
    }
    setMessageCounters (state, block);
}
} // namespace

BENCHMARK (BM_MidiBufferAddEvent)->ArgNames ({ "messages", "block" })->Args ({ 27, 512 })->Args ({ 213, 4096 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_OrderedMidiOut)->ArgNames ({ "messages", "block" })->Args ({ 27, 512 })->Args ({ 213, 4096 })->Unit (benchmark::kMicrosecond);
