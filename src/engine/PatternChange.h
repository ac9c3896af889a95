#pragma once

#include "Pattern.h"

#include <juce_data_structures/juce_data_structures.h>

class Kestrova;

// One undoable change to what the editor edits: the pattern and the loop reset, as they were
// before and after. Whole copies keep every kind of edit (a drag, a preset load, an import) one
// simple step; the instance's history holds at least 200 of them.
class PatternChange : public juce::UndoableAction
{
public:
    struct State
    {
        Pattern pattern { Pattern::defaultTimebase };
        double loopReset = 0.0;
    };

    // Message thread: what the instance holds now.
    static State capture (Kestrova& processor);
    static bool same (const State& a, const State& b);

    PatternChange (Kestrova& processor, State before, State after);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

private:
    void apply (const State& state);

    Kestrova& processor;
    State before;
    State after;
};
