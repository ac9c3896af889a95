/*
 * Stores a grid note as a ValueTree and reads it back: its NoteData travels as a child tree, its
 * tick range as two properties.
 */
#include "PatternNote.h"

#include "settings/StrictXml.h"

juce::ValueTree PatternNote::toValueTree() const
{
    juce::ValueTree tree (treeType);
    tree.appendChild (data.toValueTree(), nullptr);
    tree.setProperty (startId, start, nullptr);
    tree.setProperty (endId, end, nullptr);
    return tree;
}

PatternNote PatternNote::fromValueTree (const juce::ValueTree& tree)
{
    if (!tree.isValid() || !tree.hasType (treeType))
        throw std::invalid_argument (StrictXml::wrongTreeMessage);

    // Whatever the tree lacks keeps the struct's default: a bare "note" tree gives the range [0,
    // 1), and one with only an end of 480 gives [0, 480).
    PatternNote note;

    const auto dataTree = tree.getChildWithName (NoteData::treeType);
    if (dataTree.isValid())
        note.data = NoteData::fromValueTree (dataTree);

    if (tree.hasProperty (startId))
        note.start = static_cast<juce::int64> (tree[startId]);

    if (tree.hasProperty (endId))
        note.end = static_cast<juce::int64> (tree[endId]);

    return note;
}
