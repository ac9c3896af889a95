#pragma once

#include "EditorState.h"
#include "Pattern.h"
#include "PatternChange.h"
#include "PatternSlots.h"

#include <juce_events/juce_events.h>

#include <array>
#include <functional>

// The instance's pattern slots as the editor edits them: each slot's pattern, which one the
// editor shows, and the steps of the history that copy or clear a slot. Every change of a slot's
// pattern is compiled for the audio thread through the rebuild it was given. The broadcaster
// tells the editor of a new edited slot and of a slot's notes coming or going. Message thread,
// except where a pattern's mutex is taken.
class SlotEditor
{
public:
    static constexpr int numSlots = PatternSlots::count;
    static juce::String slotName (int slot) { return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, numSlots - 1, slot))); }

    SlotEditor (PatternChange::Target& historyTarget, juce::UndoManager& history, EditorState& editorStateToEdit,
        std::function<void (int)> rebuildSlot);

    Pattern& getPattern (int slot) noexcept { return patterns[(size_t)juce::jlimit (0, numSlots - 1, slot)]; }
    const Pattern& getPattern (int slot) const noexcept { return patterns[(size_t)juce::jlimit (0, numSlots - 1, slot)]; }
    void setPattern (int slot, const Pattern& newPattern);
    bool slotHasNotes (int slot) const;

    int getEditedSlot() const noexcept { return juce::jlimit (0, numSlots - 1, editorState.editedSlot); }
    void setEditedSlot (int slot);
    juce::ChangeBroadcaster& getBroadcaster() noexcept { return broadcaster; }

    // A new seed for the notes of the slot that play by chance, and the pattern rebuilt.
    void drawNewSeed (int slot);

    // One step of the history each; the changed slot becomes the edited one.
    void copySlot (int from, int to, double loopReset);
    void clearSlot (int slot, double loopReset);

private:
    PatternChange::Target& target;
    juce::UndoManager& undoManager;
    EditorState& editorState;
    std::function<void (int)> rebuild;

    std::array<Pattern, numSlots> patterns { Pattern (Pattern::defaultTimebase), Pattern (Pattern::defaultTimebase),
        Pattern (Pattern::defaultTimebase), Pattern (Pattern::defaultTimebase), Pattern (Pattern::defaultTimebase),
        Pattern (Pattern::defaultTimebase), Pattern (Pattern::defaultTimebase), Pattern (Pattern::defaultTimebase) };
    juce::ChangeBroadcaster broadcaster;

    JUCE_DECLARE_NON_COPYABLE (SlotEditor)
};
