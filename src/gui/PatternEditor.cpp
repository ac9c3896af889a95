#include "PatternEditor.h"

#include "EmptyGridHint.h"
#include "NoteClipboard.h"
#include "NoteDrawing.h"
#include "NoteEdits.h"
#include "Palette.h"
#include "PatternEditorView.h"
#include "engine/Kestrova.h"

#include <cmath>
#include <cstring>

namespace
{
using PatternLock = std::lock_guard<std::recursive_mutex>;

const char* const sizeOneTip = "Drag to change this note's size";
const char* const sizeSelectionTip = "Drag to change the selected notes' size";
const char* const moveOneTip = "Drag to move this note";
const char* const moveSelectionTip = "Drag to move the selected notes";
const char* const stretchTip = "Drag to stretch the selection";
const char* const loopTip = "Drag to resize the loop";

constexpr int handleReach = 5;  // pixels either side of a loop or selection line
constexpr int noteStartZone = 8; // x up to the left edge + 8 resizes the start
constexpr int noteEndZone = 8;

bool onlyLeft (const juce::ModifierKeys& mods) noexcept
{
    return mods.isLeftButtonDown() && ! mods.isRightButtonDown() && ! mods.isMiddleButtonDown();
}

bool onlyRight (const juce::ModifierKeys& mods) noexcept
{
    return mods.isRightButtonDown() && ! mods.isLeftButtonDown() && ! mods.isMiddleButtonDown();
}

bool onlyMiddle (const juce::ModifierKeys& mods) noexcept
{
    return mods.isMiddleButtonDown() && ! mods.isLeftButtonDown() && ! mods.isRightButtonDown();
}

// Pixel positions of absurd tick values (a damaged preset) stay far off screen instead of
// wrapping around the int range.
int clampToPixels (double x) noexcept
{
    return juce::roundToInt (juce::jlimit (-1.0e9, 1.0e9, x));
}

juce::uint64 mix (juce::uint64 hash, juce::uint64 value) noexcept
{
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash;
}

juce::uint64 bitsOf (double value) noexcept
{
    juce::uint64 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// Ctrl (Cmd on a Mac) with a letter, Shift as given, no Alt; letters arrive in either case.
bool isCommandLetter (const juce::KeyPress& key, char letter, bool withShift) noexcept
{
    const auto mods = key.getModifiers();
    const auto code = key.getKeyCode();
    return mods.isCommandDown() && ! mods.isAltDown() && mods.isShiftDown() == withShift
           && code < 256 && juce::CharacterFunctions::toUpperCase (static_cast<juce::juce_wchar> (code)) == letter;
}
} // namespace

//==============================================================================
PatternEditor::PatternEditor (Kestrova& p, EditorState& state, PatternEditorView& v)
    : processor (p), editorState (state), view (v)
{
    setOpaque (true);
    setWantsKeyboardFocus (true);

    if (editorState.lastNoteLength <= 0)
        editorState.lastNoteLength = processor.getPattern().getTimebase() / getDivisor();

    showsHint = processor.getPattern().getNotes().empty();
    rememberNotes();
}

//==============================================================================
int PatternEditor::getTimebase() const
{
    return juce::jmax (1, processor.getPattern().getTimebase());
}

int PatternEditor::ticksToX (juce::int64 ticks) const
{
    const auto x = static_cast<double> (ticks) / getTimebase() * getPixelsPerBeat();
    return juce::jmax (0, clampToPixels (x) + 1);
}

juce::int64 PatternEditor::xToTicks (int x, bool snap, bool useFloor) const
{
    const auto tb = getTimebase();
    auto t = static_cast<juce::int64> (std::round (static_cast<double> (x + editorState.editorOffsetX)
                                                   / getPixelsPerBeat() * tb));

    if (snap && snapEnabled)
    {
        const auto divisor = getDivisor();
        auto g = static_cast<double> (divisor) * static_cast<double> (t) / tb;
        g = useFloor ? std::floor (g) : std::round (g);
        t = static_cast<juce::int64> (tb / divisor) * static_cast<juce::int64> (g);
    }

    return juce::jmax ((juce::int64) 0, t);
}

int PatternEditor::rowToY (int row) const
{
    const auto ppn = getPixelsPerNote();
    return static_cast<int> (std::floor (getHeight() * 0.5 - ppn * (row + 0.5))) + 1 - editorState.editorOffsetY;
}

int PatternEditor::yToRow (int y) const
{
    const auto ppn = getPixelsPerNote();
    return static_cast<int> (std::ceil ((getHeight() * 0.5 - (y + editorState.editorOffsetY)) / ppn - 0.5));
}

juce::Rectangle<int> PatternEditor::getNoteBounds (const PatternNote& note) const
{
    // A note whose end precedes its start (a mirrored stretch) gets no width rather than a
    // negative one.
    const auto length = static_cast<double> (note.end - note.start) / getTimebase() * getPixelsPerBeat();
    return { ticksToX (note.start) - editorState.editorOffsetX,
             rowToY (note.data.noteNumber),
             juce::jmax (0, clampToPixels (length) + 1),
             getPixelsPerNote() };
}

void PatternEditor::repaintArea (juce::Rectangle<int> area)
{
    repaint (area);
}

void PatternEditor::repaintNotes()
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();

    if (notes.empty())
        return;

    auto area = getNoteBounds (notes.front());
    for (const auto& note : notes)
        area = area.getUnion (getNoteBounds (note));

    repaintArea (area);
}

void PatternEditor::repaintSelection()
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();

    if (selectedNotes.empty())
        return;

    const auto offX = editorState.editorOffsetX;

    // Both ends of every span count on both sides: after a mirrored stretch an end may lie left
    // of its start, and its lines must still be repainted.
    auto left = juce::jmin (ticksToX (selectionStart), ticksToX (selectionEnd)) - offX;
    auto right = juce::jmax (ticksToX (selectionStart), ticksToX (selectionEnd)) - offX;

    for (const auto index : selectedNotes)
    {
        if (index >= notes.size())
            continue;

        const auto& note = notes[index];
        const auto xs = ticksToX (note.start) - offX;
        const auto xe = ticksToX (note.end) - offX;
        left = juce::jmin (left, xs, xe);
        right = juce::jmax (right, xs, xe);
    }

    left -= 2;
    repaintArea ({ left, 0, right - left + 2, getHeight() });
}

//==============================================================================
bool PatternEditor::isNoteIndex (juce::uint64 index) const
{
    return index < processor.getPattern().getNotes().size();
}

juce::uint64 PatternEditor::fingerprintNotes() const
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());

    juce::uint64 hash = pattern.getNotes().size();
    for (const auto& note : pattern.getNotes())
    {
        hash = mix (hash, static_cast<juce::uint64> (note.start));
        hash = mix (hash, static_cast<juce::uint64> (note.end));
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

void PatternEditor::rememberNotes()
{
    knownNotes = fingerprintNotes();

    const auto empty = processor.getPattern().getNotes().empty();
    if (empty != showsHint)
    {
        showsHint = empty;
        repaintArea (EmptyGridHint::getArea (getLocalBounds()));
    }
}

void PatternEditor::dropIndices()
{
    // A gesture's first state predates the outside change, which has its own step or none.
    gestureBefore.reset();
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
    const PatternLock lock (pattern.getMutex());
    std::vector<juce::uint64> indices;

    for (const auto index : selectedNotes)
        if (isNoteIndex (index))
            indices.push_back (index);

    if (indices.empty() && inspectedNote.has_value() && isNoteIndex (*inspectedNote))
        indices.push_back (*inspectedNote);

    return indices;
}

void PatternEditor::editNotes (const std::vector<juce::uint64>& indices, const std::function<void (NoteData&)>& edit,
                               const juce::String& undoName)
{
    const auto before = PatternChange::capture (processor);
    {
        auto& pattern = processor.getPattern();
        const PatternLock lock (pattern.getMutex());
        auto& notes = pattern.getNotes();

        for (const auto index : indices)
            if (index < notes.size())
                edit (notes[index].data);
    }

    processor.requestRebuild();
    repaintNotes();
    recordEdit (before, undoName);

    // The grid's own edit: the indices stay valid, so the next event must not drop them.
    rememberNotes();
    inspectedNotesMayHaveChanged();
}

//==============================================================================
void PatternEditor::recordEdit (const PatternChange::State& before, const juce::String& name)
{
    if (! gestureBefore.has_value())
        processor.recordPatternChange (before, name);
}

juce::String PatternEditor::gestureNameFor (const juce::ModifierKeys& mods) const
{
    if (onlyRight (mods))
        return "Erase notes";

    if (onlyMiddle (mods))
        return "Reset velocity";

    switch (dragAction)
    {
        case DragAction::none: return "Draw note";
        case DragAction::moveNotes:
            return mods.isShiftDown() && ! mods.isCommandDown() && ! mods.isAltDown() ? "Duplicate notes" : "Move notes";
        case DragAction::resizeNoteStart:
        case DragAction::resizeNoteEnd: return "Resize notes";
        case DragAction::stretchSelectionStart:
        case DragAction::stretchSelectionEnd: return "Stretch selection";
        case DragAction::resizeLoopStart:
        case DragAction::resizeLoopEnd: return "Resize loop";
        case DragAction::selectArea: break;
    }

    return "Edit notes";
}

void PatternEditor::finishGesture()
{
    if (! gestureBefore.has_value())
        return;

    const auto before = std::move (*gestureBefore);
    gestureBefore.reset();
    processor.recordPatternChange (before, gestureName);
}

bool PatternEditor::undo()
{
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
    finishGesture();

    auto& history = processor.getUndoManager();
    if (! (forward ? history.redo() : history.undo()))
        return false;

    historyStepped();
    return true;
}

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
    updateSelectionRange();

    // The step may have moved the loop too, which the beat bar shows.
    repaintArea (getLocalBounds());
    view.repaint();
}

void PatternEditor::patternReplaced()
{
    dropIndices();
}

//==============================================================================
juce::int64 PatternEditor::getPlayPosition() const
{
    const auto& pattern = processor.getPattern();
    juce::int64 loopLength = 0;
    auto t = processor.getLastPosition();

    // A loop wider than the tick range (only a hostile file makes one) plays nothing.
    if (__builtin_sub_overflow (pattern.loopEnd, pattern.loopStart, &loopLength) || loopLength <= 0 || t <= 0)
        return -1;

    const auto resetBeats = processor.getLoopReset();
    const auto resetTicks = getTimebase() * resetBeats;

    // A reset shorter than one tick is no reset, as in playback; so is one beyond any tick.
    if (resetTicks >= 1.0 && resetTicks < 4.0e18)
        t %= static_cast<juce::int64> (resetTicks);

    return pattern.loopStart + t % loopLength;
}

void PatternEditor::paint (juce::Graphics& g)
{
    dropIndicesIfNotesChanged();

    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();

    const auto clip = g.getClipBounds();
    const auto width = getWidth();
    const auto height = getHeight();
    const auto ppb = getPixelsPerBeat();
    const auto ppn = getPixelsPerNote();
    const auto offX = editorState.editorOffsetX;
    const auto offY = editorState.editorOffsetY;
    const auto divisor = getDivisor();

    g.setColour (GRID_BACKGROUND_COLOUR);
    g.fillRect (clip);

    // Every second bar from tick 0 is shaded.
    const auto denominator = processor.getTimeSigDenominator();
    if (denominator >= 1 && denominator <= 32)
    {
        const auto bar = (ppb * 4 / denominator) * processor.getTimeSigNumerator();
        if (bar > 0)
        {
            g.setColour (BAR_STRIPE_COLOUR);
            auto k = juce::jmax (1, (clip.getX() + offX) / bar - 1);
            for (; k * bar - offX < clip.getRight(); ++k)
                if (k % 2 == 1)
                    g.fillRect (k * bar - offX, clip.getY(), bar, clip.getHeight());
        }
    }

    const auto numInputNotes = processor.getNumInputNotes();
    const auto row0 = rowToY (0);
    if (numInputNotes > 0)
    {
        g.setColour (INPUT_NOTES_BAND_COLOUR);
        g.fillRect (clip.getX(), row0 - (numInputNotes - 1) * ppn, clip.getWidth(), numInputNotes * ppn);
    }
    else
    {
        g.setColour (INPUT_ROW_COLOUR);
        g.fillRect (clip.getX(), row0, clip.getWidth(), ppn);
    }

    g.setColour (GRID_LINE_COLOUR);
    for (auto y = ((height / 2 - offY) % ppn) - ppn / 2; y < height; y += ppn)
        g.fillRect (0, y, width, 2);

    {
        auto x = std::fmod (static_cast<float> (-offX), static_cast<float> (ppb));
        const auto step = static_cast<float> (ppb) / static_cast<float> (divisor);
        for (int k = 0; x < static_cast<float> (width); ++k, x += step)
            g.fillRect (juce::roundToInt (x), 0, k % divisor == 0 ? 4 : 2, height);
    }

    if (numInputNotes > 0)
    {
        // One line below row 0 and below every row that is a multiple of the held-note count.
        const auto group = numInputNotes * ppn;
        g.setColour (OCTAVE_LINE_COLOUR);
        for (auto y = ((height / 2 - offY) % group) - ppn / 2 + ppn; y < height; y += group)
            g.fillRect (clip.getX(), y, clip.getWidth(), 1);
    }

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        const auto r = getNoteBounds (note);
        if (r.isEmpty() || ! r.intersects (clip))
            continue;

        const bool inLoop = note.start >= pattern.loopStart && note.end <= pattern.loopEnd;
        const bool playing = isLit (note, shownPlayPosition);
        const bool selected = selectedNotes.count (i) > 0;

        const auto fill = inLoop ? (selected ? (playing ? HIGHLIGHT_COLOUR : NOTE_SELECTED_COLOUR)
                                             : (playing ? ACCENT_LIGHT_COLOUR : NOTE_COLOUR))
                                 : (selected ? NOTE_OUTSIDE_LOOP_SELECTED_COLOUR : NOTE_OUTSIDE_LOOP_COLOUR);

        NoteDrawing::paintNote (g, r, note.data, fill);
    }

    if (cursorVisible)
    {
        g.setColour (CURSOR_LINE_COLOUR);
        g.fillRect (ticksToX (cursorTick) - offX, 0, 1, height);
    }

    const auto xs = ticksToX (pattern.loopStart) - offX;
    const auto xe = ticksToX (pattern.loopEnd) - offX;
    g.setColour (LOOP_SHADE_COLOUR);
    if (xs > 0)
        g.fillRect (0, 0, xs, height);
    if (xe < width)
        g.fillRect (xe, 0, width - xe, height);

    g.setColour (LOOP_MARKER_COLOUR);
    g.fillRect (xs, 0, 4, height);
    g.fillRect (xe, 0, 4, height);

    const juce::Rectangle<int> playLine (lastPlayX - offX, clip.getY(), 1, clip.getHeight());
    if (lastPlayX > 0 && playLine.intersects (clip))
    {
        g.setColour (PLAYBACK_LINE_COLOUR);
        g.fillRect (playLine);
    }

    if (! selectedNotes.empty())
    {
        const auto x1 = ticksToX (selectionStart) - offX;
        const auto x2 = ticksToX (selectionEnd) - offX;
        g.setColour (ACCENT_COLOUR);
        g.fillRect (x1, 0, 2, height);
        g.fillRect (x2, 0, 2, height);
        // A mirrored stretch leaves the end left of the start; the band still lies between them.
        g.setColour (SELECTION_FILL_COLOUR);
        g.fillRect (juce::jmin (x1, x2), 0, std::abs (x2 - x1), height);
    }

    if (selectionBand.getWidth() != 0 && selectionBand.getHeight() != 0 && selectionBand.intersects (clip))
    {
        g.setColour (juce::Colours::red);
        g.drawRect (selectionBand.toFloat(), 3.0f);
    }

    const juce::Rectangle<int> cursorRowArea (clip.getX(), rowToY (cursorRow), clip.getWidth(), ppn);
    if (cursorVisible && cursorRowArea.intersects (clip))
    {
        g.setColour (CURSOR_ROW_COLOUR);
        g.fillRect (cursorRowArea);
    }

    if (notes.empty())
        EmptyGridHint::paint (g, getLocalBounds());
}

bool PatternEditor::isLit (const PatternNote& note, juce::int64 playPosition) const
{
    const auto& pattern = processor.getPattern();
    return playPosition > 0 && note.start >= pattern.loopStart && note.end <= pattern.loopEnd
           && note.start <= playPosition && playPosition < note.end;
}

void PatternEditor::audioUpdate()
{
    dropIndicesIfNotesChanged();

    const auto oldX = lastPlayX;
    const auto oldPosition = shownPlayPosition;
    const auto position = getPlayPosition();
    const auto newX = position >= 0 ? ticksToX (position) : 0;
    const auto offX = editorState.editorOffsetX;
    const auto height = getHeight();

    lastPlayX = newX;
    shownPlayPosition = position;

    const auto numInputNotes = processor.getNumInputNotes();
    if (numInputNotes != lastNumInputNotes)
    {
        repaintArea (getLocalBounds());
        lastNumInputNotes = numInputNotes;
        return;
    }

    // Only what the refresh changes: the play line's old and new strips, and the notes that
    // started or stopped sounding.
    if (newX != oldX)
    {
        repaintArea ({ oldX - offX, 0, 1, height });
        repaintArea ({ newX - offX, 0, 1, height });
    }

    if (position == oldPosition)
        return;

    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());

    for (const auto& note : pattern.getNotes())
        if (isLit (note, oldPosition) != isLit (note, position))
            repaintArea (getNoteBounds (note));
}

//==============================================================================
void PatternEditor::mouseMove (const juce::MouseEvent& e)
{
    const EventScope eventScope (*this);
    updateCursorPosition (e);
    updateHoverTarget (e);
    applyPendingCursor();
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

    // A second button pressed during a drag stays part of the first one's step.
    if (! gestureBefore.has_value())
    {
        gestureBefore = PatternChange::capture (processor);
        gestureName = gestureNameFor (mods);
    }

    if (onlyLeft (mods))
    {
        if (dragAction == DragAction::none)
        {
            if (! mods.isCommandDown())
            {
                repaintSelection();
                clearSelection();
                createNote (e);
                repaintNotes();
            }
            else
            {
                if (! mods.isShiftDown())
                {
                    repaintSelection();
                    clearSelection();
                }

                dragAction = DragAction::selectArea;
                bandOrigin = { e.x, e.y };
                repaintNotes();
                repaintSelection();
            }
        }
        else if (dragAction == DragAction::moveNotes)
        {
            auto& pattern = processor.getPattern();
            const PatternLock lock (pattern.getMutex());
            auto& notes = pattern.getNotes();

            repaintNotes();
            repaintSelection();

            if (selectedNotes.empty() && noteDrags.size() == 1 && isNoteIndex (noteDrags.front().noteIndex))
            {
                const auto& note = notes[noteDrags.front().noteIndex];
                editorState.lastNoteVelocity = note.data.velocity;
                editorState.lastNoteLength = note.end - note.start;
            }

            if (mods.isShiftDown() && ! mods.isCommandDown() && ! mods.isAltDown())
                duplicateDraggedNotes();

            if (mods.isCommandDown() && ! mods.isAltDown() && isNoteIndex (hoverNote))
            {
                repaintSelection();
                const auto& note = notes[hoverNote];

                if (! mods.isShiftDown())
                {
                    selectedNotes = { hoverNote };
                    selectionStart = note.start;
                    selectionEnd = note.end;
                }
                else if (selectedNotes.count (hoverNote) == 0)
                {
                    if (selectedNotes.empty())
                    {
                        selectionStart = note.start;
                        selectionEnd = note.end;
                    }
                    else
                    {
                        selectionStart = juce::jmin (selectionStart, note.start);
                        selectionEnd = juce::jmax (selectionEnd, note.end);
                    }

                    selectedNotes.insert (hoverNote);
                }
                else
                {
                    selectedNotes.erase (hoverNote);
                }

                repaintSelection();
            }
        }
    }
    else if (onlyRight (mods))
    {
        repaintSelection();
        clearSelection();
        deleteNoteAt (e);
    }
    else if (onlyMiddle (mods))
    {
        if (! mods.isShiftDown() && ! mods.isCommandDown() && ! mods.isAltDown())
            view.resetView();
        else if (mods.isAltDown() && ! mods.isShiftDown() && ! mods.isCommandDown() && dragAction == DragAction::moveNotes)
            resetDraggedVelocities();
    }
}

void PatternEditor::mouseDrag (const juce::MouseEvent& e)
{
    const EventScope eventScope (*this);
    updateCursorPosition (e);

    if (onlyLeft (e.mods))
    {
        switch (dragAction)
        {
            case DragAction::resizeLoopStart: dragLoopBound (e, true); break;
            case DragAction::resizeLoopEnd: dragLoopBound (e, false); break;
            case DragAction::moveNotes: dragNotes (e); break;
            case DragAction::resizeNoteStart: dragNoteStarts (e); break;
            case DragAction::resizeNoteEnd: dragNoteEnds (e); break;
            case DragAction::selectArea: dragSelectionBand (e); break;
            case DragAction::stretchSelectionStart:
                stretchSelection (xToTicks (e.x, ! e.mods.isAltDown(), false), selectionEnd);
                break;
            case DragAction::stretchSelectionEnd:
                stretchSelection (selectionStart, xToTicks (e.x, ! e.mods.isAltDown(), false));
                break;
            case DragAction::none: break;
        }
    }
    else if (onlyRight (e.mods))
    {
        deleteNoteAt (e);
    }

    applyPendingCursor();
}

void PatternEditor::mouseUp (const juce::MouseEvent& e)
{
    const EventScope eventScope (*this);
    finishGesture();
    repaintArea (selectionBand);
    selectionBand = {};
    updateCursorPosition (e);
    updateHoverTarget (e);
    repaintNotes();
    applyPendingCursor();
}

void PatternEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const EventScope eventScope (*this);
    const auto& mods = e.mods;

    if (mods.isCommandDown())
    {
        if (mods.isShiftDown())
            view.zoom (0.0f, wheel.deltaY);
        else
            view.zoom (wheel.deltaY, 0.0f);
    }
    else if (mods.isAltDown() || (mods.isShiftDown() && isOverNote()))
    {
        if (! isOverNote())
            return;

        std::vector<juce::uint64> indices;
        for (const auto& record : noteDrags)
            indices.push_back (record.noteIndex);

        const auto direction = NoteEdits::wheelDirection (wheel.deltaX, wheel.deltaY);

        // Every wheel event is a step of its own, as every click of the wheel is one change.
        if (mods.isShiftDown() && mods.isAltDown())
            editNotes (indices, [direction] (NoteData& data) { data.ratchet = NoteEdits::stepRatchet (data.ratchet, direction); }, "Change ratchets");
        else if (mods.isShiftDown())
            editNotes (indices, [direction] (NoteData& data) { data.chance = NoteEdits::stepChance (data.chance, direction); }, "Change chance");
        else
            wheelVelocity (wheel.deltaY);
    }
    else
    {
        if (mods.isShiftDown())
            view.scroll (wheel.deltaY, wheel.deltaX);
        else
            view.scroll (wheel.deltaX, wheel.deltaY);
    }
}

void PatternEditor::wheelVelocity (float deltaY)
{
    const auto before = PatternChange::capture (processor);
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    for (const auto& record : noteDrags)
    {
        if (record.noteIndex >= notes.size())
            continue;

        auto& note = notes[record.noteIndex];
        note.data.velocity = juce::jmin (1.0, juce::jmax (0.0, note.data.velocity + deltaY * 0.1));

        if (noteDrags.size() == 1)
        {
            editorState.lastNoteVelocity = note.data.velocity;
            editorState.lastNoteLength = note.end - note.start;
        }
    }

    // The new shading shows at the next refresh from the audio side.
    processor.requestRebuild();
    recordEdit (before, "Change velocity");
}

bool PatternEditor::keyPressed (const juce::KeyPress& key)
{
    const EventScope eventScope (*this);

    // With nothing to undo or redo the key is still the grid's, not the host's.
    if (isCommandLetter (key, 'Z', false))
    {
        stepHistory (false);
        return true;
    }

    if (isCommandLetter (key, 'Z', true) || isCommandLetter (key, 'Y', false))
    {
        stepHistory (true);
        return true;
    }

    if (isCommandLetter (key, 'A', false))
    {
        selectAll();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        deselectAll();
        return true;
    }

    if (isCommandLetter (key, 'C', false))
    {
        copySelection();
        return true;
    }

    const auto before = PatternChange::capture (processor);
    const auto name = handleEditKey (key);
    if (name.isEmpty())
        return false;

    recordEdit (before, name);
    return true;
}

juce::String PatternEditor::handleEditKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        if (mods.isShiftDown() || mods.isCommandDown() || mods.isAltDown())
            return {};

        deleteSelectedNotes();
        return "Delete notes";
    }

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const auto step = mods.isCommandDown() ? processor.getNumInputNotes() : 1;
        shiftSelectedRows (code == juce::KeyPress::upKey ? step : -step);
        return "Move notes";
    }

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        const auto step = juce::jmax ((juce::int64) 1, getGridStep());
        shiftSelectedTicks (code == juce::KeyPress::rightKey ? step : -step);
        return "Move notes";
    }

    if (isCommandLetter (key, 'X', false))
    {
        copySelection();
        deleteSelectedNotes();
        return "Cut notes";
    }

    if (isCommandLetter (key, 'V', false))
    {
        paste();
        return "Paste notes";
    }

    if (isCommandLetter (key, 'D', false))
    {
        duplicateSelection();
        return "Duplicate notes";
    }

    return {};
}

//==============================================================================
void PatternEditor::updateCursorPosition (const juce::MouseEvent& e)
{
    const auto offX = editorState.editorOffsetX;
    const auto ppn = getPixelsPerNote();

    repaintArea ({ ticksToX (cursorTick) - offX, 0, 1, getHeight() });
    repaintArea ({ 0, rowToY (cursorRow), getWidth(), ppn });

    cursorTick = xToTicks (e.x, true, false);
    cursorRow = yToRow (e.y);

    // Takes effect from the next tick computation on.
    snapEnabled = ! (e.mods.isAltDown() || (e.mods.isShiftDown() && e.mods.isCommandDown()));
    pendingCursor = juce::MouseCursor();

    repaintArea ({ ticksToX (cursorTick) - offX, 0, 1, getHeight() });
    repaintArea ({ 0, rowToY (cursorRow), getWidth(), ppn });
}

void PatternEditor::updateHoverTarget (const juce::MouseEvent& e)
{
    setTooltip ("");

    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();
    const auto offX = editorState.editorOffsetX;

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto r = getNoteBounds (notes[i]);
        if (! (r.getX() <= e.x && e.x < r.getRight() && r.getY() <= e.y && e.y < r.getBottom()))
            continue;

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
        noteDrags.clear();

        if (selectedNotes.count (i) == 0)
        {
            noteDrags.push_back (makeDragRecord (i, e));
            setTooltip (moving ? moveOneTip : sizeOneTip);
        }
        else
        {
            for (const auto index : selectedNotes)
                if (index < notes.size())
                    noteDrags.push_back (makeDragRecord (index, e));

            setTooltip (moving ? moveSelectionTip : sizeSelectionTip);
        }

        return;
    }

    if (! selectedNotes.empty())
    {
        const auto startX = ticksToX (selectionStart) - offX;
        const auto endX = ticksToX (selectionEnd) - offX;
        const bool atStart = std::abs (e.x - startX) <= handleReach;
        const bool atEnd = ! atStart && std::abs (e.x - endX) <= handleReach;

        if (atStart || atEnd)
        {
            dragAction = atStart ? DragAction::stretchSelectionStart : DragAction::stretchSelectionEnd;
            setTooltip (stretchTip);
            pendingCursor = juce::MouseCursor::LeftRightResizeCursor;

            // An empty range gives the notes no place within it; without records the stretch is
            // refused and the notes stay as they are.
            stretchRecords.clear();
            const auto range = static_cast<double> (selectionEnd - selectionStart);
            if (selectionEnd != selectionStart)
            {
                for (const auto index : selectedNotes)
                {
                    if (index >= notes.size())
                        continue;

                    const auto& note = notes[index];
                    stretchRecords.push_back ({ index,
                                                static_cast<double> (note.start - selectionStart) / range,
                                                static_cast<double> (note.end - selectionStart) / range });
                }
            }

            return;
        }
    }

    if (std::abs (e.x - (ticksToX (pattern.loopStart) - offX)) <= handleReach)
        dragAction = DragAction::resizeLoopStart;
    else if (std::abs (e.x - (ticksToX (pattern.loopEnd) - offX)) <= handleReach)
        dragAction = DragAction::resizeLoopEnd;
    else
    {
        dragAction = DragAction::none;
        return;
    }

    setTooltip (loopTip);
    pendingCursor = juce::MouseCursor::LeftRightResizeCursor;
}

void PatternEditor::applyPendingCursor()
{
    if (pendingCursor != getMouseCursor())
        setMouseCursor (pendingCursor);
}

NoteDragRecord PatternEditor::makeDragRecord (juce::uint64 noteIndex, const juce::MouseEvent& e) const
{
    const auto& note = processor.getPattern().getNotes()[noteIndex];
    const auto tick = xToTicks (e.x, true, false);
    const auto row = yToRow (e.y);
    return { noteIndex, note.end - tick, note.start - tick, note.data.noteNumber - row };
}

void PatternEditor::clearSelection()
{
    selectedNotes.clear();
}

//==============================================================================
void PatternEditor::createNote (const juce::MouseEvent& e)
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    // A new note starts on the grid line at or left of the mouse.
    const auto start = xToTicks (e.x, true, true);

    if (e.mods.isShiftDown())
        editorState.lastNoteLength = getGridStep();

    // A restored editor state may hold no length yet; a note is never drawn without one.
    if (editorState.lastNoteLength <= 0)
        editorState.lastNoteLength = juce::jmax ((juce::int64) 1, getGridStep());

    PatternNote note;
    note.data.noteNumber = yToRow (e.y);
    note.data.velocity = editorState.lastNoteVelocity;
    note.data.pan = 0.0;
    note.start = start;
    note.end = start + editorState.lastNoteLength;
    notes.push_back (note);

    processor.requestRebuild();
    repaintNotes();
    updateCursorPosition (e);

    const auto index = static_cast<juce::uint64> (notes.size() - 1);
    hoverNote = index;
    noteDrags.clear();

    if (e.mods.isShiftDown())
    {
        dragAction = DragAction::resizeNoteEnd;
        noteDrags.push_back ({ index, 0, 0, 0 });
    }
    else
    {
        dragAction = DragAction::moveNotes;
        noteDrags.push_back (makeDragRecord (index, e));
    }
}

void PatternEditor::deleteNoteAt (const juce::MouseEvent& e)
{
    {
        auto& pattern = processor.getPattern();
        const PatternLock lock (pattern.getMutex());
        auto& notes = pattern.getNotes();

        for (auto it = notes.begin(); it != notes.end(); ++it)
        {
            if (getNoteBounds (*it).contains (e.x, e.y))
            {
                notes.erase (it);
                inspectedNote.reset();
                break;
            }
        }

        dragAction = DragAction::none;
        processor.requestRebuild();
        repaintNotes();
        repaintSelection();
    }

    updateCursorPosition (e);
    applyPendingCursor();
}

void PatternEditor::duplicateDraggedNotes()
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    // The records keep naming the originals, so the drag moves them and the copies stay.
    for (const auto& record : noteDrags)
    {
        if (record.noteIndex >= notes.size())
            continue;

        const auto copy = notes[record.noteIndex];
        notes.push_back (copy);
    }

    processor.requestRebuild();
    repaintNotes();
}

void PatternEditor::resetDraggedVelocities()
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    for (const auto& record : noteDrags)
        if (record.noteIndex < notes.size())
            notes[record.noteIndex].data.velocity = 0.8;

    if (! noteDrags.empty())
        editorState.lastNoteVelocity = 0.8;

    if (noteDrags.size() == 1 && noteDrags.front().noteIndex < notes.size())
    {
        const auto& note = notes[noteDrags.front().noteIndex];
        editorState.lastNoteLength = note.end - note.start;
    }

    processor.requestRebuild();
    repaintNotes();
}

void PatternEditor::dragNotes (const juce::MouseEvent& e)
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    repaintNotes();
    repaintSelection();

    const auto tick = xToTicks (e.x, true, false);
    const auto row = yToRow (e.y);

    for (const auto& record : noteDrags)
    {
        if (record.noteIndex >= notes.size())
            continue;

        auto& note = notes[record.noteIndex];

        if (! e.mods.isCommandDown())
        {
            // The length never changes and the start never goes below 0.
            const auto length = note.end - note.start;
            const auto newEnd = juce::jmax (tick + record.endOffset, length);
            note.end = newEnd;
            note.start = newEnd - length;
        }

        if (! e.mods.isShiftDown())
            note.data.noteNumber = row + record.rowOffset;
    }

    updateSelectionRange();
    processor.requestRebuild();
    repaintNotes();
    repaintSelection();
    pendingCursor = juce::MouseCursor::DraggingHandCursor;
}

template <typename MoveEdge>
void PatternEditor::resizeDraggedNotes (const juce::MouseEvent& e, juce::MouseCursor::StandardCursorType cursor, MoveEdge&& moveEdge)
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    repaintNotes();
    repaintSelection();

    const auto minimumLength = snapEnabled ? juce::jmax ((juce::int64) 1, getGridStep()) : (juce::int64) 1;
    const auto tick = xToTicks (e.x, true, false);

    for (const auto& record : noteDrags)
    {
        if (record.noteIndex >= notes.size())
            continue;

        auto& note = notes[record.noteIndex];
        moveEdge (note, tick, record, minimumLength);
        editorState.lastNoteLength = note.end - note.start;
    }

    updateSelectionRange();
    processor.requestRebuild();
    repaintNotes();
    repaintSelection();
    pendingCursor = cursor;
}

void PatternEditor::dragNoteEnds (const juce::MouseEvent& e)
{
    resizeDraggedNotes (e, juce::MouseCursor::RightEdgeResizeCursor,
                        [] (PatternNote& note, juce::int64 tick, const NoteDragRecord& record, juce::int64 minimumLength)
                        { note.end = juce::jmax (tick + record.endOffset, note.start + minimumLength); });
}

void PatternEditor::dragNoteStarts (const juce::MouseEvent& e)
{
    resizeDraggedNotes (e, juce::MouseCursor::LeftEdgeResizeCursor,
                        [] (PatternNote& note, juce::int64 tick, const NoteDragRecord& record, juce::int64 minimumLength)
                        { note.start = juce::jmax ((juce::int64) 0, juce::jmin (note.end - minimumLength, tick + record.startOffset)); });
}

void PatternEditor::dragLoopBound (const juce::MouseEvent& e, bool start)
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    const auto tick = xToTicks (e.x, true, false);

    if (start)
        pattern.loopStart = juce::jmin (tick, pattern.loopEnd);
    else
        pattern.loopEnd = juce::jmax (pattern.loopStart, tick);

    processor.requestRebuild();
    view.repaint();
    pendingCursor = juce::MouseCursor::LeftRightResizeCursor;
}

void PatternEditor::dragSelectionBand (const juce::MouseEvent& e)
{
    repaintArea (selectionBand);
    repaintSelection();

    selectionBand = juce::Rectangle<int>::leftTopRightBottom (juce::jmin (bandOrigin.x, e.x),
                                                              juce::jmin (bandOrigin.y, e.y),
                                                              juce::jmax (bandOrigin.x, e.x),
                                                              juce::jmax (bandOrigin.y, e.y));
    repaintArea (selectionBand);

    if (! e.mods.isShiftDown())
        clearSelection();

    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto r = getNoteBounds (notes[i]);
        if (! r.isEmpty() && ! selectionBand.isEmpty() && r.intersects (selectionBand))
            selectedNotes.insert (i);
    }

    if (! selectedNotes.empty())
    {
        const bool snap = ! e.mods.isAltDown();
        auto first = xToTicks (selectionBand.getX(), snap, false);
        auto last = xToTicks (selectionBand.getRight(), snap, false);

        for (const auto index : selectedNotes)
        {
            if (index >= notes.size())
                continue;

            first = juce::jmin (first, notes[index].start);
            last = juce::jmax (last, notes[index].end);
        }

        selectionStart = first;
        selectionEnd = last;
    }

    repaintSelection();
}

void PatternEditor::stretchSelection (juce::int64 newStart, juce::int64 newEnd)
{
    // No records: the range was empty when the handle was hovered, and there is nothing to scale.
    if (stretchRecords.empty())
        return;

    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    repaintSelection();

    // Not clamped: a handle dragged past the other one mirrors the notes.
    const auto span = static_cast<double> (newEnd - newStart);
    for (const auto& record : stretchRecords)
    {
        if (record.noteIndex >= notes.size())
            continue;

        auto& note = notes[record.noteIndex];
        note.start = newStart + static_cast<juce::int64> (std::round (record.startRatio * span));
        note.end = newStart + static_cast<juce::int64> (std::round (record.endRatio * span));
    }

    selectionStart = newStart;
    selectionEnd = newEnd;
    repaintSelection();
    processor.requestRebuild();
}

void PatternEditor::updateSelectionRange()
{
    const auto& notes = processor.getPattern().getNotes();
    bool any = false;
    juce::int64 first = 0;
    juce::int64 last = 0;

    for (const auto index : selectedNotes)
    {
        if (index >= notes.size())
            continue;

        const auto& note = notes[index];
        first = any ? juce::jmin (first, note.start) : note.start;
        last = any ? juce::jmax (last, note.end) : note.end;
        any = true;
    }

    if (any)
    {
        selectionStart = first;
        selectionEnd = last;
    }
}

void PatternEditor::selectAll()
{
    repaintSelection();

    const auto count = processor.getPattern().getNotes().size();
    for (size_t i = 0; i < count; ++i)
        selectedNotes.insert (i);

    updateSelectionRange();
    repaintSelection();
}

void PatternEditor::deselectAll()
{
    repaintSelection();
    clearSelection();
}

void PatternEditor::deleteSelectedNotes()
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    repaintSelection();

    // Largest index first: the last note moves into each freed place, so the list keeps no gap.
    for (auto it = selectedNotes.rbegin(); it != selectedNotes.rend(); ++it)
    {
        if (*it >= notes.size())
            continue;

        notes[*it] = notes.back();
        notes.pop_back();
    }

    clearSelection();
    inspectedNote.reset();
    dragAction = DragAction::none;
    processor.requestRebuild();
}

void PatternEditor::shiftSelectedRows (int delta)
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    repaintSelection();

    for (const auto index : selectedNotes)
        if (index < notes.size())
            notes[index].data.noteNumber += delta;

    processor.requestRebuild();
    repaintSelection();
}

void PatternEditor::shiftSelectedTicks (juce::int64 delta)
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    std::vector<PatternNote> moved;
    for (const auto index : selectedNotes)
        if (index < notes.size())
            moved.push_back (notes[index]);

    if (moved.empty())
        return;

    // The selection moves as one: at tick 0 a move left stops for all of its notes.
    const auto shifted = NoteClipboard::shifted (moved, delta);
    const auto applied = shifted.front().start - moved.front().start;

    repaintSelection();
    for (const auto index : selectedNotes)
    {
        if (index >= notes.size())
            continue;

        notes[index].start += applied;
        notes[index].end += applied;
    }

    updateSelectionRange();
    processor.requestRebuild();
    repaintSelection();
}

void PatternEditor::copySelection()
{
    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    const auto& notes = pattern.getNotes();

    std::vector<PatternNote> copied;
    for (const auto index : selectedNotes)
        if (index < notes.size())
            copied.push_back (notes[index]);

    // An empty selection leaves the clipboard as it was, as in any editor.
    if (! copied.empty())
        NoteClipboard::copy (std::move (copied), getTimebase());
}

void PatternEditor::paste()
{
    if (NoteClipboard::isEmpty())
        return;

    const auto tb = getTimebase();
    juce::int64 target = 0;

    if (cursorVisible)
        target = cursorTick;
    else if (! selectedNotes.empty())
        target = selectionEnd;
    else
        target = NoteClipboard::getEnd (tb);

    addAndSelect (NoteClipboard::placedAt (target, tb));
}

void PatternEditor::duplicateSelection()
{
    std::vector<PatternNote> copies;
    {
        auto& pattern = processor.getPattern();
        const PatternLock lock (pattern.getMutex());
        const auto& notes = pattern.getNotes();

        for (const auto index : selectedNotes)
            if (index < notes.size())
                copies.push_back (notes[index]);
    }

    if (copies.empty())
        return;

    // Right after the selection's range; a range of no length still moves the copies one step.
    auto span = selectionEnd - selectionStart;
    if (span <= 0)
        span = juce::jmax ((juce::int64) 1, getGridStep());

    addAndSelect (NoteClipboard::shifted (std::move (copies), span));
}

void PatternEditor::addAndSelect (const std::vector<PatternNote>& added)
{
    if (added.empty())
        return;

    auto& pattern = processor.getPattern();
    const PatternLock lock (pattern.getMutex());
    auto& notes = pattern.getNotes();

    repaintSelection();
    selectedNotes.clear();

    for (const auto& note : added)
    {
        selectedNotes.insert (notes.size());
        notes.push_back (note);
    }

    noteDrags.clear();
    dragAction = DragAction::none;
    updateSelectionRange();
    processor.requestRebuild();
    repaintNotes();
    repaintSelection();
}
