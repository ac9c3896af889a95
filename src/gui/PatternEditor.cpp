/*
 * Paints a grid of notes and turns mouse, wheel and key events into edits by handing them to tool
 * objects. A mouse move tests what lies under the pointer and stores the result in dragAction
 * together with the drag records; a press and the drags after it act on that stored choice. Notes
 * are named by their position in the pattern, so a fingerprint of the notes is compared before an
 * event and taken again after it, and a mismatch drops the held indices. The refresh in
 * audioUpdate repaints what the play position, the slot notice or the row rule changed.
 */
#include "PatternEditor.h"

#include "EmptyGridHint.h"
#include "GridButtons.h"
#include "engine/Kestrova.h"
#include "engine/RowNotes.h"
#include "engine/Ticks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
const char* const sizeOneTip = "Drag to change this note's size";
const char* const sizeSelectionTip = "Drag to change the selected notes' size";
const char* const moveOneTip = "Drag to move this note";
const char* const moveSelectionTip = "Drag to move the selected notes";
const char* const stretchTip = "Drag to stretch the selection";
const char* const loopTip = "Drag to resize the loop";
const char* const rowLoopTip = "Drag to change this row's own loop; right-click the row's name for more";

constexpr int handleReach = 5; // pixels either side of a loop or selection line
constexpr int noteStartZone = 8; // x up to the left edge + 8 resizes the start
constexpr int noteEndZone = 8;

// Folds one value into the running hash. The shifts of the old hash make the result depend on
// order, so two notes that swap places give another fingerprint, as they must: an index then names
// a different note.
juce::uint64 mix (juce::uint64 hash, juce::uint64 value) noexcept
{
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash;
}

// The exact bit pattern, not a rounded number, so that the smallest change of a velocity counts.
// Copying the bytes avoids reading a double through a pointer of another type, which the language
// does not allow.
juce::uint64 bitsOf (double value) noexcept
{
    juce::uint64 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// Whether the mouse is within reach of a line; the line may lie far off screen.
bool isNear (int x, int lineX) noexcept
{
    // Widened before subtracting, since the difference of two ints can overflow. With a reach of
    // 5, a line at x 100 is caught from 95 to 105.
    return std::abs (static_cast<juce::int64> (x) - lineX) <= handleReach;
}
} // namespace

//==============================================================================
PatternEditor::PatternEditor (Kestrova& p, EditorState& state, GridHost& host)
    : processor (p)
    , editorState (state)
    , context (p, state, *this, host, *this, [this] (juce::Rectangle<int> area)
          { repaintArea (area); })
{
    // Opaque tells JUCE not to paint what lies behind, so the painter has to fill the whole area.
    setOpaque (true);
    setWantsKeyboardFocus (true);

    // A length kept in the editor state from earlier stays; otherwise one snap step is used: a
    // timebase of 96 and a divisor of 4 give 24 ticks.
    if (editorState.lastNoteLength <= 0)
        editorState.lastNoteLength = processor.getPattern().getTimebase() / context.geometry.getDivisor();

    // Set before rememberNotes, which repaints the hint when this flag and the pattern disagree;
    // in this order the constructor asks for no repaint.
    showsHint = processor.getPattern().getNotes().empty();
    rememberNotes();
}

void PatternEditor::repaintArea (juce::Rectangle<int> area)
{
    repaint (area);
}

//==============================================================================
juce::uint64 PatternEditor::fingerprintNotes() const
{
    // The lock is held over the whole walk, so the hash describes one state of the notes and not a
    // mixture of two.
    auto& pattern = processor.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());

    // Another slot's notes are other notes, even where they are the same.
    juce::uint64 hash = mix (static_cast<juce::uint64> (processor.getEditedSlot()), pattern.getNotes().size());
    for (const auto& note : pattern.getNotes())
    {
        hash = mix (hash, static_cast<juce::uint64> (note.start));
        hash = mix (hash, static_cast<juce::uint64> (note.end));
        // Row numbers can be negative; going through the signed 64-bit type extends the sign in a
        // defined way before the value is treated as unsigned.
        hash = mix (hash, static_cast<juce::uint64> (static_cast<juce::int64> (note.data.noteNumber)));
        hash = mix (hash, bitsOf (note.data.velocity));
        hash = mix (hash, bitsOf (note.data.pan));
        hash = mix (hash, bitsOf (note.data.chance));
        hash = mix (hash, static_cast<juce::uint64> (static_cast<juce::int64> (note.data.ratchet)));
    }

    return hash;
}

void PatternEditor::dropIndicesIfNotesChanged()
{
    if (fingerprintNotes() != knownNotes)
        dropIndices();
}

// Takes the present notes as the known state. EventScope calls it when an event ends; an edit made
// outside such a scope has to call it itself, or the next event takes the edit for a foreign one
// and drops the selection.
void PatternEditor::rememberNotes()
{
    knownNotes = fingerprintNotes();

    const auto empty = processor.getPattern().getNotes().empty();
    // Repaints the hint's area when the pattern turns empty or stops being empty, not on each
    // event.
    if (empty != showsHint)
    {
        showsHint = empty;
        repaintArea (EmptyGridHint::getArea (getLocalBounds()));
    }
}

// Forgets whatever names a note by index, including the action chosen by the last hover. The new
// fingerprint is taken here too, so the same outside change is not found a second time by the next
// paint or refresh.
void PatternEditor::dropIndices()
{
    context.gesture.drop();
    selectedNotes.clear();
    noteDrags.clear();
    stretchRecords.clear();
    hoverNote = 0;
    inspectedNote.reset();
    dragAction = DragAction::none;
    selectionBand = {};
    rememberNotes();
    repaintArea (getLocalBounds());
    inspectedNotesMayHaveChanged();
}

void PatternEditor::inspectedNotesMayHaveChanged()
{
    if (onInspectedNotesChanged != nullptr)
        onInspectedNotesChanged();
}

std::vector<juce::uint64> PatternEditor::getInspectedNotes() const
{
    const auto& pattern = processor.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    std::vector<juce::uint64> indices;

    // Indices that no longer name a note are passed over. The hovered note stands in when nothing
    // valid is left of the selection, so the result may also be empty.
    for (const auto index : selectedNotes)
        if (context.isNoteIndex (index))
            indices.push_back (index);

    if (indices.empty() && inspectedNote.has_value() && context.isNoteIndex (*inspectedNote))
        indices.push_back (*inspectedNote);

    return indices;
}

std::vector<NoteData> PatternEditor::getInspectedNoteData() const
{
    const auto& pattern = processor.getPattern();
    // Held across both the choice of indices and the reading of the data, so an index cannot go
    // stale in between. getInspectedNotes locks again inside, which needs a mutex that its owning
    // thread may lock twice.
    const GridContext::PatternLock lock (pattern.getMutex());
    std::vector<NoteData> data;

    for (const auto index : getInspectedNotes())
        data.push_back (pattern.getNotes()[index].data);

    return data;
}

void PatternEditor::editNotes (const std::vector<juce::uint64>& indices, const std::function<void (NoteData&)>& edit,
    const juce::String& undoName)
{
    context.editNotes (indices, edit, undoName);

    // The grid's own edit: the indices stay valid, so the next event must not drop them.
    rememberNotes();
    // This method opens no EventScope, whose end would otherwise tell the listener.
    inspectedNotesMayHaveChanged();
}

void PatternEditor::beginNotesDrag()
{
    context.gesture.begin (changeNotesStepName);
}

void PatternEditor::endNotesDrag()
{
    context.gesture.finish();
}

//==============================================================================
bool PatternEditor::undo()
{
    // The scope sits here and not in stepHistory, because the key handler reaches stepHistory from
    // keyPressed, which has already opened one.
    const EventScope eventScope (*this);
    return stepHistory (false);
}

bool PatternEditor::redo()
{
    const EventScope eventScope (*this);
    return stepHistory (true);
}

bool PatternEditor::stepHistory (bool forward)
{
    // A key pressed in the middle of a drag: what the drag did so far becomes its own step first.
    context.gesture.finish();

    auto& history = processor.getUndoManager();
    // Read before the step, since the step itself may change which slot is edited.
    const auto slotBefore = processor.getEditedSlot();
    if (!(forward ? history.redo() : history.undo()))
        return false;

    // A step of another slot shows that slot, whose notes none of the grid's indices name.
    if (processor.getEditedSlot() != slotBefore)
        dropIndices();

    // Also runs after dropIndices: the lists are empty by then, but the host still has to hear
    // about the loop.
    historyStepped();
    return true;
}

// Brings the grid in line with the notes a step left behind. Indices at or past the new count go:
// with 5 notes left, a selection of 2, 5 and 7 keeps 2.
void PatternEditor::historyStepped()
{
    const auto count = processor.getPattern().getNotes().size();

    for (auto it = selectedNotes.begin(); it != selectedNotes.end();)
        it = *it >= count ? selectedNotes.erase (it) : std::next (it);

    if (inspectedNote.has_value() && *inspectedNote >= count)
        inspectedNote.reset();

    // The hover records name notes as they were; the next mouse move makes new ones.
    noteDrags.clear();
    stretchRecords.clear();
    hoverNote = 0;
    dragAction = DragAction::none;
    // Comes after the clamping, so that the range is worked out from indices that still exist.
    context.updateSelectionRange();

    // The step may have moved the loop too, which the beat bar shows.
    repaintArea (getLocalBounds());
    context.host.loopChanged();
}

void PatternEditor::patternReplaced()
{
    dropIndices();
}

//==============================================================================
juce::int64 PatternEditor::getPlayTicks() const
{
    // Gives the position in ticks, or -1 when nothing should light up; audioUpdate treats a
    // negative value as no position.
    const auto& pattern = processor.getPattern();

    // A loop wider than the tick range (only a hostile file makes one) plays nothing.
    if (pattern.getLoopLength() <= 0 || processor.getLastPosition() <= 0)
        return -1;

    // Only what sounds lights: another slot's notes are silent, and so is the figure while a take
    // runs. The playing pattern's own position takes its rate, restarts and resets into account.
    if (processor.getPlayingSlot() != processor.getEditedSlot() || processor.isTaking())
        return -1;

    return processor.getLoopPosition();
}

void PatternEditor::paint (juce::Graphics& g)
{
    // Checked before painting as well, because a repaint can come between two events, and stale
    // indices would mark the wrong notes as selected.
    dropIndicesIfNotesChanged();
    painter.paint (g);
}

void PatternEditor::audioUpdate()
{
    dropIndicesIfNotesChanged();

    const auto& geometry = context.geometry;
    // The previous position is kept aside before the members are overwritten below; both are
    // needed to find what has to be repainted.
    const auto oldX = lastPlayX;
    const auto oldTicks = shownPlayTicks;
    const auto ticks = getPlayTicks();
    auto& pattern = processor.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());

    // Below the loop end, so the sum always fits.
    const auto loopLength = pattern.getLoopLength();
    // The position wraps inside the loop and is counted from its start: with a loop from 96 of
    // length 384, tick 400 is drawn at 96 + 16 = 112. Without a position x falls back to 0.
    const auto newX = ticks >= 0 && loopLength > 0 ? geometry.ticksToX (Ticks::add (pattern.loopStart, ticks % loopLength)) : 0;
    const auto offX = static_cast<juce::int64> (geometry.getOffsetX());
    const auto height = getHeight();

    // Stored ahead of the early returns, so the next refresh compares with this one even if the
    // whole grid was repainted.
    lastPlayX = newX;
    shownPlayTicks = ticks;

    if (auto notice = GridPainter::slotNotice (processor); notice != shownNotice)
    {
        shownNotice = std::move (notice);
        repaintArea (GridPainter::slotNoticeArea (getLocalBounds()));
    }

    // Another chord, even of as many keys, may put other rows beyond MIDI's range.
    const auto numInputNotes = processor.getNumInputNotes();
    auto rule = RowNotes::Rule::of (processor);
    if (numInputNotes != lastNumInputNotes || rule != shownRule)
    {
        repaintArea (getLocalBounds());
        lastNumInputNotes = numInputNotes;
        shownRule = std::move (rule);
        return;
    }

    // Only what the refresh changes: the play line's old and new strips, and the notes that
    // started or stopped sounding.
    if (newX != oldX)
    {
        // The stored x does not include the scroll offset, so the offset is taken off to get the
        // place on screen.
        repaintArea ({ GridGeometry::toPixels (oldX - offX), 0, 1, height });
        repaintArea ({ GridGeometry::toPixels (newX - offX), 0, 1, height });
    }

    // The same tick lights the same notes, so the walk over the pattern can be left out.
    if (ticks == oldTicks)
        return;

    // A note that stays lit or stays dark between the two positions costs no repaint.
    for (const auto& note : pattern.getNotes())
        if (GridPainter::isLit (pattern, note, oldTicks) != GridPainter::isLit (pattern, note, ticks))
            repaintArea (geometry.getNoteBounds (note));
}

//==============================================================================
GridTool* PatternEditor::toolFor (DragAction action) noexcept
{
    // Both edges of a note, loop or selection share a tool. For none the result is null, so
    // callers have to test it. Leaving out a default label lets the compiler warn about an action
    // without a case.
    switch (action)
    {
    case DragAction::resizeLoopStart:
    case DragAction::resizeLoopEnd:
        return &loopBoundTool;
    case DragAction::resizeRowLoop:
        return &rowLoopTool;
    case DragAction::moveNotes:
        return &noteDragTool;
    case DragAction::resizeNoteStart:
    case DragAction::resizeNoteEnd:
        return &noteResizeTool;
    case DragAction::selectArea:
        return &selectionTool;
    case DragAction::stretchSelectionStart:
    case DragAction::stretchSelectionEnd:
        return &stretchTool;
    case DragAction::none:
        break;
    }

    return nullptr;
}

void PatternEditor::mouseMove (const juce::MouseEvent& e)
{
    const EventScope eventScope (*this);
    // The cursor is collected in pendingCursor while the target is looked up and set once at the
    // end.
    context.updateCursorPosition (e);
    updateHoverTarget (e);
    context.applyPendingCursor();
}

void PatternEditor::mouseEnter (const juce::MouseEvent&)
{
    const EventScope eventScope (*this);
    cursorVisible = true;
    repaintArea (getLocalBounds());
}

void PatternEditor::mouseExit (const juce::MouseEvent&)
{
    const EventScope eventScope (*this);
    cursorVisible = false;
    repaintArea (getLocalBounds());
}

void PatternEditor::mouseDown (const juce::MouseEvent& e)
{
    const EventScope eventScope (*this);
    const auto& mods = e.mods;
    // Acts on the dragAction of the last hover and does not look under the mouse again. If the
    // notes changed from outside since then, the scope above has set it to none, and a left press
    // counts as one on empty space. The gesture opens before a tool can change anything.
    context.gesture.begin (mods, dragAction);

    // The bounds at the press are kept so that mouseUp can tell a real change from a mere click on
    // the line.
    if (GridButtons::onlyLeft (mods) && (dragAction == DragAction::resizeLoopStart || dragAction == DragAction::resizeLoopEnd))
        loopBeforeDrag.emplace (processor.getPattern().loopStart, processor.getPattern().loopEnd);

    if (GridButtons::onlyLeft (mods))
    {
        if (dragAction == DragAction::none)
        {
            // Empty space: a note, or with Ctrl a selection band.
            if (mods.isCommandDown())
                selectionTool.startBand (e);
            else
                noteDrawTool.draw (e);
        }
        else if (dragAction == DragAction::moveNotes)
        {
            noteDragTool.press (e);

            if (mods.isCommandDown() && !mods.isAltDown())
                selectionTool.clickNote (mods);
        }
    }
    else if (GridButtons::onlyRight (mods))
    {
        eraseTool.press (e);
    }
    else if (GridButtons::onlyMiddle (mods))
    {
        if (!mods.isShiftDown() && !mods.isCommandDown() && !mods.isAltDown())
            context.host.resetView();
        else if (mods.isAltDown() && !mods.isShiftDown() && !mods.isCommandDown() && dragAction == DragAction::moveNotes)
            noteDragTool.resetVelocities();
    }
}

void PatternEditor::mouseDrag (const juce::MouseEvent& e)
{
    // The hover is not looked up again while dragging, so the tool keeps the gesture even when the
    // mouse leaves the note or line it started on.
    const EventScope eventScope (*this);
    context.updateCursorPosition (e);

    if (GridButtons::onlyLeft (e.mods))
    {
        if (auto* tool = toolFor (dragAction))
            tool->drag (e);
    }
    else if (GridButtons::onlyRight (e.mods))
    {
        eraseTool.drag (e);
    }

    context.applyPendingCursor();
}

void PatternEditor::mouseUp (const juce::MouseEvent& e)
{
    const EventScope eventScope (*this);
    context.gesture.finish();

    // The host hears of the new loop on release and not during the drag: its answer is to fit the
    // view, which would move the line under the mouse.
    if (loopBeforeDrag.has_value())
    {
        const auto& pattern = processor.getPattern();
        const auto moved = loopBeforeDrag->first != pattern.loopStart || loopBeforeDrag->second != pattern.loopEnd;
        loopBeforeDrag.reset();
        if (moved)
            context.host.loopEdited();
    }

    // Repainted before it is emptied, or the last band would stay on the screen.
    repaintArea (selectionBand);
    selectionBand = {};
    context.updateCursorPosition (e);
    updateHoverTarget (e);
    repaintNotes();
    context.applyPendingCursor();
}

void PatternEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const EventScope eventScope (*this);
    const auto& mods = e.mods;

    // Ctrl is tested first, so it zooms even with Alt held. Shift edits when the mouse is over a
    // note; over empty space it scrolls with the two axes exchanged.
    if (mods.isCommandDown())
    {
        if (mods.isShiftDown())
            context.host.zoom (0.0f, wheel.deltaY);
        else
            context.host.zoom (wheel.deltaY, 0.0f);
    }
    else if (mods.isAltDown() || (mods.isShiftDown() && isOverNote()))
    {
        wheelEdits.turn (mods, wheel);
    }
    else
    {
        if (mods.isShiftDown())
            context.host.scroll (wheel.deltaY, wheel.deltaX);
        else
            context.host.scroll (wheel.deltaX, wheel.deltaY);
    }
}

bool PatternEditor::keyPressed (const juce::KeyPress& key)
{
    const EventScope eventScope (*this);
    return keyHandler.keyPressed (key);
}

//==============================================================================
void PatternEditor::updateHoverTarget (const juce::MouseEvent& e)
{
    // Cleared first because the path that finds no target returns without setting a tip.
    setTooltip ("");

    auto& pattern = processor.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();
    const auto& geometry = context.geometry;

    // The targets are tried in a fixed order: notes, the selection's ends, the row's own loop, the
    // pattern's loop. Where notes overlap, the first in the pattern's order wins.
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto r = geometry.getNoteBounds (notes[i]);
        if (!(r.getX() <= e.x && e.x < r.getRight() && r.getY() <= e.y && e.y < r.getBottom()))
            continue;

        // A note drawn from x 100 to 129 resizes its start at 100 to 108, moves at 109 to 121 and
        // resizes its end at 122 to 129. The start is tested first, so a note of 17 pixels or
        // fewer has no part that moves it.
        if (e.x <= r.getX() + noteStartZone)
        {
            pendingCursor = juce::MouseCursor::LeftEdgeResizeCursor;
            dragAction = DragAction::resizeNoteStart;
        }
        else if (e.x < r.getRight() - noteEndZone)
        {
            pendingCursor = juce::MouseCursor::DraggingHandCursor;
            dragAction = DragAction::moveNotes;
        }
        else
        {
            pendingCursor = juce::MouseCursor::RightEdgeResizeCursor;
            dragAction = DragAction::resizeNoteEnd;
        }

        const bool moving = dragAction == DragAction::moveNotes;
        hoverNote = i;
        inspectedNote = i;
        // The records are made while hovering, so that a press finds the notes as they were before
        // the drag. Over a selected note they cover the whole selection, otherwise just the note
        // under the mouse.
        noteDrags.clear();

        if (selectedNotes.count (i) == 0)
        {
            noteDrags.push_back (context.makeDragRecord (i, e));
            setTooltip (moving ? moveOneTip : sizeOneTip);
        }
        else
        {
            for (const auto index : selectedNotes)
                if (index < notes.size())
                    noteDrags.push_back (context.makeDragRecord (index, e));

            setTooltip (moving ? moveSelectionTip : sizeSelectionTip);
        }

        return;
    }

    if (!selectedNotes.empty())
    {
        // When both ends are within reach, as in a very short selection, the start wins.
        const bool atStart = isNear (e.x, geometry.ticksToScreenX (selectionStart));
        const bool atEnd = !atStart && isNear (e.x, geometry.ticksToScreenX (selectionEnd));

        if (atStart || atEnd)
        {
            dragAction = atStart ? DragAction::stretchSelectionStart : DragAction::stretchSelectionEnd;
            setTooltip (stretchTip);
            pendingCursor = juce::MouseCursor::LeftRightResizeCursor;
            stretchTool.prepare();
            return;
        }
    }

    // A row's own loop end lies on that row only, so it comes before the pattern's loop bounds.
    const auto row = geometry.yToRow (e.y);
    // A row loop of 0 means the row has none of its own. Its length counts from the pattern's loop
    // start: a start of 96 and a row loop of 192 put the line at tick 288.
    if (const auto rowLoop = pattern.getRowLoop (row); rowLoop > 0 && isNear (e.x, geometry.ticksToScreenX (Ticks::add (pattern.loopStart, rowLoop))))
    {
        dragAction = DragAction::resizeRowLoop;
        rowLoopRow = row;
        setTooltip (rowLoopTip);
        pendingCursor = juce::MouseCursor::LeftRightResizeCursor;
        return;
    }

    // The start is tested first, so it is the one caught when a short loop brings both lines
    // within reach.
    if (isNear (e.x, geometry.ticksToScreenX (pattern.loopStart)))
        dragAction = DragAction::resizeLoopStart;
    else if (isNear (e.x, geometry.ticksToScreenX (pattern.loopEnd)))
        dragAction = DragAction::resizeLoopEnd;
    else
    {
        dragAction = DragAction::none;
        return;
    }

    setTooltip (loopTip);
    pendingCursor = juce::MouseCursor::LeftRightResizeCursor;
}
