#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class Kestrova;

// The toolbar's pattern slots, "A" to "H", and the "Copy to..." button. Each slot shows at a glance
// whether the editor edits it, whether it plays or waits for its switch point, and whether it holds
// notes. A click edits a slot without changing what plays; with Alt or Cmd (Ctrl) held it also
// asks for that slot to play. The right button offers to clear a slot.
class SlotButtons : public juce::Component,
                    public juce::TooltipClient,
                    private juce::ChangeListener
{
public:
    explicit SlotButtons (Kestrova& processor);
    ~SlotButtons() override;

    // What a slot's button shows, as of the last refresh.
    struct SlotState
    {
        bool edited = false;
        bool playing = false;
        bool queued = false;
        bool hasNotes = false;

        bool operator== (const SlotState& other) const noexcept
        {
            return edited == other.edited && playing == other.playing && queued == other.queued && hasNotes == other.hasNotes;
        }
        bool operator!= (const SlotState& other) const noexcept { return !(*this == other); }
    };

    SlotState getSlotState (int slot) const;

    // Takes over what the processor reports; repaints only the slots whose state changed. Edits
    // in place do not tell whether a slot's notes came or went, so the owner calls this after them.
    void refresh();

    // Edits the slot, and when play is set also asks for it to play.
    void slotClicked (int slot, bool play);

    // The right button's menu for a slot, and what its items do.
    static constexpr int clearItemId = 1;
    juce::PopupMenu createSlotMenu (int slot) const;
    void slotMenuItemChosen (int slot, int itemId);

    // "Copy to...": the other slots, each item's id its slot + 1; a slot with notes says so,
    // since the copy replaces them.
    juce::PopupMenu createCopyMenu() const;
    void copyMenuItemChosen (int itemId);

    juce::TextButton& getCopyButton() noexcept { return copyButton; }

    // The slot under a point, or -1.
    int slotAt (juce::Point<int> position) const;
    juce::Rectangle<int> getSlotBounds (int slot) const;

    // The slots at their full size and the copy button with its whole text.
    int getIdealWidth();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    juce::String getTooltip() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
    int getSlotsWidth() const;

    Kestrova& processor;
    std::vector<SlotState> shown;
    int pressedSlot = -1;
    juce::TextButton copyButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotButtons)
};
