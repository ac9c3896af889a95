#pragma once

#include "DragAction.h"
#include "engine/PatternChange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class Kestrova;

// A whole mouse gesture on the grid is one step of the instance's history: the state at the first
// press, recorded under the gesture's name when the last button comes up. Edits made meanwhile
// (a wheel turn, the note inspector) become part of that step.
class GestureRecorder
{
public:
    explicit GestureRecorder (Kestrova& processor);

    // The first press of a gesture; a second button pressed during it stays part of the first
    // one's step.
    void begin (const juce::ModifierKeys& mods, DragAction action);

    // A gesture outside the grid's mouse, a drag in the note inspector, under its own name.
    void begin (const juce::String& stepName);

    // Records an edit that is not part of a gesture; within one, the gesture's step takes it up.
    void recordEdit (const PatternChange::State& before, const juce::String& name);

    void finish();

    // The gesture's first state predates an outside change, which has its own step or none.
    void drop() noexcept { before.reset(); }

    // The step's name for a press with these buttons and keys, given what the hover chose.
    static juce::String nameFor (const juce::ModifierKeys& mods, DragAction action);

private:
    Kestrova& processor;
    std::optional<PatternChange::State> before;
    juce::String name;
};
