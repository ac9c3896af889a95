#pragma once

#include "AudioUpdatable.h"
#include "engine/EditorState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Kestrova;

// The pattern tab: toolbar, beat bar and note grid.
class PatternEditorView : public juce::Component,
                          public AudioUpdatable
{
public:
    PatternEditorView (Kestrova& processor, EditorState& editorState);

    void audioUpdate() override;

private:
    Kestrova& processor;
    EditorState& editorState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternEditorView)
};
