/*
 * Changes slot patterns along two paths. A new pattern or seed is written straight into the slot
 * under its mutex and then handed to the rebuild, while a copy or a clear is put together as a
 * before and an after state and performed through the undo manager. Slot numbers outside the range
 * are clamped to the nearest slot on entry.
 */
#include "SlotEditor.h"

namespace
{
using PatternLock = std::lock_guard<std::recursive_mutex>;
} // namespace

SlotEditor::SlotEditor (PatternChange::Target& historyTarget, juce::UndoManager& history, EditorState& editorStateToEdit,
    std::function<void (int)> rebuildSlot)
    : target (historyTarget)
    , undoManager (history)
    , editorState (editorStateToEdit)
    , rebuild (std::move (rebuildSlot))
{
}

void SlotEditor::setPattern (int slot, const Pattern& newPattern)
{
    slot = juce::jlimit (0, numSlots - 1, slot);
    auto& pattern = patterns[(size_t)slot];
    // Read before the overwrite, since the broadcast below compares it with the new state.
    const auto hadNotes = slotHasNotes (slot);
    {
        const PatternLock lock (pattern.getMutex());
        pattern = newPattern;
    }

    rebuild (slot);

    // Only going from empty to filled or back is announced: three notes becoming five send
    // nothing.
    if (hadNotes != slotHasNotes (slot) && juce::MessageManager::existsAndIsCurrentThread())
        broadcaster.sendChangeMessage();
}

bool SlotEditor::slotHasNotes (int slot) const
{
    const auto& pattern = patterns[(size_t)juce::jlimit (0, numSlots - 1, slot)];
    const PatternLock lock (pattern.getMutex());
    return !pattern.getNotes().empty();
}

void SlotEditor::setEditedSlot (int slot)
{
    slot = juce::jlimit (0, numSlots - 1, slot);
    if (editorState.editedSlot == slot)
        return;

    // Stored before the synchronous message, so listeners that ask for the edited slot get the new
    // one.
    editorState.editedSlot = slot;
    broadcaster.sendSynchronousChangeMessage();
}

void SlotEditor::drawNewSeed (int slot)
{
    slot = juce::jlimit (0, numSlots - 1, slot);
    auto& pattern = patterns[(size_t)slot];
    {
        const PatternLock lock (pattern.getMutex());
        auto next = pattern.seed;
        // Redrawn until it differs, as a random draw may repeat the old seed.
        while (next == pattern.seed)
            next = static_cast<juce::uint32> (juce::Random::getSystemRandom().nextInt());
        pattern.seed = next;
    }

    rebuild (slot);
}

void SlotEditor::copySlot (int from, int to, double loopReset)
{
    from = juce::jlimit (0, numSlots - 1, from);
    to = juce::jlimit (0, numSlots - 1, to);
    if (from == to)
        return;

    PatternChange::State before { getPattern (to), loopReset, to };
    PatternChange::State after { getPattern (from), loopReset, to };
    if (PatternChange::same (before, after))
        return;

    // The copy is what the editor shows next, in a view that fits it.
    editorState.fitPending = true;
    // A transaction of its own keeps the copy from merging with the step before it in one undo.
    undoManager.beginNewTransaction ("Copy to " + slotName (to));
    undoManager.perform (new PatternChange (target, std::move (before), std::move (after)));
}

void SlotEditor::clearSlot (int slot, double loopReset)
{
    slot = juce::jlimit (0, numSlots - 1, slot);
    if (!slotHasNotes (slot))
        return;

    PatternChange::State before { getPattern (slot), loopReset, slot };
    // Starts from the whole earlier state, so that only the notes differ.
    PatternChange::State after = before;
    after.pattern.notes.clear();

    undoManager.beginNewTransaction ("Clear " + slotName (slot));
    undoManager.perform (new PatternChange (target, std::move (before), std::move (after)));
}
