#pragma once

#include "EditorState.h"
#include "SlotEditor.h"
#include "TakeRecorder.h"

#include <functional>
#include <vector>

// The message thread's side of recording: reads what the audio thread took down and makes each
// take that ended into the edited slot's pattern (snapped to the editor's snap, replacing the
// pattern or added to it), applied as one step of the history. Message thread only.
class TakeCollector
{
public:
    TakeCollector (TakeRecorder& recorderToRead, SlotEditor& slotsToRecordInto, EditorState& editorStateToFit,
        std::function<void (const Pattern&)> applyTake);

    bool getQuantise() const noexcept { return quantise; }
    void setQuantise (bool on) noexcept { quantise = on; }
    bool getOverdub() const noexcept { return overdub; }
    void setOverdub (bool on) noexcept { overdub = on; }

    void collect();

private:
    TakeRecorder& recorder;
    SlotEditor& slots;
    EditorState& editorState;
    std::function<void (const Pattern&)> apply;

    std::vector<TakeRecorder::Event> takeEvents; // of the take that runs
    bool quantise = true;
    bool overdub = false;

    JUCE_DECLARE_NON_COPYABLE (TakeCollector)
};
