// Retrigger restarts the pattern on a first key while the host plays; Catch strikes again, with
// the new chord, the notes struck a moment before a hand changed it.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace KestrovaTest;

namespace
{
// 120 bpm at 48 kHz: a beat is 24,000 samples, a sixteenth 6,000.
constexpr juce::int64 beat = 24000;

std::vector<std::pair<juce::int64, int>> noteOnsOf (const std::vector<SampleEvent>& events)
{
    std::vector<std::pair<juce::int64, int>> ons;
    for (const auto& t : events)
        if (t.event.isNoteOn())
            ons.push_back ({ t.sample, t.event.note() });
    return ons;
}
} // namespace

// A chord pressed at sample 31,000 (beat 1.29, 1,000 samples after a sixteenth) over sixteenths
// on rows 0 to 3 of a one-beat loop.
TEST (Retrigger, RestartsThePatternOnTheKeyOrItsSixteenth)
{
    using Ons = std::vector<std::pair<juce::int64, int>>;
    struct Case
    {
        const char* name;
        Kestrova::Retrigger retrigger;
        int catchMs;
        double reset;
        Ons ons;
    };

    const Case cases[] = {
        // The pattern follows the song: tick 124 of the song is 28 into the loop.
        { "off", Kestrova::Retrigger::off, 0, 0.0, { { 36000, 67 }, { 42000, 72 }, { 48000, 60 }, { 54000, 64 } } },
        { "on the key", Kestrova::Retrigger::onTheKey, 0, 0.0, { { 31000, 60 }, { 37000, 64 }, { 43000, 67 }, { 49000, 72 }, { 55000, 60 } } },
        // 1,000 samples late is later than no catch at all: the next sixteenth.
        { "on the beat, late", Kestrova::Retrigger::onTheBeat, 0, 0.0, { { 36000, 60 }, { 42000, 64 }, { 48000, 67 }, { 54000, 72 } } },
        // 30 ms are 1,440 samples: the sixteenth before, its note on the key's sample.
        { "on the beat, caught", Kestrova::Retrigger::onTheBeat, 30, 0.0, { { 31000, 60 }, { 36000, 64 }, { 42000, 67 }, { 48000, 72 }, { 54000, 60 } } },
        // Half-beat resets counted from the restart.
        { "on the key with a reset", Kestrova::Retrigger::onTheKey, 0, 0.5, { { 31000, 60 }, { 37000, 64 }, { 43000, 60 }, { 49000, 64 }, { 55000, 60 } } },
    };

    for (const auto& c : cases)
    {
        for (const auto blockSize : { 1, 512, 8192 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            ProcessorHarness h;
            h.processor.setOctaves (false);
            h.setPattern ({ { 0, 12, 0 }, { 24, 36, 1 }, { 48, 60, 2 }, { 72, 84, 3 } }, 96);
            h.processor.getRetriggerParameter() = (int) c.retrigger;
            h.processor.setCatchMs (c.catchMs);
            h.processor.setLoopReset (c.reset);

            const auto events = roll (h, 60000, blockSize, { { 31000, noteOn (1, 67, 100) }, { 31000, noteOn (1, 72, 100) } }, true, 31000);
            EXPECT_EQ (noteOnsOf (events), c.ons);
        }
    }
}

// A hand that changes chord a moment after the beat: within the catch, the beat's note is struck
// again with the new chord and keeps its end; later, or with no catch, it is not.
TEST (Catch, StrikesTheBeatAgainWithTheChordTheHandMeant)
{
    using Ons = std::vector<std::pair<juce::int64, int>>;
    struct Case
    {
        const char* name;
        int catchMs;
        juce::int64 change;
        Ons ons;
        Ons offs;
        bool newChord = true; // else the keys only come up
    };

    // 20 ms are 960 samples.
    const Case cases[] = {
        { "caught", 20, beat + 500, { { 0, 60 }, { beat, 60 }, { beat + 500, 62 }, { 2 * beat, 62 } }, { { 6000, 60 }, { beat + 500, 60 }, { beat + 6000, 62 } } },
        { "too late", 20, beat + 1000, { { 0, 60 }, { beat, 60 }, { 2 * beat, 62 } }, { { 6000, 60 }, { beat + 6000, 60 } } },
        { "no catch", 0, beat + 500, { { 0, 60 }, { beat, 60 }, { 2 * beat, 62 } }, { { 6000, 60 }, { beat + 6000, 60 } } },
        // Keys that only come up mean no chord: the beat's note plays to its end.
        { "keys up", 20, beat + 500, { { 0, 60 }, { beat, 60 } }, { { 6000, 60 }, { beat + 6000, 60 } }, false },
    };

    for (const auto& c : cases)
    {
        for (const auto blockSize : { 1, 512, 8192 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            ProcessorHarness h;
            h.setPattern ({ { 0, 24, 0 } }, 96); // row 0 on every beat, a sixteenth long
            h.processor.setCatchMs (c.catchMs);

            std::vector<SampleEvent> change { { c.change, noteOff (1, 60) }, { c.change, noteOff (1, 64) } };
            if (c.newChord)
                change.insert (change.end(), { { c.change, noteOn (1, 62, 100) }, { c.change, noteOn (1, 65, 100) } });
            const auto events = roll (h, 2 * beat + 1000, blockSize, change);

            EXPECT_EQ (noteOnsOf (events), c.ons);
            Ons offs;
            for (const auto& t : events)
                if (t.event.isNoteOff())
                    offs.push_back ({ t.sample, t.event.note() });
            EXPECT_EQ (offs, c.offs);
        }
    }
}
