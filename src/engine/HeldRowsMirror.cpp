#include "HeldRowsMirror.h"

void HeldRowsMirror::write (const Rows& rows, int numRows) noexcept
{
    writes.fetch_add (1);
    for (size_t i = 0; i < heldRows.size(); ++i)
        heldRows[i].store (rows[i]);
    numHeldRows.store (numRows);
    writes.fetch_add (1);
}

std::vector<int> HeldRowsMirror::read() const
{
    // Read again while a block writes them, so that the notes all come from one block.
    std::vector<int> notes;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto writesBefore = writes.load();
        notes.clear();
        const auto count = juce::jlimit (0, 128, numHeldRows.load());
        for (int i = 0; i < count; ++i)
            notes.push_back ((int)((heldRows[(size_t)(i >> 3)].load() >> (8 * (i & 7))) & 0x7f));

        if ((writesBefore & 1) == 0 && writes.load() == writesBefore)
            break;
    }
    return notes;
}
