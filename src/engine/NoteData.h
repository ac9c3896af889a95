#pragma once

#include <juce_data_structures/juce_data_structures.h>

// What a pattern note plays: the row (an index into the held notes), velocity and pan.
struct NoteData
{
    static inline const juce::Identifier treeType { "noteData" };
    static inline const juce::Identifier noteNumberId { "noteNumber" };
    static inline const juce::Identifier velocityId { "velocity" };
    static inline const juce::Identifier panId { "pan" };

    int noteNumber = 0;
    double velocity = 0.8;
    double pan = 0.0;

    juce::ValueTree toValueTree() const;

    // Throws std::invalid_argument for a tree that is invalid or not a "noteData" tree.
    static NoteData fromValueTree (const juce::ValueTree& tree);
};
