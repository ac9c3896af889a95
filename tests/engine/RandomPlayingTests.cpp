// Rate, retrigger, catch, swing and gate changed at random while notes sound, over random
// patterns, chords and block sizes: once the keys are up, every note that started ends by itself
// while the transport rolls on, as its pass ends at the latest. And rolls under starts, stops,
// jumps, a late first key and swing and gate changes sound every part as a model of the rule says.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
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

//==============================================================================
// Rolls under starts, stops, jumps, a late first key and swing and gate changes, at random block
// sizes, against a model of the rule written from its statement. Each row holds one ratcheted
// note and its own key, so a key's messages are that note's. The model works in exact fractions
// of a tick:
// - Swing gives the first step of each pair of its grid the swing's share of the pair; gate scales
//   a note's length (at least a tick; held longer, up to the loop end, as a row of one note allows).
//   A note's parts split its gated length equally, before swing.
// - A run begins at a start, a jump or the first key. A part of a pass of a run sounds, once, on
//   the first sample at which either the values then in force place it on that very sample, or
//   the values changed there, within the run, from ones that placed it there or later to ones that
//   place it before.
// - It ends where its values at the strike end it, or when it was struck late, that much after the
//   strike; at the latest where the next part of its note is struck or the pass ends.
namespace
{
constexpr juce::int64 unitsPerTick = 4'200'000; // divides gate hundredths, swing fiftieths and parts
constexpr juce::int64 samplesPerTick = 250;
constexpr juce::int64 ticksPerBeat = 96;

struct Values
{
    int swing = 50;
    int gate = 100;

    bool operator== (const Values& other) const { return swing == other.swing && gate == other.gate; }
};

struct RollNote
{
    juce::int64 start = 0, length = 1; // ticks
    int ratchet = 2;
};

class RollModel
{
public:
    RollModel (juce::int64 loopTicks, juce::int64 pairTicks)
        : loop (loopTicks * unitsPerTick)
        , pair (pairTicks * unitsPerTick)
    {
    }

    // Swing within each pair: the first half's times stretched by swing / 50, the second's squeezed.
    juce::int64 swung (juce::int64 t, int swing) const
    {
        const auto pairStart = t / pair * pair;
        const auto r = t - pairStart, half = pair / 2;
        return r <= half ? pairStart + r * swing / 50 : pairStart + half * swing / 50 + (r - half) * (100 - swing) / 50;
    }

    juce::int64 gatedLength (const RollNote& n, int gate) const
    {
        const auto drawn = n.length * unitsPerTick;
        if (gate == 100)
            return drawn;
        const auto scaled = std::max (unitsPerTick, drawn * gate / 100);
        return gate > 100 ? std::min (scaled, std::max (drawn, loop - n.start * unitsPerTick)) : scaled;
    }

    // Where part k starts (or, k = ratchet, the last one ends) within its pass.
    juce::int64 partTime (const RollNote& n, int k, const Values& v) const
    {
        return swung (n.start * unitsPerTick + k * (gatedLength (n, v.gate) / n.ratchet), v.swing);
    }

    juce::int64 loop, pair;
};

// A stretch of samples over which the transport rolls on from a position: a run.
struct TransportRun
{
    juce::int64 first = 0, end = 0; // samples
    juce::int64 position = 0; // units, at the first sample

    juce::int64 timeAt (juce::int64 sample) const { return position + (sample - first) * (unitsPerTick / samplesPerTick); }
    // The first sample at or after the time.
    juce::int64 sampleAt (juce::int64 time) const
    {
        const auto scaled = (time - position) * samplesPerTick;
        return first + (scaled >= 0 ? (scaled + unitsPerTick - 1) / unitsPerTick : -((-scaled) / unitsPerTick));
    }
};

struct Strike
{
    juce::int64 on = 0, off = -1; // off -1: not checked, the note sounds into the next run
};
} // namespace

TEST (RandomPlaying, RollsPlayEveryPartOnceUnderStartsJumpsAndChanges)
{
    for (unsigned seed = 1; seed <= 300; ++seed)
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        std::mt19937 random (seed);
        auto pick = [&random] (juce::int64 low, juce::int64 high)
        { return std::uniform_int_distribution<juce::int64> (low, high) (random); };

        const auto loopTicks = 96 * pick (1, 2);
        const bool eighths = pick (0, 1) == 0;
        const RollModel model (loopTicks, eighths ? 96 : 48);

        std::vector<RollNote> notes;
        Pattern pattern = makePattern ({}, loopTicks);
        for (int row = 0; row < (int)pick (1, 5); ++row)
        {
            RollNote n;
            n.start = pick (0, loopTicks - 1);
            n.length = pick (1, loopTicks - n.start);
            n.ratchet = (int)pick (2, 8);
            notes.push_back (n);

            PatternNote note;
            note.start = n.start;
            note.end = n.start + n.length;
            note.data.noteNumber = row;
            note.data.ratchet = n.ratchet;
            pattern.notes.push_back (note);
        }

        ProcessorHarness h;
        h.processor.setPattern (pattern);
        h.processor.setOctaves (false);
        h.processor.setSwingGrid (eighths ? Kestrova::SwingGrid::eighths : Kestrova::SwingGrid::sixteenths);
        const auto keyOf = [] (int row)
        { return 48 + 3 * row; };
        h.setGlobalMode (NonPlayingMode::SILENCE);
        // The keys go down together, at the first key's sample, while the transport rolls.
        const auto keysAt = pick (0, 1) == 0 ? 0 : pick (0, 5000);

        // Positions of whole quarter ticks times three are exact in beats.
        auto somewhere = [&]
        { return pick (0, 4 * loopTicks) * 3 * unitsPerTick / 4; };

        std::vector<TransportRun> runs { { 0, 0, somewhere() } };
        std::vector<std::pair<juce::int64, Values>> values; // from each block's first sample
        Values now { (int)pick (50, 75), (int)pick (10, 200) };
        std::map<int, std::vector<std::pair<juce::int64, bool>>> played; // by key: sample, note-on

        juce::int64 sample = 0;
        int stoppedBlocks = 0;
        juce::int64 lastBlockPosition = -1;
        for (int block = 0; block < 160; ++block)
        {
            if (stoppedBlocks > 0)
            {
                // A start after a stop begins a run somewhere.
                if (--stoppedBlocks == 0)
                    runs.push_back ({ sample, 0, somewhere() });
            }
            else if (block > 0 && sample > keysAt && pick (0, 15) == 0)
            {
                runs.back().end = sample;
                stoppedBlocks = (int)pick (1, 3);
            }
            else if (block > 0 && pick (0, 9) == 0)
            {
                // A jump somewhere else than where the transport would go on, and than where the
                // block before began: a transport that stands there is stalled, not jumping.
                auto target = somewhere();
                while (std::abs (target - runs.back().timeAt (sample)) < unitsPerTick || target == lastBlockPosition)
                    target = somewhere();
                runs.back().end = sample;
                runs.push_back ({ sample, 0, target });
            }
            if (pick (0, 5) == 0)
                now.swing = (int)pick (50, 75);
            if (pick (0, 5) == 0)
                now.gate = (int)pick (10, 200);
            values.push_back ({ sample, now });
            h.processor.setSwing (now.swing);
            h.processor.setGate (now.gate);

            const auto size = pick (0, 3) == 0 ? pick (1, 40) : pick (40, 3000);
            std::vector<MidiEvent> input;
            if (keysAt >= sample && keysAt < sample + size)
                for (int row = 0; row < (int)notes.size(); ++row)
                    input.push_back (noteOn (1, keyOf (row), 100, (int)(keysAt - sample)));

            const auto& run = runs.back();
            h.playAt ((double)run.timeAt (sample) / (double)(unitsPerTick * ticksPerBeat));
            lastBlockPosition = run.timeAt (sample);
            if (stoppedBlocks > 0)
                h.stop();
            for (const auto& e : h.runBlock ((int)size, input))
                if (e.isNoteOn() || e.isNoteOff())
                    played[e.note()].push_back ({ sample + e.offset, e.isNoteOn() });
            sample += size;
        }
        if (stoppedBlocks == 0)
            runs.back().end = sample;

        // Playback begins again at the first key: a run of its own.
        for (size_t i = 0; i < runs.size(); ++i)
            if (runs[i].first < keysAt && keysAt < runs[i].end)
            {
                const TransportRun rest { keysAt, runs[i].end, runs[i].timeAt (keysAt) };
                runs[i].end = keysAt;
                runs.insert (runs.begin() + (long)i + 1, rest);
                break;
            }

        auto valuesAt = [&values] (juce::int64 at)
        {
            auto it = std::upper_bound (values.begin(), values.end(), at, [] (juce::int64 s, const auto& v)
                { return s < v.first; });
            return std::prev (it);
        };

        for (int row = 0; row < (int)notes.size(); ++row)
        {
            SCOPED_TRACE (testing::Message() << "row " << row << ": ticks " << notes[(size_t)row].start << " + " << notes[(size_t)row].length
                                             << ", ratchet " << notes[(size_t)row].ratchet << (eighths ? ", 1/8" : ", 1/16") << ", loop " << loopTicks);
            const auto& n = notes[(size_t)row];
            std::vector<Strike> expected;

            for (const auto& run : runs)
            {
                if (run.end <= run.first)
                    continue;

                const auto lastTime = run.timeAt (run.end - 1);
                for (auto passStart = run.position / model.loop * model.loop; passStart <= lastTime; passStart += model.loop)
                {
                    const auto passEndSample = run.sampleAt (passStart + model.loop);
                    std::vector<Strike> parts;
                    std::vector<Values> struckWith;
                    std::vector<bool> late;

                    for (int k = 0; k < n.ratchet; ++k)
                    {
                        auto best = std::numeric_limits<juce::int64>::max();
                        bool bestLate = false;
                        for (auto it = valuesAt (run.first); it != values.end() && it->first < run.end; ++it)
                        {
                            const auto from = std::max (it->first, run.first);
                            const auto to = std::next (it) != values.end() ? std::min (std::next (it)->first, run.end) : run.end;
                            const auto due = run.sampleAt (passStart + model.partTime (n, k, it->second));
                            if (due >= from && due < to && due < best)
                            {
                                best = due;
                                bestLate = false;
                            }

                            // A change within the run that leaves the part behind strikes it at once.
                            if (it->first > run.first && it != values.begin() && !(std::prev (it)->second == it->second)
                                && due < it->first && run.sampleAt (passStart + model.partTime (n, k, std::prev (it)->second)) >= it->first
                                && run.timeAt (it->first - 1) + 1 < passStart + model.loop && it->first < best)
                            {
                                best = it->first;
                                bestLate = true;
                            }
                        }

                        if (best == std::numeric_limits<juce::int64>::max())
                            continue;

                        const auto v = valuesAt (best)->second;
                        const auto length = model.partTime (n, k + 1, v) - model.partTime (n, k, v);
                        const auto end = bestLate ? best - 1 + (length + 1) * samplesPerTick / unitsPerTick + ((length + 1) * samplesPerTick % unitsPerTick != 0 ? 1 : 0)
                                                  : run.sampleAt (passStart + model.partTime (n, k + 1, v));
                        parts.push_back ({ best, std::min (end, passEndSample) });
                    }

                    // A part ends where the next one of its note is struck; what sounds into the next
                    // run is not checked.
                    std::stable_sort (parts.begin(), parts.end(), [] (const Strike& a, const Strike& b)
                        { return a.on < b.on; });
                    // Before the keys went down the parts had their turn unheard.
                    for (size_t i = 0; i < parts.size(); ++i)
                    {
                        if (i + 1 < parts.size())
                            parts[i].off = std::min (parts[i].off, parts[i + 1].on);
                        if (parts[i].off >= run.end)
                            parts[i].off = -1;
                        if (parts[i].on >= keysAt)
                            expected.push_back (parts[i]);
                    }
                }
            }

            std::stable_sort (expected.begin(), expected.end(), [] (const Strike& a, const Strike& b)
                { return a.on < b.on; });

            // What the key played: each note-on with the first note-off after it.
            std::vector<Strike> got;
            const auto& messages = played[keyOf (row)];
            for (size_t i = 0; i < messages.size(); ++i)
            {
                if (!messages[i].second)
                    continue;
                Strike s { messages[i].first, -1 };
                for (auto j = i + 1; j < messages.size(); ++j)
                    if (!messages[j].second)
                    {
                        s.off = messages[j].first;
                        break;
                    }
                got.push_back (s);
            }

            ASSERT_EQ (got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i)
            {
                EXPECT_EQ (got[i].on, expected[i].on) << "part " << i;
                if (expected[i].off >= 0)
                    EXPECT_EQ (got[i].off, expected[i].off) << "part " << i << " struck at " << got[i].on;
            }
        }
    }
}
