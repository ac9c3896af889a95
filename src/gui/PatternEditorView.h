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

    // The loop passes an export plays.
    int getExportPasses() const;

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
    juce::ComboBox& getPassesBox() noexcept { return passesBox; }
    juce::Slider& getLoopResetSlider() noexcept { return loopResetSlider; }
    SlotButtons& getSlotButtons() noexcept { return slotButtons; }
    juce::TextButton& getRecordButton() noexcept { return recordButton; }
    juce::ToggleButton& getQuantiseButton() noexcept { return quantiseButton; }
    juce::ToggleButton& getOverdubButton() noexcept { return overdubButton; }
    juce::String getRecordStatusText() const { return recordStatusLabel.getText(); }

private:
    void layout();
    void repaintGridAndBar();

    // The history moved: the buttons, the reset control and the edited mark follow. The slots
    // changed: the grid follows the edited one.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void editedSlotMayHaveChanged();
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
    juce::Label passesLabel;
    juce::ComboBox passesBox;
    juce::FileChooser midiChooser;
    juce::Label slotLabel;
    SlotButtons slotButtons { processor };
    juce::TextButton recordButton;
    juce::ToggleButton quantiseButton;
    juce::ToggleButton overdubButton;
    juce::Label recordStatusLabel;
    int shownSlot = 0;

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
