/*
 * Drains the recorder into a buffer that outlives the call, cuts it at each end event and hands
 * the pattern made of each piece to the callback. Events after the last end wait there for a later
 * call.
 */
#include "TakeCollector.h"

#include <algorithm>

TakeCollector::TakeCollector (TakeRecorder& recorderToRead, SlotEditor& slotsToRecordInto, EditorState& editorStateToFit,
    std::function<void (const Pattern&)> applyTake)
    : recorder (recorderToRead)
    , slots (slotsToRecordInto)
    , editorState (editorStateToFit)
    , apply (std::move (applyTake))
{
}

void TakeCollector::collect()
{
    recorder.takeEvents (takeEvents);

    // Each ended take, in turn: the events up to its end are its own.
    for (auto end = std::find_if (takeEvents.begin(), takeEvents.end(), [] (const auto& e)
             { return e.kind == TakeRecorder::Event::end; });
         end != takeEvents.end();
         end = std::find_if (takeEvents.begin(), takeEvents.end(), [] (const auto& e)
             { return e.kind == TakeRecorder::Event::end; }))
    {
        const std::vector<TakeRecorder::Event> take (takeEvents.begin(), end + 1);
        takeEvents.erase (takeEvents.begin(), end + 1);

        TakeRecorder::Options options;
        options.quantise = quantise;
        options.overdub = overdub;
        const auto& edited = slots.getPattern (slots.getEditedSlot());
        // A timebase of 96 with divisor 4 snaps to 24 ticks; the two limits prevent a division by
        // zero and a step below one tick.
        options.snapTicks = juce::jmax (1, edited.getTimebase() / juce::jmax (1, editorState.divisor));

        // A take without notes makes nothing, so even without overdub it leaves the pattern
        // uncleared.
        if (const auto made = TakeRecorder::makePattern (take, edited, options))
        {
            apply (*made);
            // The take may reach rows the view did not show.
            editorState.fitPending = true;
        }
    }
}
