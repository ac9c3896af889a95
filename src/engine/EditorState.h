#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The editor's view of one instance that outlives the window: size, snap, zoom, scroll and the
// settings for newly drawn notes. Saved with the plug-in state.
struct EditorState
{
    static inline const juce::Identifier treeType { "editorState" };
    static inline const juce::Identifier widthId { "width" };
    static inline const juce::Identifier heightId { "height" };
    static inline const juce::Identifier divisorId { "divisor" };
    static inline const juce::Identifier lastNoteLengthId { "lastNoteLength" };
    static inline const juce::Identifier lastNoteVelocityId { "lastNoteVelocity" };
    static inline const juce::Identifier pixelsPerBeatId { "pixelsPerBeat" };
    static inline const juce::Identifier pixelsPerNoteId { "pixelsPerNote" };
    static inline const juce::Identifier editorOffsetXId { "editorOffsetX" };
    static inline const juce::Identifier editorOffsetYId { "editorOffsetY" };
    static inline const juce::Identifier editedSlotId { "editedSlot" };

    int width = 640;
    int height = 480;
    int divisor = 4;
    juce::int64 lastNoteLength = -1;
    double lastNoteVelocity = 0.8;
    int pixelsPerBeat = 100;
    int pixelsPerNote = 12;
    int editorOffsetX = 0;
    int editorOffsetY = 0;
    int editedSlot = 0; // the pattern slot the editor shows, 0 for "A"

    // Not saved: the view should fit the pattern the next time the editor lays out. A new
    // instance has no view of its own yet; a restored one keeps the zoom it saved.
    bool fitPending = true;

    juce::ValueTree toValueTree() const;

    // Throws std::invalid_argument for a tree that is invalid or not an "editorState" tree.
    static EditorState fromValueTree (const juce::ValueTree& tree);
};
