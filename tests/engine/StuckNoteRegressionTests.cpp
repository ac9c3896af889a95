// Notes that hung at the instrument behind the plug-in, or kept being generated after every key
// came up, under things hosts do: empty blocks, loop jumps, state restores.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace KestrovaTest;

std::vector<MidiEvent> notesOnly (const std::vector<MidiEvent>& events)
{
    std::vector<MidiEvent> result;
    for (const auto& e : events)
        if (e.isNoteOn() || e.isNoteOff())
            result.push_back (e);
    return result;
}

std::vector<MidiEvent> eventsOf (const std::vector<TickEvent>& ticks)
{
    std::vector<MidiEvent> result;
    for (const auto& t : ticks)
        result.push_back (t.event);
    return result;
}

std::vector<int> noteOnNumbers (const std::vector<MidiEvent>& events)
{
    std::vector<int> result;
    for (const auto& e : onlyNoteOns (events))
        result.push_back (e.note());
    return result;
}

// Pattern velocity alone (0.8, byte 102), no notes from a stopped host.
void prepare (ProcessorHarness& h, const std::vector<Note>& pattern, NonPlayingMode mode = NonPlayingMode::SILENCE)
{
    h.setPattern (pattern);
    h.processor.setUsingInputVelocity (false);
    h.processor.setNonPlayingModeOverride (mode);
}

juce::MemoryBlock stateWithInputChannel (Kestrova& processor, int channel)
{
    auto tree = processor.toValueTree();
    tree.setProperty (Kestrova::inputMidiChannelId, channel, nullptr);

    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    stream.writeString (tree.toXmlString());
    stream.flush();
    return block;
}

// Hosts send blocks of no samples to flush parameters; a message in one lies outside the block and
// is lost, so what must be sent waits for the next block with samples.
TEST (StuckNotes, ABlockOfNoSamplesSendsNothingAndTheNextBlockCatchesUp)
{
    struct Case
    {
        const char* what;
        std::function<void (ProcessorHarness&)> change;
    };

    const Case cases[] = {
        { "transport stopped", [] (ProcessorHarness& h) { h.stop(); } },
        { "output channel changed", [] (ProcessorHarness& h) { h.processor.setOutputMidiChannel (2); } },
        { "pattern replaced", [] (ProcessorHarness& h) { h.setPattern ({ { 0, 96, 0 } }); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness h;
        prepare (h, { { 0, 48, 0 } });
        h.holdKeys ({ 60 });
        h.playAtTick (0);
        ASSERT_EQ (notesOnly (h.runBlock (250)), std::vector<MidiEvent> { noteOn (1, 60, 102) });

        h.playAtTick (1);
        c.change (h);
        EXPECT_TRUE (h.runBlock (0).empty());
        EXPECT_TRUE (h.runBlock (0).empty());

        const auto next = notesOnly (h.runBlock (250));
        ASSERT_FALSE (next.empty());
        EXPECT_EQ (next.front(), noteOff (1, 60));
    }
}

// An entry sounding one note that is struck again with another one (a host loop jumped back over
// its start after the held keys changed) must first release the note it sounded.
TEST (StuckNotes, AnEntryStruckWithAnotherNoteReleasesTheOneItSounded)
{
    ProcessorHarness h;
    prepare (h, { { 24, 48, 1 } });
    h.holdKeys ({ 60, 64 });
    ASSERT_EQ (notesOnly (eventsOf (h.playTicks (0, 30))), std::vector<MidiEvent> { noteOn (1, 64, 102) });

    h.holdKeys ({ 62 });
    const auto replayed = eventsOf (h.playTicks (12, 30));
    EXPECT_EQ (notesOnly (replayed), (std::vector<MidiEvent> { noteOff (1, 64), noteOn (1, 62, 102) }));

    // Struck again with the note it already sounds (keys unchanged): nothing new.
    EXPECT_TRUE (notesOnly (eventsOf (h.playTicks (12, 30))).empty());
}

// A restored state that takes its input from another channel: keys held on the old one are
// released on a channel that no longer counts, so they must not stay held and keep playing.
TEST (StuckNotes, RestoringAnotherInputChannelForgetsTheHeldKeys)
{
    for (const auto mode : { NonPlayingMode::SILENCE, NonPlayingMode::PATTERN })
    {
        SCOPED_TRACE (nonPlayingModeToString (mode).toStdString());
        ProcessorHarness h;
        prepare (h, { { 0, 24, 0 }, { 24, 48, 1 }, { 48, 72, 0 }, { 72, 96, 1 } }, mode);
        h.holdKeys ({ 60, 64 });
        h.playTicks (0, 30);

        const auto block = stateWithInputChannel (h.processor, 3);
        h.processor.setStateInformation (block.getData(), (int) block.getSize());
        h.playTicks (30, 40);

        h.releaseKeys ({ 60, 64 });
        EXPECT_EQ (noteOnNumbers (eventsOf (h.playTicks (40, 200))), std::vector<int> {});

        // In pattern mode a stopped host plays from the held keys: none are held.
        h.stop();
        h.runBlock (256);
        EXPECT_TRUE (notesOnly (h.runBlock (256)).empty());
    }
}

TEST (StuckNotes, RestoringTheSameInputChannelKeepsTheHeldKeys)
{
    ProcessorHarness h;
    prepare (h, { { 0, 24, 0 }, { 24, 48, 1 } });
    h.holdKeys ({ 60, 64 });
    h.playTicks (0, 50);

    const auto block = stateWithInputChannel (h.processor, 0);
    h.processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (noteOnNumbers (eventsOf (h.playTicks (96, 130))), (std::vector<int> { 60, 64 }));
}
} // namespace
