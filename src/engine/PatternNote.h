#pragma once

#include "NoteData.h"

#include <stdexcept>

// One note of the pattern grid: a half-open tick range [start, end) on a row.
struct PatternNote
{
    static inline const juce::Identifier treeType { "note" };
    static inline const juce::Identifier startId { "start" };
    static inline const juce::Identifier endId { "end" };

    NoteData data;
    juce::int64 start = 0;
    juce::int64 end = 1;

    juce::ValueTree toValueTree() const;

    // Throws std::invalid_argument for a tree that is invalid or not a "note" tree.
    static PatternNote fromValueTree (const juce::ValueTree& tree);
};
