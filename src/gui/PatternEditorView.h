#pragma once

#include "AudioUpdatable.h"
#include "BeatBar.h"
#include "GridHost.h"
#include "MidiDragHandle.h"
#include "NoteInspector.h"
#include "PatternEditor.h"
#include "PresetBrowser.h"
#include "RowNames.h"
#include "SlotButtons.h"
#include "engine/EditorState.h"
#include "engine/PatternChange.h"
#include "settings/PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

class Kestrova;

// The pattern tab: toolbar, beat bar, row names and note grid. A MIDI file dropped on it
// becomes the pattern.
class PatternEditorView : public juce::Component,
                          public juce::FileDragAndDropTarget,
                          public AudioUpdatable,
                          public GridHost,
                          private juce::ChangeListener
{
public:
    // The factory presets are read from systemPresetsFolder; tests give a folder of their own.
    PatternEditorView (Kestrova& processor, EditorState& editorState,
        const juce::File& systemPresetsFolder = juce::File (PresetLibrary::defaultSystemFolder));
    ~PatternEditorView() override;

    void visibilityChanged() override;
    void resized() override;

    void audioUpdate() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The grid's and the beat bar's view: scrolled and zoomed by the wheel, reset by the middle
    // button. A turn of the wheel moves a whole number of pixels; smaller ones move nothing.
    void resetView() override;
    void scroll (float dx, float dy) override;
    void zoom (float dx, float dy) override;
    void loopChanged() override;

    // Fits the loop's width and the rows that matter (the pattern's and the held ones) to the
    // grid, within readable zooms. The view fits itself when a pattern is loaded, imported or
    // first shown in a slot and when a loop edit ends; a restored view keeps its zoom.
    void fitView() override;
    void loopEdited() override;

    // The loop's length in beats as the box above the row names shows it, and what typing into
    // it does: a length of more than 0 beats moves the loop end (one step); anything else is
    // refused and the box shows the length again.
    juce::String getLoopLengthText() const;
    bool setLoopLengthFromText (const juce::String& text);

    // What the file dialogs' callbacks do with the chosen file; an empty file is a cancelled
    // dialog and changes nothing.
    void loadPresetFrom (const juce::File& file);
    void savePresetTo (const juce::File& file);

    // The same for the MIDI dialogs: the pattern from a MIDI file (one undo step), or the
    // pattern played for the chosen passes into one. A failure says why in the status line.
    void importMidiFrom (const juce::File& file);
    void exportMidiTo (const juce::File& file);

    // The file the drag handle offers: the export, written to a temporary folder.
    juce::File writeMidiForDrag();

    // The loop passes an export plays; chosen in the export button's menu.
    int getExportPasses() const noexcept { return exportPasses; }
    void setExportPasses (int passes);

    // The export button's menu: write a file, or choose the passes.
    static constexpr int exportFileItemId = 1;
    static constexpr const char* exportFileItemText = "Save as MIDI file...";
    juce::PopupMenu createExportMenu() const;
    void exportMenuItemChosen (int itemId);

    // Every control of the tab, for layout checks: none of them may overlap another or cut its text.
    std::vector<juce::Component*> getToolbarControls();

    void undo();
    void redo();

    // What "Load pattern..." shows: the user's presets, the factory presets, then "Browse...".
    // The menu's item ids stay valid for loadMenuItemChosen until the next menu is made.
    juce::PopupMenu createLoadMenu();
    void loadMenuItemChosen (int itemId);

    static constexpr int browseItemId = 1;
    static constexpr const char* browseItemText = "Browse...";

    const PresetLibrary& getPresetLibrary() const noexcept { return presetLibrary; }

    // The short message about the last preset that could not be read or written; empty otherwise.
    juce::String getStatusText() const { return statusLabel.getText(); }

    PatternEditor& getPatternEditor() noexcept { return patternEditor; }
    NoteInspector& getNoteInspector() noexcept { return noteInspector; }
    juce::TextButton& getNewVariationButton() noexcept { return newVariationButton; }
    BeatBar& getBeatBar() noexcept { return beatBar; }
    juce::TextButton& getUndoButton() noexcept { return undoButton; }
    juce::TextButton& getRedoButton() noexcept { return redoButton; }
    PresetBrowser& getPresetBrowser() noexcept { return presetBrowser; }
    RowNames& getRowNames() noexcept { return rowNames; }
    juce::TextButton& getImportMidiButton() noexcept { return importMidiButton; }
    juce::TextButton& getExportMidiButton() noexcept { return exportMidiButton; }
    MidiDragHandle& getMidiDragHandle() noexcept { return midiDragHandle; }
    juce::TextButton& getFitButton() noexcept { return fitButton; }
    juce::Label& getLoopLengthBox() noexcept { return loopLengthBox; }
    juce::Slider& getLoopResetSlider() noexcept { return loopResetSlider; }
    SlotButtons& getSlotButtons() noexcept { return slotButtons; }
    juce::TextButton& getRecordButton() noexcept { return recordButton; }
    juce::ToggleButton& getQuantiseButton() noexcept { return quantiseButton; }
    juce::ToggleButton& getOverdubButton() noexcept { return overdubButton; }
    juce::String getRecordStatusText() const { return recordStatusLabel.getText(); }
    juce::Label& getRecordStatusLabel() noexcept { return recordStatusLabel; }

private:
    void layout();
    int layOutToolbar (juce::Rectangle<int>& area);
    void layOutPlayStrip (juce::Rectangle<int> strip);
    void layOutInspector();
    int getPlayStripWidth() const;
    void repaintGridAndBar();
    void fitIfPending();
    void followGridSize();
    void updateLoopLengthBox();
    void updateInspectorVisibility();

    // The history moved: the buttons, the reset control and the edited mark follow. The slots
    // changed: the grid follows the edited one.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void editedSlotMayHaveChanged (bool fitNewSlot);
    void updateUndoButtons();
    void historyChanged();
    void loopResetChanged();
    void updateRecordControls();

    void browseForPreset();

    Kestrova& processor;
    EditorState& editorState;
    const PresetLibrary presetLibrary;

    // The presets of the menu last shown, in the order of its item ids.
    std::vector<PresetLibrary::Preset> menuPresets;

    juce::FileChooser fileChooser;
    juce::TextButton saveButton;
    juce::TextButton loadButton;
    juce::Slider snapSlider;
    juce::Label snapLabel;
    juce::Slider loopResetSlider;
    juce::Label loopResetLabel;
    PatternEditor patternEditor;
    BeatBar beatBar;
    juce::Label statusLabel;
    juce::Label swingLabel;
    juce::Slider swingSlider;
    juce::Label swingGridLabel;
    juce::ComboBox swingGridBox;
    juce::Label gateLabel;
    juce::Slider gateSlider;
    juce::Label rateLabel;
    juce::ComboBox rateBox;
    juce::Label retriggerLabel;
    juce::ComboBox retriggerBox;
    juce::Label latchLabel;
    juce::ComboBox latchBox;
    NoteInspector noteInspector { [this]
        { return patternEditor.getInspectedNoteData(); },
        [this] (const std::function<void (NoteData&)>& edit)
        { patternEditor.editNotes (patternEditor.getInspectedNotes(), edit); } };
    juce::TextButton newVariationButton;
    juce::TextButton undoButton;
    juce::TextButton redoButton;
    PresetBrowser presetBrowser { processor, presetLibrary };
    RowNames rowNames { processor, patternEditor.getGeometry() };
    juce::TextButton importMidiButton;
    juce::TextButton exportMidiButton;
    MidiDragHandle midiDragHandle;
    int exportPasses = 4;
    juce::TextButton fitButton;
    juce::Label loopLengthBox;
    juce::FileChooser midiChooser;
    juce::Label slotLabel;
    SlotButtons slotButtons { processor };
    juce::TextButton recordButton;
    juce::ToggleButton quantiseButton;
    juce::ToggleButton overdubButton;
    juce::Label recordStatusLabel;
    int shownSlot = 0;
    std::array<bool, 8> slotsShown {}; // the slots this view has fitted once
    juce::Rectangle<int> lastGridBounds; // the cells grow and shrink with the grid

    // The reset before a drag of its control, so that the drag is one step of the history; and
    // the stored reset the control is about to round, which is no edit of the user's.
    std::optional<PatternChange::State> resetDragStart;
    bool adoptingStoredReset = false;

    // The host's parameters drive these controls and hear every drag as one gesture. Declared
    // after the controls, so they let go of them first.
    std::unique_ptr<juce::SliderParameterAttachment> swingAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> swingGridAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> gateAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> rateAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> retriggerAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> latchAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> recordAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternEditorView)
};
