#pragma once

#include <juce_core/juce_core.h>

// What a left press and drag on the note grid will do; chosen while the mouse hovers. The upper
// four bits group the actions: 0x20 means a note (or the selection's notes) is under the mouse.
enum class DragAction : juce::uint8
{
    none = 0,
    resizeLoopStart = 0x10,
    resizeLoopEnd = 0x11,
    resizeRowLoop = 0x12, // the end of the loop of the row in GridState::rowLoopRow
    moveNotes = 0x20,
    resizeNoteStart = 0x21,
    resizeNoteEnd = 0x22,
    selectArea = 0x30,
    stretchSelectionStart = 0x40,
    stretchSelectionEnd = 0x41
};

// One note that a drag moves or resizes, relative to the snapped mouse tick and row at hover time.
struct NoteDragRecord
{
    juce::uint64 noteIndex = 0;
    juce::int64 endOffset = 0;
    juce::int64 startOffset = 0;
    int rowOffset = 0;
};

// One selected note's place within the selection range, made when a stretch handle is hovered.
struct StretchRecord
{
    juce::uint64 noteIndex = 0;
    double startRatio = 0.0;
    double endRatio = 0.0;
};
