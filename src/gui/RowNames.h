#pragma once

#include "engine/RowNotes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class GridGeometry;
class Kestrova;

// The column beside the grid that names each row: the note it plays with the keys held now, or
// its number while no key is held; a row with a loop of its own is named in the accent colour, and
// one whose note lies beyond MIDI's range is a dim dash.
// It follows the grid's rows through the grid's own mapping. The right button offers to give a
// row its own loop, or to let it loop with the pattern again.
class RowNames : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    // The least text height of a row's name, at scale 1.
    static constexpr float minimumNameHeight = 11.0f;

    RowNames (Kestrova& processor, const GridGeometry& grid);

    // What the row shows now: "C4", "E4", ... (spelled for the key while the rows walk a scale),
    // a dim dash for a row whose note lies beyond MIDI's range, or the row number when no key is
    // held.
    juce::String nameOfRow (int row) const;
    static inline const juce::String beyondRangeName { juce::CharPointer_UTF8 ("\xe2\x80\x94") }; // an em dash

    // The row as its menu and dialog name it: "Row 2 (E4)" with the keys held now, "Row 2" while
    // none is or the row plays no note.
    juce::String rowLabel (int row) const;

    // Takes over the held notes and the settings of the rows beyond them; repaints only when they
    // changed.
    void refresh();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    // The right button's menu for a row, and what its items do.
    static constexpr int rowLoopItemId = 1;
    static constexpr int loopWithPatternItemId = 2;
    juce::PopupMenu createRowMenu (int row) const;
    void rowMenuItemChosen (int row, int itemId);

    // "Row 2 (E4): loop...": asks for the row's length in steps or beats, showing the one it has (the
    // pattern's loop when it has none); a length that cannot be read asks again, saying so.
    void showRowLoopDialog (int row);
    juce::AlertWindow* getRowLoopDialog() const noexcept { return rowLoopDialog.get(); }
    // What the open dialog says was wrong with the last answer; empty when nothing was.
    const juce::String& getRowLoopProblem() const noexcept { return rowLoopProblem; }
    static constexpr const char* lengthFieldName = "length";
    static constexpr const char* unitBoxName = "unit";
    static constexpr const char* unreadableLengthMessage = "That is not a length. Type a number above 0, such as 3 or 1.5.";

    // Called after a row's loop changed here, for the grid to show it.
    std::function<void()> onRowLoopsChanged;

private:
    void showRowLoopDialog (int row, const juce::String& text, int unitIndex, const juce::String& problem);
    void rowLoopDialogFinished (int row, int result);

    Kestrova& processor;
    const GridGeometry& grid;
    RowNotes::Rule rows; // as of the last refresh
    std::unique_ptr<juce::AlertWindow> rowLoopDialog;
    juce::String rowLoopProblem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowNames)
};
