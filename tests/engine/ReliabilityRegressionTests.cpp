// Faults that the sanitizer, fuzzing and stress runs found in the engine, one check each, so
// that they stay mended.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace KestrovaTest;

bool contains (const std::vector<MidiEvent>& events, const MidiEvent& wanted)
{
    for (const auto& e : events)
        if (e.bytes == wanted.bytes)
            return true;
    return false;
}

// A key held while the host is stopped in passthrough mode sounds at the instrument behind the
// plug-in; its note-off must reach it as well, whatever has changed before the key comes up.
TEST (PassedThroughNotes, KeepTheirNoteOffWhenTheTransportOrTheModeChangesMeanwhile)
{
    struct Case
    {
        const char* change;
        std::function<void (ProcessorHarness&)> apply;
    };

    const Case cases[] = {
        { "transport started", [] (ProcessorHarness& h) { h.playAt (0.0); } },
        { "mode switched to silence", [] (ProcessorHarness& h) { h.processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE); } },
        { "mode switched to pattern", [] (ProcessorHarness& h) { h.processor.setNonPlayingModeOverride (NonPlayingMode::PATTERN); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        ProcessorHarness h;
        h.setPattern ({ { 0, 24, 0 } });
        h.processor.setNonPlayingModeOverride (NonPlayingMode::PASSTHROUGH);
        h.stop();

        h.holdKeys ({ 60 });
        ASSERT_TRUE (contains (h.runBlock (256), noteOn (1, 60, 100)));

        c.apply (h);
        h.runBlock (256);

        h.releaseKeys ({ 60 });
        EXPECT_TRUE (contains (h.runBlock (256), noteOff (1, 60)));
    }
}

TEST (PassedThroughNotes, AKeyPressedWhilePlayingStillKeepsItsNoteOffToItself)
{
    ProcessorHarness h;
    h.processor.setNonPlayingModeOverride (NonPlayingMode::PASSTHROUGH);
    h.playAt (0.0);
    h.holdKeys ({ 60 });
    h.runBlock (256);

    h.stop();
    h.runBlock (256);
    h.releaseKeys ({ 60 });
    h.playAt (1.0);
    EXPECT_FALSE (contains (h.runBlock (256), noteOff (1, 60)));
}
// Tick values from a preset or state made elsewhere may lie anywhere in the 64-bit range; the
// builder must neither overflow (the sanitizer build checks that) nor place events wrongly.
TEST (ExtremeTicks, LoopsBeyondTheTickRangePlayNothingAndFarNotesLandExactly)
{
    constexpr auto maxTick = std::numeric_limits<juce::int64>::max();
    constexpr auto minTick = std::numeric_limits<juce::int64>::min();

    Pattern huge (96);
    huge.loopStart = minTick + 1;
    huge.loopEnd = maxTick;
    huge.notes.push_back ({ {}, 0, 1 });
    const auto none = huge.buildEvents();
    EXPECT_TRUE (none.events.empty());
    EXPECT_TRUE (none.data.empty());

    // A note that ends before it starts still takes part; its start lies 2^63 + 9 ticks after
    // the loop start, which is 17 modulo the loop length of 20.
    Pattern far (96);
    far.loopStart = -10;
    far.loopEnd = 10;
    far.notes.push_back ({ {}, maxTick, 5 });
    const auto built = far.buildEvents();
    ASSERT_EQ (built.data.size(), 1u);

    bool startsAt17 = false;
    for (const auto& event : built.events)
        startsAt17 = startsAt17 || (event.time == 17 && event.noteOns.count (0) == 1);
    EXPECT_TRUE (startsAt17);
}

// A restored loop reset too long to count in ticks means the pattern never restarts.
TEST (ExtremeTicks, AnUnreachableLoopResetPlaysAsNoReset)
{
    auto play = [] (const char* loopReset)
    {
        ProcessorHarness h;
        const juce::String state = juce::String ("<kestrovaPlugin loopReset=\"") + loopReset + "\"/>";
        h.processor.setStateInformation (state.toRawUTF8(), static_cast<int> (state.getNumBytesAsUTF8()));
        h.setPattern ({ { 0, 24, 0 }, { 48, 72, 1 } });
        h.holdKeys ({ 60, 64 });
        std::vector<std::pair<juce::int64, std::vector<juce::uint8>>> played;
        for (const auto& e : h.playTicks (0, 200))
            played.emplace_back (e.tick, e.event.bytes);
        return played;
    };

    const auto expected = play ("0");
    ASSERT_FALSE (expected.empty());
    for (const auto* loopReset : { "1e300", "1e17", "inf" })
    {
        SCOPED_TRACE (loopReset);
        EXPECT_EQ (play (loopReset), expected);
    }
}
} // namespace
