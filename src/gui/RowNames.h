#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

class GridGeometry;
class Kestrova;

// The column beside the grid that names each row: the note it plays with the keys held now, or
// its number while no key is held. It follows the grid's rows through the grid's own mapping.
class RowNames : public juce::Component
{
public:
    RowNames (Kestrova& processor, const GridGeometry& grid);

    // The note a row plays over the held notes (in row order): rows wrap over them, and move by
    // octaves when octaves is on; nothing for no held note or a note outside MIDI's range.
    static std::optional<int> noteOfRow (const std::vector<int>& held, int row, bool octaves);

    // What the row shows now: "C4", "E4", ..., or the row number when no key is held.
    juce::String nameOfRow (int row) const;

    // Takes over the held notes and the octave setting; repaints only when they changed.
    void refresh();

    void paint (juce::Graphics& g) override;

private:
    Kestrova& processor;
    const GridGeometry& grid;
    std::vector<int> held;
    bool octaves = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowNames)
};
