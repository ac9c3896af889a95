/*
 * Turns key presses on the grid into undo, selection, view, clipboard and note edits. keyPressed
 * first deals with the keys that need no new history step; for the rest it captures the pattern,
 * lets handleEditKey do the work and records the result under the name it returns. An empty name
 * means the key was not used and goes back to the caller. The edits work on the selected indices
 * in GridState, and pasting and duplicating share addAndSelect, which makes the new notes the
 * selection.
 */
#include "GridKeyHandler.h"

#include "GridContext.h"
#include "NoteClipboard.h"
#include "Rows.h"
#include "engine/Kestrova.h"
#include "engine/Ticks.h"

namespace
{
// Ctrl (Cmd on a Mac) with a letter, Shift as given, no Alt; letters arrive in either case.
bool isCommandLetter (const juce::KeyPress& key, char letter, bool withShift) noexcept
{
    const auto mods = key.getModifiers();
    const auto code = key.getKeyCode();
    // Only the key's code is turned to upper case, so the letter passed in must be upper case
    // already.
    return mods.isCommandDown() && !mods.isAltDown() && mods.isShiftDown() == withShift
        && code < 256 && juce::CharacterFunctions::toUpperCase (static_cast<juce::juce_wchar> (code)) == letter;
}
} // namespace

// The callback gets false for undo and true for redo; its result is not used.
GridKeyHandler::GridKeyHandler (GridContext& c, std::function<bool (bool)> step)
    : context (c)
    , stepHistory (std::move (step))
{
}

bool GridKeyHandler::keyPressed (const juce::KeyPress& key)
{
    // With nothing to undo or redo the key is still the grid's, not the host's.
    if (isCommandLetter (key, 'Z', false))
    {
        stepHistory (false);
        return true;
    }

    if (isCommandLetter (key, 'Z', true) || isCommandLetter (key, 'Y', false))
    {
        stepHistory (true);
        return true;
    }

    if (isCommandLetter (key, 'A', false))
    {
        selectAll();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        deselectAll();
        return true;
    }

    // F, alone: the view fits the loop and the rows in use.
    if (const auto mods = key.getModifiers(); !mods.isCommandDown() && !mods.isAltDown() && !mods.isCtrlDown()
        && (key.getKeyCode() == 'F' || key.getKeyCode() == 'f'))
    {
        context.host.fitView();
        return true;
    }

    if (isCommandLetter (key, 'C', false))
    {
        copySelection();
        return true;
    }

    // Captured before handleEditKey, which changes the notes at once. A name comes back even when
    // nothing was selected, so Delete with an empty selection is still taken as the grid's key.
    const auto before = PatternChange::capture (context.processor);
    const auto name = handleEditKey (key);
    if (name.isEmpty())
        return false;

    context.gesture.recordEdit (before, name);
    return true;
}

juce::String GridKeyHandler::handleEditKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        // With a modifier held the key is left unused, and keyPressed returns false.
        if (mods.isShiftDown() || mods.isCommandDown() || mods.isAltDown())
            return {};

        deleteSelectedNotes();
        return "Delete notes";
    }

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        // The held-key count comes from the restored state too, so it may be any int.
        const auto step = mods.isCommandDown() ? context.processor.getNumInputNotes() : 1;
        // Rows::sub stands in for a plain minus, because negating the smallest int would overflow.
        shiftSelectedRows (code == juce::KeyPress::upKey ? step : Rows::sub (0, step));
        return "Move notes";
    }

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        // The grid step is a whole-number division and can be 0, as with a timebase of 4 and a
        // divisor of 8; the arrows then still move by one tick.
        const auto step = juce::jmax ((juce::int64)1, context.geometry.getGridStep());
        shiftSelectedTicks (code == juce::KeyPress::rightKey ? step : -step);
        return "Move notes";
    }

    if (isCommandLetter (key, 'X', false))
    {
        // The copy must come first, since deleting clears the selection.
        copySelection();
        deleteSelectedNotes();
        return "Cut notes";
    }

    if (isCommandLetter (key, 'V', false))
    {
        paste();
        return "Paste notes";
    }

    if (isCommandLetter (key, 'D', false))
    {
        duplicateSelection();
        return "Duplicate notes";
    }

    return {};
}

void GridKeyHandler::selectAll()
{
    context.repaintSelection();

    const auto count = context.getPattern().getNotes().size();
    for (size_t i = 0; i < count; ++i)
        context.state.selectedNotes.insert (i);

    // The range is brought up to date before the second repaint, which takes its area from it.
    context.updateSelectionRange();
    context.repaintSelection();
}

void GridKeyHandler::deselectAll()
{
    // An empty selection repaints nothing, so this has to come before the clear.
    context.repaintSelection();
    context.state.selectedNotes.clear();
}

void GridKeyHandler::deleteSelectedNotes()
{
    auto& state = context.state;
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    // Needs the notes still in place, as their bounds give the area to repaint.
    context.repaintSelection();

    // Largest index first: the last note moves into each freed place, so the list keeps no gap.
    for (auto it = state.selectedNotes.rbegin(); it != state.selectedNotes.rend(); ++it)
    {
        if (*it >= notes.size())
            continue;

        // With notes A B C D E and indices 1 and 3 selected, E first replaces D and then B,
        // leaving A E C. The order of the notes changes, so indices kept from before no longer
        // fit; the selection and the inspected note are therefore reset below.
        notes[*it] = notes.back();
        notes.pop_back();
    }

    state.selectedNotes.clear();
    state.inspectedNote.reset();
    state.dragAction = DragAction::none;
    context.processor.requestRebuild();
}

void GridKeyHandler::shiftSelectedRows (int delta)
{
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    context.repaintSelection();

    // Each note stops at the last row on its own side.
    for (const auto index : context.state.selectedNotes)
        if (index < notes.size())
            notes[index].data.noteNumber = Rows::add (notes[index].data.noteNumber, delta);

    // Only rows have changed, so the selection's tick range needs no update, unlike in
    // shiftSelectedTicks.
    context.processor.requestRebuild();
    context.repaintSelection();
}

void GridKeyHandler::shiftSelectedTicks (juce::int64 delta)
{
    const auto& selected = context.state.selectedNotes;
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    std::vector<PatternNote> moved;
    for (const auto index : selected)
        if (index < notes.size())
            moved.push_back (notes[index]);

    // The calls to front below need at least one note.
    if (moved.empty())
        return;

    // The selection moves as one: at tick 0, or at the last tick, a move stops for all of its
    // notes.
    const auto shifted = NoteClipboard::shifted (moved, delta);
    // How far the first note really moved is applied to all, which keeps their spacing and
    // lengths. A lone note at tick 100 moved by -240 stops at 0, so the applied shift is -100, for
    // its end too.
    const auto applied = Ticks::sub (shifted.front().start, moved.front().start);

    context.repaintSelection();
    for (const auto index : selected)
    {
        if (index >= notes.size())
            continue;

        notes[index].start = Ticks::add (notes[index].start, applied);
        notes[index].end = Ticks::add (notes[index].end, applied);
    }

    // Sits between the two repaints: the first covers the old range, the second the new one.
    context.updateSelectionRange();
    context.processor.requestRebuild();
    context.repaintSelection();
}

void GridKeyHandler::copySelection()
{
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();

    std::vector<PatternNote> copied;
    for (const auto index : context.state.selectedNotes)
        if (index < notes.size())
            copied.push_back (notes[index]);

    // An empty selection leaves the clipboard as it was, as in any editor.
    if (!copied.empty())
        NoteClipboard::copy (std::move (copied), context.geometry.getTimebase());
}

void GridKeyHandler::paste()
{
    if (NoteClipboard::isEmpty())
        return;

    const auto& state = context.state;
    const auto tb = context.geometry.getTimebase();
    juce::int64 target = 0;

    // The visible cursor wins over the selection: with the cursor at 480 and a selection ending at
    // 960, the notes go to 480. The clipboard's own end is used only when there is neither.
    if (state.cursorVisible)
        target = state.cursorTick;
    else if (!state.selectedNotes.empty())
        target = state.selectionEnd;
    else
        target = NoteClipboard::getEnd (tb);

    addAndSelect (NoteClipboard::placedAt (target, tb));
}

void GridKeyHandler::duplicateSelection()
{
    const auto& state = context.state;
    std::vector<PatternNote> copies;
    {
        // The copies are gathered before anything is added, because addAndSelect clears the
        // selection and appends to this same list.
        auto& pattern = context.getPattern();
        const GridContext::PatternLock lock (pattern.getMutex());
        const auto& notes = pattern.getNotes();

        for (const auto index : state.selectedNotes)
            if (index < notes.size())
                copies.push_back (notes[index]);
    }

    if (copies.empty())
        return;

    // Right after the selection's range; a range of no length still moves the copies one step.
    auto span = Ticks::sub (state.selectionEnd, state.selectionStart);
    // A mirrored stretch can leave a negative span, which is treated like none. With a range of 0
    // to 960, the copy of a note at 240 starts at 1200.
    if (span <= 0)
        span = juce::jmax ((juce::int64)1, context.geometry.getGridStep());

    addAndSelect (NoteClipboard::shifted (std::move (copies), span));
}

void GridKeyHandler::addAndSelect (const std::vector<PatternNote>& added)
{
    if (added.empty())
        return;

    auto& state = context.state;
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    // Covers the old selection before it is cleared; the new one is repainted at the end.
    context.repaintSelection();
    state.selectedNotes.clear();

    for (const auto& note : added)
    {
        // The size before the append is the index the new note will get: in a list of 5 the first
        // added note becomes index 5.
        state.selectedNotes.insert (notes.size());
        notes.push_back (note);
    }

    // Clears the drag records and the action together, so that no drag goes on with records made
    // for the earlier selection.
    state.noteDrags.clear();
    state.dragAction = DragAction::none;
    context.updateSelectionRange();
    context.processor.requestRebuild();
    context.repaintNotes();
    context.repaintSelection();
}
