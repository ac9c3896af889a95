/*
 * Converts between typed lengths and ticks, and changes a row's loop in the pattern. Setting and
 * clearing share one path, which differs only in the tick count and the step's name: 0 ticks means
 * the row has no loop of its own.
 */
#include "RowLoopEdits.h"

#include "engine/Kestrova.h"

#include <cmath>

namespace RowLoopEdits
{
std::optional<juce::int64> parseLength (const juce::String& typed, Unit unit, int timebase, juce::int64 step)
{
    const auto text = typed.trim();
    // Signs, exponents and decimal commas are refused here, as is a point with no digit.
    if (text.isEmpty() || ! text.containsOnly ("0123456789.") || text.indexOfChar ('.') != text.lastIndexOfChar ('.')
        || ! text.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto ticksPerUnit = unit == Unit::beats ? static_cast<double> (timebase) : static_cast<double> (step);
    // With a timebase of 960, "1.5" beats gives 1440 ticks; "0.0001" rounds to 0 and is refused
    // below.
    const auto ticks = std::round (text.getDoubleValue() * ticksPerUnit);

    // Far below the end of the range, so that the loop start plus the length still fits as a rule.
    if (! (ticks >= 1.0 && ticks < 4.0e18))
        return std::nullopt;

    return static_cast<juce::int64> (ticks);
}

Shown show (juce::int64 ticks, int timebase, juce::int64 step)
{
    // With a timebase of 960 and a step of 240, 720 ticks show as "3" steps and 1000 ticks as
    // "1.042" beats.
    if (step > 0 && ticks % step == 0)
        return { juce::String (ticks / step), Unit::steps };

    const auto beats = juce::String (static_cast<double> (ticks) / juce::jmax (1, timebase), 3);
    return { beats.trimCharactersAtEnd ("0").trimCharactersAtEnd ("."), Unit::beats };
}

namespace
{
void change (Kestrova& processor, int row, juce::int64 ticks, const char* stepName)
{
    // Captured before the edit, because the recorded step needs the state to return to.
    const auto before = PatternChange::capture (processor);
    processor.getPattern().setRowLoop (row, ticks);
    processor.requestRebuild();
    processor.recordPatternChange (before, stepName);
}
} // namespace

void set (Kestrova& processor, int row, juce::int64 ticks)
{
    change (processor, row, juce::jmax ((juce::int64) 1, ticks), setStepName);
}

void clear (Kestrova& processor, int row)
{
    change (processor, row, 0, clearStepName);
}
} // namespace RowLoopEdits
