#pragma once

#include "AudioUpdatable.h"
#include "BeatBar.h"
#include "NoteInspector.h"
#include "PatternEditor.h"
#include "engine/EditorState.h"
#include "settings/PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Kestrova;

// The pattern tab: toolbar, beat bar and note grid.
class PatternEditorView : public juce::Component,
                          public AudioUpdatable
{
public:
    // The factory presets are read from systemPresetsFolder; tests give a folder of their own.
    PatternEditorView (Kestrova& processor, EditorState& editorState,
                       const juce::File& systemPresetsFolder = juce::File (PresetLibrary::defaultSystemFolder));

    void visibilityChanged() override;
    void resized() override;

    void audioUpdate() override;

    void resetView();
    void scroll (float dx, float dy);
    void zoom (float dx, float dy);

    // What the file dialogs' callbacks do with the chosen file; an empty file is a cancelled
    // dialog and changes nothing.
    void loadPresetFrom (const juce::File& file);
    void savePresetTo (const juce::File& file);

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

private:
    void layout();
    void repaintGridAndBar();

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
    NoteInspector noteInspector { patternEditor };
    juce::TextButton newVariationButton;

    // The host's parameters drive these controls and hear every drag as one gesture. Declared
    // after the controls, so they let go of them first.
    std::unique_ptr<juce::SliderParameterAttachment> swingAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> swingGridAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> gateAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternEditorView)
};
