#pragma once

#include "DragAction.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <set>
#include <vector>

// What the note grid knows besides the pattern: the mouse's snapped place, the selection, what the
// next left drag will do and the notes it will take. The grid's painter and tools share it; every
// index names a note of the processor's pattern until the grid drops it.
struct GridState
{
    juce::int64 cursorTick = 0;
    int cursorRow = 0;
    bool cursorVisible = false;
    bool snapEnabled = true;
    juce::Rectangle<int> selectionBand;
    std::set<juce::uint64> selectedNotes;
    juce::int64 selectionStart = 0;
    juce::int64 selectionEnd = 0;
    DragAction dragAction = DragAction::none;
    std::vector<NoteDragRecord> noteDrags;
    std::vector<StretchRecord> stretchRecords;
    juce::uint64 hoverNote = 0;
    std::optional<juce::uint64> inspectedNote;
    juce::Point<int> bandOrigin;
    int lastPlayX = 0;
    // Ticks since the loop start, the loop reset taken into account, as of the last refresh; -1
    // while nothing plays. Paint lights the notes by it, each row in its own loop.
    juce::int64 shownPlayTicks = -1;
    int rowLoopRow = 0; // whose loop end a resizeRowLoop drag moves
    int lastNumInputNotes = 0;
    bool hintNamesPresets = true; // whether the empty grid's hint may point at the preset list
    // Said at the bottom left, while the mouse is over the grid, after a press on a row that
    // plays no note; it goes when the mouse moves to another row. Empty while nothing is said.
    juce::String rowHint;
    int rowHintRow = 0;
    juce::MouseCursor pendingCursor;

    bool isOverNote() const noexcept { return (static_cast<juce::uint8> (dragAction) & 0xf0) == 0x20; }
};
