#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

// The held notes in row order as the last block left them (packed as Player::Report packs them),
// for the editor's row names and the MIDI export. Written by the audio thread without a lock,
// read on any thread; a read gets the notes of one block. The held keys seldom change, so a
// block writes only when they did.
class HeldRowsMirror
{
public:
    using Rows = std::array<juce::uint64, 16>;

    void write (const Rows& rows, int numRows) noexcept;
    std::vector<int> read() const;

private:
    std::array<std::atomic<juce::uint64>, 16> heldRows {};
    std::atomic<int> numHeldRows { 0 };
    std::atomic<juce::uint32> writes { 0 }; // odd while a block writes them
    // What the writer last wrote; touched only by it.
    Rows written {};
    int numWritten = 0;
};
