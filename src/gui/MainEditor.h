#pragma once

#include "AboutBox.h"
#include "BehaviourSettingsEditor.h"
#include "PatternEditorView.h"
#include "SettingsEditor.h"
#include "engine/EditorState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class Kestrova;

// The plug-in window: the four tabs, the update banner and the corner resizer.
class MainEditor : public juce::AudioProcessorEditor
{
public:
    // The smallest size the editor takes, by its corner or the host's window: the pattern tab's
    // controls and grid all fit from here up.
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 480;
    static constexpr int maximumSize = 16384;

    MainEditor (Kestrova& processor, EditorState& editorState);
    ~MainEditor() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Message thread, after the audio thread signalled that the shown playback state changed.
    void handleAsyncUpdate();

    // Checks for a newer release if the user enabled it and one is due; blocks while downloading.
    void runUpdateCheck();

    // Shows the banner for the release the processor knows about, or hides it.
    void updateBanner();

    juce::TabbedComponent& getTabs() noexcept { return tabs; }
    PatternEditorView& getPatternEditorView() noexcept { return patternEditorView; }
    juce::HyperlinkButton& getUpdateButton() noexcept { return updateButton; }

private:
    Kestrova& processor;
    EditorState& editorState;

    juce::TooltipWindow tooltipWindow;
    juce::ResizableCornerComponent resizer;
    juce::ComponentBoundsConstrainer resizeConstrainer;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };

    PatternEditorView patternEditorView;
    BehaviourSettingsEditor behaviourSettingsEditor;
    SettingsEditor settingsEditor;
    AboutBox aboutBox;

    juce::HyperlinkButton updateButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainEditor)
};
