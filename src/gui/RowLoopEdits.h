#pragma once

#include <juce_core/juce_core.h>

#include <optional>

class Kestrova;

// A row's own loop as the editor's menu and dialog set it: lengths typed in steps of the grid's
// snap or in beats, and the edits as steps of the instance's history.
namespace RowLoopEdits
{
enum class Unit
{
    steps,
    beats
};

// The length typed in, in ticks: a number above 0 (digits with at most one point), rounded to
// the nearest tick and at least one; nothing for any other text or one the tick range cannot hold.
std::optional<juce::int64> parseLength (const juce::String& text, Unit unit, int timebase, juce::int64 step);

// A length as the dialog shows it: in steps when it is a whole number of them, else in beats.
struct Shown
{
    juce::String text;
    Unit unit = Unit::steps;
};
Shown show (juce::int64 ticks, int timebase, juce::int64 step);

// The edited slot's row gets the loop, or loops with the pattern again; one step each, none when
// nothing changes.
inline constexpr const char* setStepName = "Row loop";
inline constexpr const char* clearStepName = "Loop with the pattern";
void set (Kestrova& processor, int row, juce::int64 ticks);
void clear (Kestrova& processor, int row);
} // namespace RowLoopEdits
