#include "RowNames.h"

#include "GridGeometry.h"
#include "Palette.h"
#include "engine/Kestrova.h"

RowNames::RowNames (Kestrova& p, const GridGeometry& g)
    : processor (p)
    , grid (g)
    , held (p.getHeldNoteNumbers())
    , octaves (p.getOctaves())
{
    setInterceptsMouseClicks (false, false);
}

std::optional<int> RowNames::noteOfRow (const std::vector<int>& heldNotes, int row, bool withOctaves)
{
    if (heldNotes.empty())
        return std::nullopt;

    // Rows below 0 wrap downwards: floor division, not C++'s truncation. In 64 bits, as a row may
    // be any int.
    const auto count = static_cast<juce::int64> (heldNotes.size());
    const auto r = static_cast<juce::int64> (row);
    const auto wraps = r >= 0 ? r / count : -((-r - 1) / count) - 1;
    const auto index = r - wraps * count;
    const auto note = heldNotes[static_cast<size_t> (index)] + (withOctaves ? 12 * wraps : 0);

    if (note < 0 || note > 127)
        return std::nullopt;

    return static_cast<int> (note);
}

juce::String RowNames::nameOfRow (int row) const
{
    if (held.empty())
        return juce::String (row);

    if (const auto note = noteOfRow (held, row, octaves))
        return juce::MidiMessage::getMidiNoteName (*note, true, true, 4);

    return {};
}

void RowNames::refresh()
{
    auto nowHeld = processor.getHeldNoteNumbers();
    const auto nowOctaves = processor.getOctaves();

    if (nowHeld == held && nowOctaves == octaves)
        return;

    held = std::move (nowHeld);
    octaves = nowOctaves;
    repaint();
}

void RowNames::paint (juce::Graphics& g)
{
    g.fillAll (BEAT_BAR_BACKGROUND_COLOUR);

    // The grid's mapping, so the names stay beside their rows at any zoom and scroll.
    const auto rowHeight = grid.rowToY (0) - grid.rowToY (1);
    if (rowHeight <= 0)
        return;

    const auto font = juce::Font (juce::jlimit (8.0f, 14.0f, rowHeight * 0.8f));
    g.setFont (font);
    g.setColour (TEXT_COLOUR);

    // The last row may be the last int there is.
    for (auto row = static_cast<juce::int64> (grid.yToRow (getHeight())); row <= grid.yToRow (0); ++row)
    {
        const juce::Rectangle<int> area (0, grid.rowToY (static_cast<int> (row)), getWidth() - 4, rowHeight);
        g.drawText (nameOfRow (static_cast<int> (row)), area, juce::Justification::centredRight, false);
    }
}
