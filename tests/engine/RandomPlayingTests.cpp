// Rate, retrigger, catch, swing and gate changed at random while notes sound, over random
// patterns, chords and block sizes: once the keys are up, every note that started ends by itself
// while the transport rolls on, as its pass ends at the latest.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <random>

using namespace KestrovaTest;

TEST (RandomPlaying, ChangesWhileNotesSoundLeaveNothingOn)
{
    for (unsigned seed = 1; seed <= 16; ++seed)
    {
        SCOPED_TRACE (seed);
        std::mt19937 random (seed);
        auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };

        ProcessorHarness h;
        auto pattern = makePattern ({}, 96 * pick (1, 4), pick (0, 1) == 0 ? 96 : 480);
        const auto loop = pattern.loopEnd;
        for (int i = 0; i < pick (3, 20); ++i)
        {
            PatternNote note;
            note.start = pick (0, (int) loop - 1);
            note.end = note.start + pick (1, (int) loop);
            note.data.noteNumber = pick (-3, 6);
            note.data.ratchet = pick (1, 4);
            note.data.chance = pick (0, 3) == 0 ? 0.5 : 1.0;
            pattern.notes.push_back (note);
        }
        h.processor.setPattern (pattern);
        h.processor.setLoopReset (pick (0, 2) == 0 ? 0.75 * pick (1, 4) : 0.0);

        // Which notes sound, by channel and key, as the output says.
        std::array<std::array<bool, 128>, 17> sounding {};
        auto follow = [&sounding] (const std::vector<MidiEvent>& events)
        {
            for (const auto& e : events)
                if (e.isNoteOn())
                    sounding[(size_t) e.channel()][(size_t) e.note()] = true;
                else if (e.isNoteOff())
                    sounding[(size_t) e.channel()][(size_t) e.note()] = false;
        };

        double ppq = 0.0;
        for (int block = 0; block < 400; ++block)
        {
            if (pick (0, 15) == 0)
                h.processor.getRateParameter() = pick (0, (int) Kestrova::rates.size() - 1);
            if (pick (0, 30) == 0)
                h.processor.getRetriggerParameter() = pick (0, 2);
            if (pick (0, 30) == 0)
                h.processor.setCatchMs (pick (0, 60));
            if (pick (0, 20) == 0)
                h.processor.setSwing (pick (50, 75));
            if (pick (0, 20) == 0)
                h.processor.setGate (pick (10, 200));

            const auto size = pick (0, 3) == 0 ? pick (1, 64) : pick (64, 4096);
            std::vector<MidiEvent> input;
            if (pick (0, 6) == 0)
            {
                const auto at = pick (0, size - 1);
                for (int key = 0; key < 4; ++key)
                    input.push_back (pick (0, 1) == 0 ? noteOn (1, 55 + key * pick (1, 5), 100, at) : noteOff (1, 55 + key * pick (1, 5), at));
            }

            h.playAt (ppq);
            follow (h.runBlock (size, input));
            ppq += size / 24000.0;
        }

        std::vector<MidiEvent> release;
        for (int key = 0; key < 128; ++key)
            release.push_back (noteOff (1, key, 0));
        for (int block = 0; block < 50; ++block)
        {
            h.playAt (ppq);
            follow (h.runBlock (4800, block == 0 ? release : std::vector<MidiEvent> {}));
            ppq += 0.2;
        }

        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; ++note)
                EXPECT_FALSE (sounding[(size_t) channel][(size_t) note]) << "channel " << channel << " note " << note;
    }
}
