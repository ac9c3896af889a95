#include "PatternEditorView.h"

#include "engine/Kestrova.h"

PatternEditorView::PatternEditorView (Kestrova& p, EditorState& state)
    : processor (p), editorState (state)
{
}

void PatternEditorView::audioUpdate()
{
}
