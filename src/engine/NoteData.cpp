/*
 * Converts a pattern note to and from a ValueTree. Writing leaves out default chance and ratchet;
 * reading starts from a default note and overwrites only the properties present, so the two agree
 * on what a missing one means.
 */
#include "NoteData.h"

#include "settings/StrictXml.h"

#include <stdexcept>

juce::ValueTree NoteData::toValueTree() const
{
    juce::ValueTree tree (treeType);
    tree.setProperty (noteNumberId, noteNumber, nullptr);
    tree.setProperty (velocityId, StrictXml::exactNumber (velocity), nullptr);
    tree.setProperty (panId, StrictXml::exactNumber (pan), nullptr);

    if (chance != 1.0)
        tree.setProperty (chanceId, StrictXml::exactNumber (chance), nullptr);
    if (ratchet != 1)
        tree.setProperty (ratchetId, ratchet, nullptr);

    return tree;
}

NoteData NoteData::fromValueTree (const juce::ValueTree& tree)
{
    if (!tree.isValid() || !tree.hasType (treeType))
        throw std::invalid_argument (StrictXml::wrongTreeMessage);

    NoteData data;

    if (tree.hasProperty (noteNumberId))
        data.noteNumber = static_cast<int> (tree[noteNumberId]);

    if (tree.hasProperty (velocityId))
        data.velocity = StrictXml::doubleOf (tree[velocityId], data.velocity);

    if (tree.hasProperty (panId))
        data.pan = StrictXml::doubleOf (tree[panId], data.pan);

    // Chance and ratchet are limited on reading; velocity and pan get no range limit here.
    if (tree.hasProperty (chanceId))
        data.chance = juce::jlimit (0.0, 1.0, StrictXml::doubleOf (tree[chanceId], data.chance));

    if (tree.hasProperty (ratchetId))
    {
        // Read as a double and limited before rounding, so a huge value becomes 8 instead of
        // overflowing an int, and 2.6 becomes 3.
        const auto ratchet = StrictXml::doubleOf (tree[ratchetId], 1.0);
        data.ratchet = juce::roundToInt (juce::jlimit (1.0, (double)maxRatchet, ratchet));
    }

    return data;
}
