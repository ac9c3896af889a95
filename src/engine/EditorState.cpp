/*
 * Copies the editor's view settings into a tree and rebuilds them from one. Reading starts from
 * the struct's defaults and overwrites a field only where its property exists, so a tree that
 * lacks some of them still loads.
 */
#include "EditorState.h"

#include "settings/StrictXml.h"

#include <stdexcept>

juce::ValueTree EditorState::toValueTree() const
{
    juce::ValueTree tree (treeType);
    tree.setProperty (widthId, width, nullptr);
    tree.setProperty (heightId, height, nullptr);
    tree.setProperty (divisorId, divisor, nullptr);
    tree.setProperty (lastNoteLengthId, lastNoteLength, nullptr);
    tree.setProperty (lastNoteVelocityId, StrictXml::exactNumber (lastNoteVelocity), nullptr);
    tree.setProperty (pixelsPerBeatId, pixelsPerBeat, nullptr);
    tree.setProperty (pixelsPerNoteId, pixelsPerNote, nullptr);
    tree.setProperty (editorOffsetXId, editorOffsetX, nullptr);
    tree.setProperty (editorOffsetYId, editorOffsetY, nullptr);
    // Slot 0 is left out, and reading then keeps the default of 0.
    if (editedSlot != 0)
        tree.setProperty (editedSlotId, editedSlot, nullptr);
    return tree;
}

EditorState EditorState::fromValueTree (const juce::ValueTree& tree)
{
    if (!tree.isValid() || !tree.hasType (treeType))
        throw std::invalid_argument (StrictXml::wrongTreeMessage);

    // A tree holding just a width of 800 gives 800 by 480, the height coming from the default.
    EditorState state;

    auto readInt = [&tree] (const juce::Identifier& key, int& field)
    {
        if (tree.hasProperty (key))
            field = static_cast<int> (tree[key]);
    };

    readInt (widthId, state.width);
    readInt (heightId, state.height);
    readInt (divisorId, state.divisor);

    // The length has 64 bits, which readInt would cut to an int.
    if (tree.hasProperty (lastNoteLengthId))
        state.lastNoteLength = static_cast<juce::int64> (tree[lastNoteLengthId]);

    if (tree.hasProperty (lastNoteVelocityId))
        state.lastNoteVelocity = StrictXml::doubleOf (tree[lastNoteVelocityId], state.lastNoteVelocity);

    readInt (pixelsPerBeatId, state.pixelsPerBeat);
    readInt (pixelsPerNoteId, state.pixelsPerNote);
    readInt (editorOffsetXId, state.editorOffsetX);
    readInt (editorOffsetYId, state.editorOffsetY);
    readInt (editedSlotId, state.editedSlot);
    // Cleared even when the tree holds no zoom, so the restored view is not marked for fitting.
    state.fitPending = false;

    return state;
}
