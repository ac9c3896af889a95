#pragma once

#include <juce_data_structures/juce_data_structures.h>

// What a pattern note plays: the row (an index into the held notes), velocity and pan, how
// likely it is to play in a pass of the loop, and into how many equal notes it is split.
struct NoteData
{
    static inline const juce::Identifier treeType { "noteData" };
    static inline const juce::Identifier noteNumberId { "noteNumber" };
    static inline const juce::Identifier velocityId { "velocity" };
    static inline const juce::Identifier panId { "pan" };
    static inline const juce::Identifier chanceId { "chance" };
    static inline const juce::Identifier ratchetId { "ratchet" };

    static constexpr int maxRatchet = 8;

    int noteNumber = 0;
    double velocity = 0.8;
    double pan = 0.0;
    double chance = 1.0; // 0 to 1
    int ratchet = 1;     // 1 to maxRatchet

    // Chance and ratchet are written only when they differ from the defaults, so that a note
    // without them keeps the bytes it always had.
    juce::ValueTree toValueTree() const;

    // Missing chance and ratchet read as the defaults, values out of range are held at the
    // nearest limit. Throws std::invalid_argument for a tree that is invalid or not a "noteData" tree.
    static NoteData fromValueTree (const juce::ValueTree& tree);
};
