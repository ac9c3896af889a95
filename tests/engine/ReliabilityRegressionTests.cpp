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
} // namespace
