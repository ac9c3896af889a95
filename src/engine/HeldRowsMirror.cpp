#include "HeldRowsMirror.h"

#include <algorithm>
#include <thread>

void HeldRowsMirror::write (const Rows& rows, int numRows) noexcept
{
    // Only the words that hold rows count: a read goes no further.
    const auto numWords = (size_t)juce::jlimit (0, (int)rows.size(), (numRows + 7) / 8);
    // Nearly every block: the same rows as the last, in a word or two (a loop, not a memcmp call).
    if (numRows == numWritten)
    {
        size_t same = 0;
        while (same < numWords && rows[same] == written[same])
            ++same;
        if (same == numWords)
            return;
    }

    written = rows;
    numWritten = numRows;

    // One writer: a sequence lock needs no read-modify-write. The count goes odd before the
    // rows change and even again once they all have.
    const auto w = writes.load (std::memory_order_relaxed);
    writes.store (w + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (size_t i = 0; i < heldRows.size(); ++i)
        heldRows[i].store (rows[i], std::memory_order_relaxed);
    numHeldRows.store (numRows, std::memory_order_relaxed);
    writes.store (w + 2, std::memory_order_release);
}

std::vector<int> HeldRowsMirror::read() const
{
    // Read again while a block writes them, so that the notes all come from one block. A block
    // writes only when the keys changed, and a write is a few stores, so this ends at once
    // unless the audio thread was put aside in the middle of one: then it waits for it.
    std::vector<int> notes;
    for (int attempt = 0;; ++attempt)
    {
        const auto writesBefore = writes.load (std::memory_order_acquire);
        notes.clear();
        const auto count = juce::jlimit (0, 128, numHeldRows.load (std::memory_order_relaxed));
        for (int i = 0; i < count; ++i)
            notes.push_back ((int)((heldRows[(size_t)(i >> 3)].load (std::memory_order_relaxed) >> (8 * (i & 7))) & 0x7f));

        std::atomic_thread_fence (std::memory_order_acquire);
        if ((writesBefore & 1) == 0 && writes.load (std::memory_order_relaxed) == writesBefore)
            break;

        if (attempt >= 100)
            std::this_thread::yield();
    }
    return notes;
}
