/*
 * Paints the note grid back to front while holding the pattern's mutex: background, notes, marks,
 * then the hints and the slot notice. The geometry turns ticks and rows into pixels, and the
 * shared grid state supplies the mouse, selection and play position, which are only read here.
 * Fills lie over one another, so the order of the calls decides what covers what. The static
 * functions compute lighting, row loop areas and the notice without drawing anything.
 */
#include "GridPainter.h"

#include "ClippedFill.h"
#include "EmptyGridHint.h"
#include "GridContext.h"
#include "NoteDrawing.h"
#include "Palette.h"
#include "RowRangeHint.h"
#include "engine/Kestrova.h"
#include "engine/RowNotes.h"
#include "engine/Ticks.h"

#include <cmath>

GridPainter::GridPainter (const GridContext& c)
    : context (c)
{
}

// The play position wraps at the row's own loop length, or at the pattern's when the row has none.
// With a loop start of 100, a row loop of 40 and 95 ticks played, 95 % 40 is 15, so the position
// is 115 and a note from 110 to 120 is lit. A note is no longer lit at its end tick.
bool GridPainter::isLit (const Pattern& pattern, const PatternNote& note, juce::int64 playTicks)
{
    const auto rowLoop = pattern.getRowLoop (note.data.noteNumber);
    const auto length = rowLoop > 0 ? rowLoop : pattern.getLoopLength();
    // A length of zero must leave here, as the remainder below would divide by it.
    if (playTicks < 0 || length <= 0 || !pattern.takesPart (note))
        return false;

    // Within the row's loop the position lies at or after the loop start, so the sum fits.
    const auto position = Ticks::add (pattern.loopStart, playTicks % length);
    return note.start <= position && position < note.end;
}

// The width is held at zero when the row's loop ends past the pattern's, but x is kept, so
// paintRowLoops can still place the handle there. A row loop ending at pixel 300 under a pattern
// end at 500 gives a shade 200 wide; one ending at 600 gives an empty shade at x 600.
juce::Rectangle<int> GridPainter::rowLoopShade (const Pattern& pattern, const GridGeometry& geometry, int row)
{
    const auto rowLoop = pattern.getRowLoop (row);
    if (rowLoop <= 0)
        return {};

    const auto x = geometry.ticksToScreenX (Ticks::add (pattern.loopStart, rowLoop));
    const auto xe = geometry.ticksToScreenX (pattern.loopEnd);
    return { x, geometry.rowToY (row), juce::jmax (0, xe - x), geometry.getPixelsPerNote() };
}

void GridPainter::paint (juce::Graphics& g) const
{
    auto& pattern = context.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    const auto clip = g.getClipBounds();

    // The notes come before the marks, so the loop shade, the selection and the cursor row lie
    // over them.
    paintBackground (g, clip);
    paintNotes (g, clip);
    paintMarks (g, clip);

    if (pattern.getNotes().empty())
        EmptyGridHint::paint (g, context.getLocalBounds(), context.state.hintNamesPresets);

    if (context.state.rowHint.isNotEmpty() && context.state.cursorVisible)
        RowRangeHint::paint (g, context.getLocalBounds(), context.state.rowHint);

    paintSlotNotice (g);
}

juce::String GridPainter::slotNotice (const Kestrova& processor)
{
    const auto edited = processor.getEditedSlot();
    const auto playing = processor.getPlayingSlot();
    if (edited == playing)
        return {};

    // The middle dot is written as UTF-8 bytes and decoded explicitly, because juce::String
    // expects plain ASCII from an ordinary literal.
    return "Editing " + Kestrova::slotName (edited) + juce::String::fromUTF8 (" \xc2\xb7 ") + Kestrova::slotName (playing) + " plays";
}

// The strip cut from the top right corner is 8 pixels larger each way than the notice, and
// trimming 4 from each side leaves the margin. In a grid 800 wide the notice spans x 646 to 796
// and y 4 to 26.
juce::Rectangle<int> GridPainter::slotNoticeArea (juce::Rectangle<int> gridBounds)
{
    return gridBounds.removeFromTop (noticeHeight + 8).removeFromRight (noticeWidth + 8).reduced (4);
}

void GridPainter::paintSlotNotice (juce::Graphics& g) const
{
    const auto text = slotNotice (context.processor);
    if (text.isEmpty())
        return;

    const auto area = slotNoticeArea (context.getLocalBounds());
    g.setColour (BACKGROUND_COLOUR.withAlpha (0.85f));
    g.fillRoundedRectangle (area.toFloat(), 4.0f);
    g.setColour (SLOT_QUEUED_COLOUR);
    g.setFont (noticeFontHeight);
    g.drawFittedText (text, area.reduced (6, 0), juce::Justification::centred, 1, 0.8f);
}

void GridPainter::paintBackground (juce::Graphics& g, juce::Rectangle<int> clip) const
{
    const auto& geometry = context.geometry;
    const auto& processor = context.processor;
    const auto width = context.getWidth();
    const auto height = context.getHeight();
    const auto ppb = geometry.getPixelsPerBeat();
    const auto ppn = geometry.getPixelsPerNote();
    const auto offX = geometry.getOffsetX();
    const auto offY = geometry.getOffsetY();
    const auto divisor = geometry.getDivisor();

    g.setColour (GRID_BACKGROUND_COLOUR);
    g.fillRect (clip);

    // Every second bar from tick 0 is shaded. The host's numerator may be anything.
    const auto denominator = processor.getTimeSigDenominator();
    if (denominator >= 1 && denominator <= 32)
    {
        // A bar is the numerator times the width of one denominator unit: at 96 pixels per beat,
        // 6/8 gives 96 * 4 / 8 * 6 = 288.
        const auto bar = Ticks::mul (ppb * 4 / denominator, processor.getTimeSigNumerator());
        // A numerator of zero or less ends here; it would otherwise divide by zero below or leave
        // the loop without progress to the right.
        if (bar > 0)
        {
            g.setColour (BAR_STRIPE_COLOUR);
            // Starts a bar before the clip's left edge, so a stripe that begins off screen is
            // still drawn. With bars of 288 and an offset of 1000, k starts at 1000 / 288 - 1 = 2,
            // and bar 3 runs from -136 to 152.
            for (auto k = juce::jmax ((juce::int64)1, (clip.getX() + offX) / bar - 1);; ++k)
            {
                const auto x = Ticks::sub (Ticks::mul (k, bar), offX);
                if (x >= clip.getRight())
                    break;
                if (k % 2 == 1)
                    ClippedFill::fill (g, x, clip.getY(), bar, clip.getHeight());
            }
        }
    }

    // Widened to 64 bits so that the products with the row height below cannot overflow an int.
    const auto numInputNotes = static_cast<juce::int64> (processor.getNumInputNotes());
    const auto row0 = geometry.rowToY (0);
    if (numInputNotes > 0)
    {
        // The band covers row 0 and the rows above it, one for each held note. With 3 notes, rows
        // 20 high and row 0 at y 200, it starts at 160 and is 60 high.
        g.setColour (INPUT_NOTES_BAND_COLOUR);
        ClippedFill::fill (g, clip.getX(), row0 - (numInputNotes - 1) * ppn, clip.getWidth(), numInputNotes * ppn);
    }
    else
    {
        g.setColour (INPUT_ROW_COLOUR);
        ClippedFill::fill (g, clip.getX(), row0, clip.getWidth(), ppn);
    }

    // Rows that play no note with the keys held now, by the rule the player follows.
    const auto rows = RowNotes::Rule::of (processor);
    g.setColour (BEYOND_RANGE_ROW_COLOUR);
    for (auto row = static_cast<juce::int64> (geometry.yToRow (clip.getBottom())); row <= geometry.yToRow (clip.getY()); ++row)
        if (rows.isBeyondRange (row))
            ClippedFill::fill (g, clip.getX(), geometry.rowToY (static_cast<int> (row)), clip.getWidth(), ppn);

    g.setColour (GRID_LINE_COLOUR);
    // Row 0 is centred on the middle of the view when the offset is zero: at height 400 and rows
    // of 20 the lines fall at -10, 10, 30 and so on, with 190 and 210 around the middle.
    for (auto y = ((height / 2 - offY) % ppn) - ppn / 2; y < height; y += ppn)
        g.fillRect (0, y, width, 2);

    {
        // The first line drawn is a beat line, which is why multiples of the divisor get the
        // thicker line below. With 96 pixels per beat, an offset of 100 and a divisor of 4, lines
        // fall at -4, 20, 44, 68 and 92, the first and the last on a beat.
        auto x = std::fmod (static_cast<float> (-offX), static_cast<float> (ppb));
        const auto step = static_cast<float> (ppb) / static_cast<float> (divisor);

        // Lines closer than a pixel (a snap finer than the zoom, from a restored state) would
        // cover every pixel right of the first one; that is drawn at once.
        if (step < 1.0f)
            g.fillRect (juce::roundToInt (x), 0, width - juce::roundToInt (x), height);
        else
            for (int k = 0; x < static_cast<float> (width); ++k, x += step)
                g.fillRect (juce::roundToInt (x), 0, k % divisor == 0 ? 4 : 2, height);
    }

    // With no notes held the group height would be zero, and the remainder by it undefined.
    if (numInputNotes > 0)
    {
        // One line below row 0 and below every row that is a multiple of the held-note count.
        const auto group = numInputNotes * ppn;
        g.setColour (OCTAVE_LINE_COLOUR);
        for (auto y = ((height / 2 - offY) % group) - ppn / 2 + ppn; y < height; y += group)
            ClippedFill::fill (g, clip.getX(), y, clip.getWidth(), 1);
    }
}

void GridPainter::paintNotes (juce::Graphics& g, juce::Rectangle<int> clip) const
{
    const auto& pattern = context.getPattern();
    const auto& state = context.state;
    const auto& notes = pattern.getNotes();
    const auto rows = RowNotes::Rule::of (context.processor);

    // Walks by index because the selection names notes by their place in this list; later notes
    // are painted over earlier ones.
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        const auto r = context.geometry.getNoteBounds (note);
        if (r.isEmpty() || !r.intersects (clip))
            continue;

        const bool inLoop = pattern.takesPart (note);
        const bool playing = isLit (pattern, note, state.shownPlayTicks);
        const bool selected = state.selectedNotes.count (i) > 0;

        // Notes outside the loop need no playing colours, since isLit is false for a note that
        // does not take part.
        const auto fill = inLoop ? (selected ? (playing ? HIGHLIGHT_COLOUR : NOTE_SELECTED_COLOUR)
                                             : (playing ? ACCENT_LIGHT_COLOUR : NOTE_COLOUR))
                                 : (selected ? NOTE_OUTSIDE_LOOP_SELECTED_COLOUR : NOTE_OUTSIDE_LOOP_COLOUR);

        NoteDrawing::paintNote (g, r, note.data, fill);

        // Kept, but dimmed as its row: it never sounds.
        if (rows.isBeyondRange (note.data.noteNumber))
        {
            g.setColour (BEYOND_RANGE_ROW_COLOUR);
            ClippedFill::fill (g, r);
        }
    }
}

// Takes the pixel columns of the pattern's loop start and end. The left side is one plain fill; on
// the right, strips of rows that loop longer are first cut from the clip region. With the loop end
// at 500 and a row's own end at 600, that row is shaded only from 600 on.
void GridPainter::paintLoopShade (juce::Graphics& g, int xs, int xe) const
{
    const auto& pattern = context.getPattern();
    const auto& geometry = context.geometry;
    const auto width = context.getWidth();
    const auto height = context.getHeight();

    g.setColour (LOOP_SHADE_COLOUR);
    if (xs > 0)
        ClippedFill::fill (g, 0, 0, xs, height);
    if (xe >= width)
        return;

    // A row whose own loop reaches past the loop end plays there: its strip stays unshaded.
    const juce::Graphics::ScopedSaveState saved (g);
    // Row numbers grow upwards, so the top edge gives the largest visible row and the bottom edge
    // the smallest.
    const auto top = geometry.yToRow (0);
    const auto bottom = geometry.yToRow (height);
    for (const auto& [row, rowLoop] : pattern.getRowLoops())
    {
        if (row < bottom || row > top)
            continue;

        const auto rowEnd = geometry.ticksToScreenX (Ticks::add (pattern.loopStart, rowLoop));
        if (rowEnd > xe)
            g.excludeClipRegion (ClippedFill::visiblePart (g.getClipBounds(), xe, geometry.rowToY (row),
                juce::jmin (rowEnd, width) - static_cast<juce::int64> (xe), geometry.getPixelsPerNote()));
    }

    // One fill is enough, as the strips are already excluded. The saved state restores the clip on
    // return, so the markers drawn afterwards are not cut.
    ClippedFill::fill (g, xe, 0, width - xe, height);
}

// Complements paintLoopShade: this shades a row from its own loop end up to the pattern's, the
// part inside the pattern's loop that the row does not reach.
void GridPainter::paintRowLoops (juce::Graphics& g, juce::Rectangle<int> clip) const
{
    const auto& pattern = context.getPattern();
    const auto& geometry = context.geometry;
    const auto top = geometry.yToRow (0);
    const auto bottom = geometry.yToRow (context.getHeight());

    for (const auto& [row, rowLoop] : pattern.getRowLoops())
    {
        if (row < bottom || row > top)
            continue;

        const auto shade = rowLoopShade (pattern, geometry, row);
        g.setColour (LOOP_SHADE_COLOUR);
        if (shade.intersects (clip))
            ClippedFill::fill (g, shade);

        // The handle: the row's own loop end, which a drag moves.
        g.setColour (LOOP_MARKER_COLOUR);
        ClippedFill::fill (g, shade.getX(), shade.getY(), 4, shade.getHeight());
    }
}

void GridPainter::paintMarks (juce::Graphics& g, juce::Rectangle<int> clip) const
{
    const auto& pattern = context.getPattern();
    const auto& state = context.state;
    const auto& geometry = context.geometry;
    const auto height = context.getHeight();

    if (state.cursorVisible)
    {
        g.setColour (CURSOR_LINE_COLOUR);
        ClippedFill::fill (g, geometry.ticksToScreenX (state.cursorTick), 0, 1, height);
    }

    const auto xs = geometry.ticksToScreenX (pattern.loopStart);
    const auto xe = geometry.ticksToScreenX (pattern.loopEnd);
    // Drawn before the markers and handles so that these stay on top of the shade.
    paintLoopShade (g, xs, xe);

    g.setColour (LOOP_MARKER_COLOUR);
    ClippedFill::fill (g, xs, 0, 4, height);
    ClippedFill::fill (g, xe, 0, 4, height);

    paintRowLoops (g, clip);

    // The stored play position does not include scrolling, so the offset is taken off: 900 with an
    // offset of 300 lands at x 600. The subtraction runs in 64 bits to keep it from overflowing.
    const juce::Rectangle<int> playLine (GridGeometry::toPixels (static_cast<juce::int64> (state.lastPlayX) - geometry.getOffsetX()),
        clip.getY(), 1, clip.getHeight());
    if (state.lastPlayX > 0 && playLine.intersects (clip))
    {
        g.setColour (PLAYBACK_LINE_COLOUR);
        ClippedFill::fill (g, playLine);
    }

    // The selection bounds count only while notes are selected; old values left in the state are
    // not drawn.
    if (!state.selectedNotes.empty())
    {
        const auto x1 = geometry.ticksToScreenX (state.selectionStart);
        const auto x2 = geometry.ticksToScreenX (state.selectionEnd);
        g.setColour (ACCENT_COLOUR);
        ClippedFill::fill (g, x1, 0, 2, height);
        ClippedFill::fill (g, x2, 0, 2, height);
        // A mirrored stretch leaves the end left of the start; the band still lies between them.
        g.setColour (SELECTION_FILL_COLOUR);
        ClippedFill::fill (g, juce::jmin (x1, x2), 0, std::abs (x2 - x1), height);
    }

    if (state.selectionBand.getWidth() != 0 && state.selectionBand.getHeight() != 0 && state.selectionBand.intersects (clip))
    {
        g.setColour (juce::Colours::red);
        g.drawRect (state.selectionBand.toFloat(), 3.0f);
    }

    const juce::Rectangle<int> cursorRowArea (clip.getX(), geometry.rowToY (state.cursorRow), clip.getWidth(), geometry.getPixelsPerNote());
    // The row comes from the last mouse place, so it is drawn only while the cursor is visible.
    if (state.cursorVisible && cursorRowArea.intersects (clip))
    {
        g.setColour (CURSOR_ROW_COLOUR);
        ClippedFill::fill (g, cursorRowArea);
    }
}
