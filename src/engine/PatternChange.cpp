#include "PatternChange.h"

bool PatternChange::same (const State& a, const State& b)
{
    // The tree leaves the seed out while no note plays by chance; a new variation still counts.
    return a.slot == b.slot && a.loopReset == b.loopReset && a.pattern.seed == b.pattern.seed
        && a.pattern.toValueTree().isEquivalentTo (b.pattern.toValueTree());
}

PatternChange::PatternChange (Target& t, State b, State a)
    : target (t)
    , before (std::move (b))
    , after (std::move (a))
{
}

bool PatternChange::perform()
{
    target.setPatternState (after);
    return true;
}

bool PatternChange::undo()
{
    target.setPatternState (before);
    return true;
}

int PatternChange::getSizeInUnits()
{
    // One unit a note, so that a history of large patterns still keeps a useful number of steps.
    return 1 + static_cast<int> (before.pattern.notes.size() + after.pattern.notes.size());
}
