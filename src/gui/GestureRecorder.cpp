/*
 * Holds the pattern state from the start of a gesture and hands it to the processor with a name at
 * the end. While that state is held, begin and recordEdit do nothing, which folds every edit made
 * meanwhile into one step. Without it, recordEdit passes its edit on at once and finish does
 * nothing.
 */
#include "GestureRecorder.h"

#include "GridButtons.h"
#include "engine/Kestrova.h"

GestureRecorder::GestureRecorder (Kestrova& p)
    : processor (p)
{
}

void GestureRecorder::begin (const juce::ModifierKeys& mods, DragAction action)
{
    if (before.has_value())
        return;

    before = PatternChange::capture (processor);
    name = nameFor (mods, action);
}

void GestureRecorder::begin (const juce::String& stepName)
{
    if (before.has_value())
        return;

    before = PatternChange::capture (processor);
    name = stepName;
}

void GestureRecorder::recordEdit (const PatternChange::State& editBefore, const juce::String& editName)
{
    if (!before.has_value())
        processor.recordPatternChange (editBefore, editName);
}

void GestureRecorder::finish()
{
    if (!before.has_value())
        return;

    // Moving out of the optional still leaves it holding a value; the reset is what ends the
    // gesture.
    const auto first = std::move (*before);
    before.reset();
    processor.recordPatternChange (first, name);
}

juce::String GestureRecorder::nameFor (const juce::ModifierKeys& mods, DragAction action)
{
    // The button decides before the hovered action does, so a right press on a note is named as
    // erasing, not moving.
    if (GridButtons::onlyRight (mods))
        return "Erase notes";

    if (GridButtons::onlyMiddle (mods))
        return "Reset velocity";

    switch (action)
    {
    case DragAction::none:
        return "Draw note";
    case DragAction::moveNotes:
        // Only Shift alone names a duplication; with Ctrl or Alt added the step is still a move.
        return mods.isShiftDown() && !mods.isCommandDown() && !mods.isAltDown() ? "Duplicate notes" : "Move notes";
    case DragAction::resizeNoteStart:
    case DragAction::resizeNoteEnd:
        return "Resize notes";
    case DragAction::stretchSelectionStart:
    case DragAction::stretchSelectionEnd:
        return "Stretch selection";
    case DragAction::resizeLoopStart:
    case DragAction::resizeLoopEnd:
        return "Resize loop";
    case DragAction::resizeRowLoop:
        return "Resize row loop";
    case DragAction::selectArea:
        break;
    }

    return "Edit notes";
}
