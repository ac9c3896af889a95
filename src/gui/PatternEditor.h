#pragma once

#include "AudioUpdatable.h"
#include "DragAction.h"
#include "engine/EditorState.h"
#include "engine/PatternChange.h"
#include "engine/PatternNote.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class Kestrova;
class PatternEditorView;

// The note grid of the pattern tab: time in ticks across, note rows (indices into the held
// notes) upwards from the middle. It edits the processor's pattern in place and keeps no copy.
class PatternEditor : public juce::Component,
                      public juce::SettableTooltipClient,
                      public AudioUpdatable
{
public:
    PatternEditor (Kestrova& processor, EditorState& editorState, PatternEditorView& view);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    void audioUpdate() override;

    // The notes the note inspector shows and edits: the selection, or else the note last hovered.
    // That note stays while the mouse crosses empty space to the toolbar, so the inspector can
    // edit it; it goes when it is erased or the notes change from outside.
    std::vector<juce::uint64> getInspectedNotes() const;

    // Changes the notes' data in place as the grid's own edit, one step of the history: the
    // pattern is rebuilt and the indices the grid holds stay valid.
    void editNotes (const std::vector<juce::uint64>& indices, const std::function<void (NoteData&)>& edit,
                    const juce::String& undoName = "Change notes");

    // One step back or forward in the instance's history; the grid's indices are clamped to the
    // notes the step leaves. Returns false when there was nothing to do.
    bool undo();
    bool redo();

    // Called after every event of the grid and whenever it drops its indices.
    std::function<void()> onInspectedNotesChanged;

    // Called when the pattern was replaced as a whole (a preset load): every index the grid
    // holds is dropped.
    void patternReplaced();

    //==============================================================================
    int ticksToX (juce::int64 ticks) const;
    juce::int64 xToTicks (int x, bool snap, bool useFloor) const;
    int rowToY (int row) const;
    int yToRow (int y) const;
    juce::Rectangle<int> getNoteBounds (const PatternNote& note) const;
    void repaintNotes();
    void repaintSelection();

    //==============================================================================
    Kestrova& processor;
    EditorState& editorState;
    PatternEditorView& view;

    juce::int64 cursorTick = 0;
    int cursorRow = 0;
    bool cursorVisible = false;
    bool snapEnabled = true;
    juce::Rectangle<int> selectionBand;
    std::set<juce::uint64> selectedNotes;
    juce::int64 selectionStart = 0;
    juce::int64 selectionEnd = 0;
    DragAction dragAction = DragAction::none;
    std::vector<NoteDragRecord> noteDrags;
    std::vector<StretchRecord> stretchRecords;
    juce::uint64 hoverNote = 0;
    std::optional<juce::uint64> inspectedNote;
    juce::Point<int> bandOrigin;
    int lastPlayX = 0;
    juce::int64 shownPlayPosition = -1; // as of the last refresh; paint lights the notes by it
    int lastNumInputNotes = 0;
    juce::MouseCursor pendingCursor;

protected:
    // Every repaint of the grid goes through here, so that a measurement can see the areas.
    virtual void repaintArea (juce::Rectangle<int> area);

private:
    void updateCursorPosition (const juce::MouseEvent& e);
    void updateHoverTarget (const juce::MouseEvent& e);
    bool isOverNote() const noexcept { return (static_cast<juce::uint8> (dragAction) & 0xf0) == 0x20; }
    void wheelVelocity (float deltaY);
    void inspectedNotesMayHaveChanged();
    void applyPendingCursor();
    NoteDragRecord makeDragRecord (juce::uint64 noteIndex, const juce::MouseEvent& e) const;
    void createNote (const juce::MouseEvent& e);
    void deleteNoteAt (const juce::MouseEvent& e);
    void duplicateDraggedNotes();
    void resetDraggedVelocities();
    void dragNotes (const juce::MouseEvent& e);
    void dragNoteStarts (const juce::MouseEvent& e);
    void dragNoteEnds (const juce::MouseEvent& e);

    // The shared part of both resize drags: moves one edge of every dragged note.
    template <typename MoveEdge>
    void resizeDraggedNotes (const juce::MouseEvent& e, juce::MouseCursor::StandardCursorType cursor, MoveEdge&& moveEdge);
    void dragSelectionBand (const juce::MouseEvent& e);
    void stretchSelection (juce::int64 newStart, juce::int64 newEnd);
    void updateSelectionRange();
    void selectAll();
    void deselectAll();
    void deleteSelectedNotes();
    void shiftSelectedRows (int delta);
    void shiftSelectedTicks (juce::int64 delta);
    void copySelection();
    void paste();
    void duplicateSelection();
    void addAndSelect (const std::vector<PatternNote>& added);
    // Does what an editing key asks and returns the step's name; empty for a key it does not use.
    juce::String handleEditKey (const juce::KeyPress& key);

    // A whole mouse gesture is one step of the history: the state at the first press, recorded
    // under the gesture's name when the last button comes up.
    juce::String gestureNameFor (const juce::ModifierKeys& mods) const;
    void finishGesture();
    // Records an edit that is not part of a gesture; within one, the gesture's step takes it up.
    void recordEdit (const PatternChange::State& before, const juce::String& name);
    bool stepHistory (bool forward);
    void historyStepped();
    bool isLit (const PatternNote& note, juce::int64 playPosition) const;

    void dragLoopBound (const juce::MouseEvent& e, bool start);
    void clearSelection();
    bool isNoteIndex (juce::uint64 index) const;
    juce::int64 getPlayPosition() const;

    // Values that come from restored state or preset files are not checked on the way in; the
    // grid never divides by them or loops on them unless they are at least 1.
    int getTimebase() const;
    int getDivisor() const noexcept { return juce::jmax (1, editorState.divisor); }
    int getPixelsPerBeat() const noexcept { return juce::jmax (1, editorState.pixelsPerBeat); }
    int getPixelsPerNote() const noexcept { return juce::jmax (1, editorState.pixelsPerNote); }
    juce::int64 getGridStep() const { return getTimebase() / getDivisor(); }

    // Outside changes of the notes (preset load, state restore by the host) are recognised by a
    // fingerprint of the notes taken after each of the grid's own events. Indices kept across such
    // a change could name another note or none, so the selection and the gesture are dropped.
    juce::uint64 fingerprintNotes() const;
    void dropIndicesIfNotesChanged();
    void rememberNotes();
    void dropIndices();

    // Brackets every event of the grid: notes changed from outside since the last event drop the
    // indices first, and the notes as the event leaves them become the known state.
    struct EventScope
    {
        explicit EventScope (PatternEditor& g) : grid (g) { grid.dropIndicesIfNotesChanged(); }
        ~EventScope()
        {
            grid.rememberNotes();
            grid.inspectedNotesMayHaveChanged();
        }
        PatternEditor& grid;
    };

    juce::uint64 knownNotes = 0;
    bool showsHint = false;
    std::optional<PatternChange::State> gestureBefore;
    juce::String gestureName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternEditor)
};
