#pragma once

#include "Pattern.h"

#include <juce_data_structures/juce_data_structures.h>

// One undoable change to what the editor edits: a slot's pattern and the loop reset, as they were
// before and after. Whole copies keep every kind of edit (a drag, a preset load, an import) one
// simple step; the instance's history holds at least 200 of them.
class PatternChange : public juce::UndoableAction
{
public:
    struct State
    {
        Pattern pattern { Pattern::defaultTimebase };
        double loopReset = 0.0;
        int slot = 0; // the pattern slot the step changes
    };

    // What the steps change: an instance's pattern slots and loop reset, on the message thread.
    class Target
    {
    public:
        virtual ~Target() = default;
        virtual State getPatternState() = 0;
        virtual void setPatternState (const State& state) = 0;
    };

    // Message thread: what the target holds now in the slot it edits.
    static State capture (Target& target) { return target.getPatternState(); }
    static bool same (const State& a, const State& b);

    PatternChange (Target& target, State before, State after);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

private:
    Target& target;
    State before;
    State after;
};
