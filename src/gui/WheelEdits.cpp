/*
 * Turns a wheel event into one change of ratchet, chance or velocity for the notes listed in
 * state.noteDrags, which must be filled beforehand. The held modifiers choose which. Ratchet and
 * chance go through context.editNotes, while velocity is written here under the pattern's lock and
 * then recorded.
 */
#include "WheelEdits.h"

#include "GridContext.h"
#include "NoteEdits.h"
#include "engine/Kestrova.h"
#include "engine/Ticks.h"

WheelEdits::WheelEdits (GridContext& c)
    : context (c)
{
}

void WheelEdits::turn (const juce::ModifierKeys& mods, const juce::MouseWheelDetails& wheel)
{
    const auto& state = context.state;
    if (!state.isOverNote())
        return;

    std::vector<juce::uint64> indices;
    for (const auto& record : state.noteDrags)
        indices.push_back (record.noteIndex);

    // Both axes are passed, as some platforms turn the wheel into horizontal scrolling while Shift
    // is held.
    const auto direction = NoteEdits::wheelDirection (wheel.deltaX, wheel.deltaY);

    // The pair must be tested before Shift alone, which would otherwise catch it too.
    if (mods.isShiftDown() && mods.isAltDown())
        context.editNotes (
            indices, [direction] (NoteData& data)
            { data.ratchet = NoteEdits::stepRatchet (data.ratchet, direction); },
            "Change ratchets");
    else if (mods.isShiftDown())
        context.editNotes (
            indices, [direction] (NoteData& data)
            { data.chance = NoteEdits::stepChance (data.chance, direction); },
            "Change chance");
    else
        changeVelocity (wheel.deltaY);
}

void WheelEdits::changeVelocity (float deltaY)
{
    // Captured before the first write, so that recordEdit has the earlier state to set against the
    // new one.
    const auto before = PatternChange::capture (context.processor);
    auto& state = context.state;
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    for (const auto& record : state.noteDrags)
    {
        if (record.noteIndex >= notes.size())
            continue;

        auto& note = notes[record.noteIndex];
        // A deltaY of 0.5 adds 0.05. The result stays within 0 to 1: 0.98 becomes 1, not 1.03.
        note.data.velocity = juce::jmin (1.0, juce::jmax (0.0, note.data.velocity + deltaY * 0.1));

        // Only a single note leaves its velocity and length as the last used; several notes have
        // no one value to keep.
        if (state.noteDrags.size() == 1)
        {
            context.editorState.lastNoteVelocity = note.data.velocity;
            context.editorState.lastNoteLength = Ticks::sub (note.end, note.start);
        }
    }

    // The new shading shows at the next refresh from the audio side.
    context.processor.requestRebuild();
    context.gesture.recordEdit (before, "Change velocity");
}
