#include "engine/HeldRowsMirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{
// Rows holding the given notes in order, eight to a word from its lowest byte up.
HeldRowsMirror::Rows rowsOf (const std::vector<int>& notes)
{
    HeldRowsMirror::Rows rows {};
    for (size_t i = 0; i < notes.size(); ++i)
        rows[i >> 3] |= (juce::uint64) (notes[i] & 0x7f) << (8 * (i & 7));
    return rows;
}
} // namespace

// A block writes only when the rows differ from what it last wrote: each read has to give what
// the last block reported, whether that block changed the rows or wrote the same again.
TEST (HeldRowsMirror, AReadGivesWhatTheLastWriteReported)
{
    struct Step
    {
        std::vector<int> notes;
        int numRows; // -1: as many as notes
    };
    const std::vector<Step> steps {
        { {}, -1 }, // as it started
        { { 60, 64, 67 }, -1 },
        { { 60, 64, 67 }, -1 }, // the same again
        { { 60, 64 }, -1 }, // one key fewer
        { { 60, 64, 0 }, 3 }, // a row count that differs with the same words
        { { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17 }, -1 }, // past one word
        { {}, -1 }, // all up
        { {}, -1 },
        { { 72 }, -1 },
    };

    HeldRowsMirror mirror;
    EXPECT_TRUE (mirror.read().empty());
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto& step = steps[i];
        const auto numRows = step.numRows >= 0 ? step.numRows : (int)step.notes.size();
        mirror.write (rowsOf (step.notes), numRows);
        EXPECT_EQ (mirror.read(), std::vector<int> (step.notes.begin(), step.notes.begin() + numRows)) << "step " << i;
        // Reading does not use it up.
        EXPECT_EQ (mirror.read().size(), (size_t)numRows) << "step " << i;
    }
}

// While a block writes, a reader on another thread gets the rows of one block, never a mix:
// every write here holds one note value in all its rows, and a count made of it. The writer
// waits for a read to finish before it writes again, as a block writes only when keys changed,
// so reads and writes overlap often but a reader is never starved.
TEST (HeldRowsMirror, AReadNeverMixesTwoWrites)
{
    HeldRowsMirror mirror;
    std::atomic<bool> done { false };
    std::atomic<int> numReads { 0 };
    constexpr int numWrites = 20000;

    std::thread writer ([&]
        {
        for (int i = 0; i < numWrites; ++i)
        {
            const auto readsBefore = numReads.load();
            const auto note = i % 128;
            mirror.write (rowsOf (std::vector<int> (128, note)), 1 + note % 100);
            while (numReads.load() == readsBefore)
                std::this_thread::yield();
        }
        done.store (true); });

    int numMixed = 0;
    while (!done.load())
    {
        const auto notes = mirror.read();
        numReads.fetch_add (1);
        if (notes.empty())
            continue;

        const auto note = notes.front();
        if ((int)notes.size() != 1 + note % 100 || std::any_of (notes.begin(), notes.end(), [note] (int n)
                { return n != note; }))
            ++numMixed;
    }
    writer.join();

    EXPECT_EQ (numMixed, 0);
    const auto last = (numWrites - 1) % 128;
    EXPECT_EQ (mirror.read(), std::vector<int> ((size_t)(1 + last % 100), last));
}
