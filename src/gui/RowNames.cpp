/*
 * Draws the row names from a stored copy of the note rule and runs the menu and dialog that edit a
 * row's loop. Names and labels come from that copy, which refresh() replaces, while loop lengths
 * are read from the pattern when needed. A right press leads through an asynchronous menu to the
 * dialog, whose answer is either applied through RowLoopEdits or asked for again. After an edit
 * the column repaints itself and then calls onRowLoopsChanged, if it is set.
 */
#include "RowNames.h"

#include "GridGeometry.h"
#include "Palette.h"
#include "RowLoopEdits.h"
#include "engine/Kestrova.h"
#include "engine/RowNotes.h"

namespace
{
// The dialog's unit box lists RowLoopEdits::Unit in order, each item's id its index + 1.
const juce::StringArray unitNames { "steps", "beats" };
} // namespace

RowNames::RowNames (Kestrova& p, const GridGeometry& g)
    : processor (p)
    , grid (g)
    , rows (RowNotes::Rule::of (p))
{
    setInterceptsMouseClicks (true, false);
    setTooltip ("Right-click a row's name to give the row a loop of its own, or to let it loop with the pattern again.");
}

juce::String RowNames::nameOfRow (int row) const
{
    if (rows.held.empty())
        return juce::String (row);

    // Keys are held from here on, so a row without a note is one beyond the range.
    if (const auto note = rows.noteOf (row))
        return rows.nameOf (*note);

    return beyondRangeName;
}

juce::String RowNames::rowLabel (int row) const
{
    const auto note = rows.noteOf (row);
    return "Row " + juce::String (row) + (note.has_value() ? " (" + rows.nameOf (*note) + ")" : juce::String());
}

void RowNames::refresh()
{
    // The whole rule is built and compared, so calling this often costs no repaint while nothing
    // changes.
    auto now = RowNotes::Rule::of (processor);
    if (now == rows)
        return;

    rows = std::move (now);
    repaint();
}

void RowNames::paint (juce::Graphics& g)
{
    g.fillAll (BEAT_BAR_BACKGROUND_COLOUR);

    // The grid's mapping, so the names stay beside their rows at any zoom and scroll.
    const auto rowHeight = grid.rowToY (0) - grid.rowToY (1);
    // Zoomed out so far that a row has no pixel of height, there is nothing to name.
    if (rowHeight <= 0)
        return;

    // Never smaller than reads at scale 1: rows too low for the text name every second or
    // fourth row, each name centred on its own row.
    const auto font = juce::Font (juce::jlimit (minimumNameHeight, 15.0f, rowHeight * 0.8f));
    g.setFont (font);
    // At a row height of 8 the font is held at 11, so every second row is named (2 * 8 >= 11); at
    // 5 it is every fourth.
    const auto every = rowHeight >= font.getHeight() ? 1 : (2 * rowHeight >= font.getHeight() ? 2 : 4);

    auto& pattern = processor.getPattern();
    // Held for the whole loop, so that all rows are coloured from one state of the pattern.
    const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());

    // The last row may be the last int there is.
    for (auto row = static_cast<juce::int64> (grid.yToRow (getHeight())); row <= grid.yToRow (0); ++row)
    {
        // Counted from row 0 and not from the top of the view, so the same rows stay named while
        // scrolling. The remainder is also 0 for negative multiples, such as row -4.
        if (row % every != 0)
            continue;

        const auto top = grid.rowToY (static_cast<int> (row));
        const auto textHeight = juce::jmax (rowHeight, juce::roundToInt (font.getHeight()));
        // The text may be taller than its row: with a row height of 8 and text of 11, the area
        // starts 1 pixel above the row and reaches 2 below it.
        const juce::Rectangle<int> area (0, top + rowHeight / 2 - textHeight / 2, getWidth() - 4, textHeight);
        if (rows.isBeyondRange (row))
            g.setColour (BEYOND_RANGE_NAME_COLOUR);
        else
            g.setColour (pattern.getRowLoop (static_cast<int> (row)) > 0 ? ACCENT_COLOUR : TEXT_COLOUR);
        g.drawText (nameOfRow (static_cast<int> (row)), area, juce::Justification::centredRight, false);
    }
}

void RowNames::mouseDown (const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        return;

    const auto row = grid.yToRow (e.y);
    // The answer comes later, when this component may be gone, hence the safe pointer. The row is
    // captured now, so scrolling meanwhile cannot change which row is edited.
    createRowMenu (row).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
        [safeThis = juce::Component::SafePointer<RowNames> (this), row] (int itemId)
        {
            if (safeThis != nullptr)
                safeThis->rowMenuItemChosen (row, itemId);
        });
}

juce::PopupMenu RowNames::createRowMenu (int row) const
{
    juce::PopupMenu menu;
    const auto label = rowLabel (row);
    menu.addItem (rowLoopItemId, label + ": loop...");
    // Enabled only while the row has a loop of its own to give up.
    menu.addItem (loopWithPatternItemId, label + ": loop with the pattern", processor.getPattern().getRowLoop (row) > 0);
    return menu;
}

void RowNames::rowMenuItemChosen (int row, int itemId)
{
    // 0 is a dismissed menu.
    if (itemId == rowLoopItemId)
    {
        showRowLoopDialog (row);
    }
    else if (itemId == loopWithPatternItemId)
    {
        RowLoopEdits::clear (processor, row);
        repaint();
        if (onRowLoopsChanged != nullptr)
            onRowLoopsChanged();
    }
}

void RowNames::showRowLoopDialog (int row)
{
    auto& pattern = processor.getPattern();
    const auto rowLoop = pattern.getRowLoop (row);
    // A stored length of 0 means no loop of its own, so the pattern's length is offered as the
    // starting value.
    const auto shown = RowLoopEdits::show (rowLoop > 0 ? rowLoop : pattern.getLoopLength(), pattern.getTimebase(), grid.getGridStep());
    showRowLoopDialog (row, shown.text, static_cast<int> (shown.unit), {});
}

void RowNames::showRowLoopDialog (int row, const juce::String& text, int unitIndex, const juce::String& problem)
{
    auto message = rowLabel (row) + " plays its notes from the loop start up to this length, over and over. A step is the grid's snap.";
    if (problem.isNotEmpty())
        message = problem + "\n\n" + message;
    rowLoopProblem = problem;

    // Centred on the whole editor: on the narrow column it would sit off-centre, partly below it.
    rowLoopDialog = std::make_unique<juce::AlertWindow> ("Row loop", message, juce::MessageBoxIconType::NoIcon, getTopLevelComponent());
    rowLoopDialog->addTextEditor (lengthFieldName, text, "Length:");
    rowLoopDialog->addComboBox (unitBoxName, unitNames);
    // An index of -1, which a combo box gives when nothing is selected, becomes 0, the steps.
    rowLoopDialog->getComboBoxComponent (unitBoxName)->setSelectedItemIndex (juce::jlimit (0, unitNames.size() - 1, unitIndex), juce::dontSendNotification);
    rowLoopDialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    rowLoopDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The final false keeps JUCE from deleting the window when it is dismissed, since
    // rowLoopDialog owns it.
    rowLoopDialog->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis = juce::Component::SafePointer<RowNames> (this), row] (int result)
                                              {
            if (safeThis != nullptr)
                safeThis->rowLoopDialogFinished (row, result); }),
        false);
}

void RowNames::rowLoopDialogFinished (int row, int result)
{
    if (rowLoopDialog == nullptr)
        return;

    // Taken off the window before it goes, as asking again makes a new one.
    const auto dialog = std::move (rowLoopDialog);
    // Cancel and Escape end here with the pattern untouched; the window goes with the local
    // pointer.
    if (result == 0)
        return;

    const auto text = dialog->getTextEditorContents (lengthFieldName);
    const auto unitIndex = dialog->getComboBoxComponent (unitBoxName)->getSelectedItemIndex();
    const auto unit = unitIndex == static_cast<int> (RowLoopEdits::Unit::beats) ? RowLoopEdits::Unit::beats : RowLoopEdits::Unit::steps;
    auto& pattern = processor.getPattern();
    const auto ticks = RowLoopEdits::parseLength (text, unit, pattern.getTimebase(), grid.getGridStep());

    if (!ticks.has_value())
    {
        // The typed text and unit go back into the new dialog, so an answer such as "1.2.3" can be
        // corrected instead of typed again.
        showRowLoopDialog (row, text, unitIndex, unreadableLengthMessage);
        return;
    }

    RowLoopEdits::set (processor, row, *ticks);
    repaint();
    if (onRowLoopsChanged != nullptr)
        onRowLoopsChanged();
}
