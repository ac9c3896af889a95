#pragma once

#include "AudioUpdatable.h"
#include "EraseTool.h"
#include "GridContext.h"
#include "GridHost.h"
#include "GridKeyHandler.h"
#include "GridPainter.h"
#include "GridState.h"
#include "LoopBoundTool.h"
#include "NoteDragTool.h"
#include "NoteDrawTool.h"
#include "NoteResizeTool.h"
#include "RowLoopTool.h"
#include "SelectionTool.h"
#include "StretchTool.h"
#include "WheelEdits.h"
#include "engine/EditorState.h"
#include "engine/PatternNote.h"
#include "engine/RowNotes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class Kestrova;

// The note grid of the pattern tab: time in ticks across, note rows (indices into the held
// notes) upwards from the middle. It edits the processor's pattern in place and keeps no copy.
// It paints and routes: each mouse gesture goes to the tool the hover chose, the keys to the key
// handler. Its state is public, as its tools and tests read it.
class PatternEditor : public juce::Component,
                      public juce::SettableTooltipClient,
                      public AudioUpdatable,
                      public GridState
{
public:
    PatternEditor (Kestrova& processor, EditorState& editorState, GridHost& host);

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
    std::vector<NoteData> getInspectedNoteData() const;

    // Changes the notes' data in place as the grid's own edit, one step of the history: the
    // pattern is rebuilt and the indices the grid holds stay valid.
    void editNotes (const std::vector<juce::uint64>& indices, const std::function<void (NoteData&)>& edit,
        const juce::String& undoName = changeNotesStepName);

    static inline const juce::String changeNotesStepName { "Change notes" };

    // A drag of the inspector's bars: every value it passes is part of one step of the history.
    void beginNotesDrag();
    void endNotesDrag();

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
    const GridGeometry& getGeometry() const noexcept { return context.geometry; }
    int ticksToX (juce::int64 ticks) const { return context.geometry.ticksToX (ticks); }
    juce::int64 xToTicks (int x, bool snap, bool useFloor) const { return context.geometry.xToTicks (x, snap, useFloor); }
    int rowToY (int row) const { return context.geometry.rowToY (row); }
    int yToRow (int y) const { return context.geometry.yToRow (y); }
    juce::Rectangle<int> getNoteBounds (const PatternNote& note) const { return context.geometry.getNoteBounds (note); }
    void repaintNotes() { context.repaintNotes(); }
    void repaintSelection() { context.repaintSelection(); }

    //==============================================================================
    Kestrova& processor;
    EditorState& editorState;

protected:
    // Every repaint of the grid goes through here, so that a measurement can see the areas.
    virtual void repaintArea (juce::Rectangle<int> area);

private:
    GridTool* toolFor (DragAction action) noexcept;
    void updateHoverTarget (const juce::MouseEvent& e);
    void inspectedNotesMayHaveChanged();
    bool stepHistory (bool forward);
    void historyStepped();
    juce::int64 getPlayTicks() const;

    // Outside changes of the notes (preset load, state restore by the host, another slot to edit)
    // are recognised by a fingerprint of the notes taken after each of the grid's own events.
    // Indices kept across such a change could name another note or none, so the selection and
    // the gesture are dropped.
    juce::uint64 fingerprintNotes() const;
    void dropIndicesIfNotesChanged();
    void rememberNotes();
    void dropIndices();

    // Brackets every event of the grid: notes changed from outside since the last event drop the
    // indices first, and the notes as the event leaves them become the known state.
    struct EventScope
    {
        explicit EventScope (PatternEditor& g)
            : grid (g)
        {
            grid.dropIndicesIfNotesChanged();
        }
        ~EventScope()
        {
            grid.rememberNotes();
            grid.inspectedNotesMayHaveChanged();
        }
        PatternEditor& grid;
    };

    GridContext context;
    GridPainter painter { context };
    NoteDrawTool noteDrawTool { context };
    NoteDragTool noteDragTool { context };
    NoteResizeTool noteResizeTool { context };
    SelectionTool selectionTool { context };
    StretchTool stretchTool { context };
    LoopBoundTool loopBoundTool { context };
    RowLoopTool rowLoopTool { context };
    EraseTool eraseTool { context };
    WheelEdits wheelEdits { context };
    GridKeyHandler keyHandler { context, [this] (bool forward)
        { return stepHistory (forward); } };

    juce::uint64 knownNotes = 0;
    bool showsHint = false;
    juce::String shownNotice; // the slot notice as last painted
    RowNotes::Rule shownRule; // the rows' notes as last painted
    std::optional<std::pair<juce::int64, juce::int64>> loopBeforeDrag; // while a loop line is dragged

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternEditor)
};
