#include "NoteData.h"

#include "PatternNote.h"

#include "settings/StrictXml.h"

juce::ValueTree NoteData::toValueTree() const
{
    juce::ValueTree tree (treeType);
    tree.setProperty (noteNumberId, noteNumber, nullptr);
    tree.setProperty (velocityId, StrictXml::exactNumber (velocity), nullptr);
    tree.setProperty (panId, StrictXml::exactNumber (pan), nullptr);
    return tree;
}

NoteData NoteData::fromValueTree (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType (treeType))
        throw std::invalid_argument (PatternNote::wrongTreeMessage);

    NoteData data;

    if (tree.hasProperty (noteNumberId))
        data.noteNumber = static_cast<int> (tree[noteNumberId]);

    if (tree.hasProperty (velocityId))
        data.velocity = StrictXml::doubleOf (tree[velocityId], data.velocity);

    if (tree.hasProperty (panId))
        data.pan = StrictXml::doubleOf (tree[panId], data.pan);

    return data;
}
