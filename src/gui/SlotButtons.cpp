/*
 * Draws the row of pattern slots with the copy button beside it, and passes clicks and menu
 * choices on to the processor. Painting and the tooltip read the cached states in shown, which
 * refresh compares with the processor's answers at construction and at every change message.
 * Clicks do not touch the cache, so their effect shows at the next refresh. The menus ask the
 * processor directly when they are built.
 */
#include "SlotButtons.h"

#include "Palette.h"
#include "engine/Kestrova.h"

#include <utility>

namespace
{
// Sizes in pixels. With eight slots the full row takes 8 * 24 + 7 * 2 = 206, and the copy button
// starts 8 further right.
constexpr int slotWidth = 24;
constexpr int slotGap = 2;
constexpr int copyButtonGap = 8;

#if JUCE_MAC
const juce::String playModifierName { "Cmd" };
#else
const juce::String playModifierName { "Ctrl" };
#endif

const juce::String copyTooltip { "Copies the pattern you edit to another slot, which you then edit. One step of the history." };
} // namespace

SlotButtons::SlotButtons (Kestrova& p)
    : processor (p)
    , shown ((size_t)Kestrova::numSlots)
{
    setTitle ("Pattern slots");

    copyButton.setButtonText ("Copy to...");
    copyButton.setTooltip (copyTooltip);
    copyButton.onClick = [this]
    {
        // The menu returns at once and reports its choice later. This component may be deleted
        // while the menu is open; the safe pointer is then null and the choice is dropped.
        createCopyMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&copyButton),
            [safeThis = juce::Component::SafePointer<SlotButtons> (this)] (int itemId)
            {
                if (safeThis != nullptr)
                    safeThis->copyMenuItemChosen (itemId);
            });
    };
    addAndMakeVisible (copyButton);

    processor.getSlotBroadcaster().addChangeListener (this);
    // Change messages tell only of later changes, so the first states are fetched here. The cache
    // must already have its full size, as refresh indexes it by slot.
    refresh();
}

SlotButtons::~SlotButtons()
{
    // The processor must outlive this component, since the listener is taken off its broadcaster
    // here.
    processor.getSlotBroadcaster().removeChangeListener (this);
}

SlotButtons::SlotState SlotButtons::getSlotState (int slot) const
{
    return juce::isPositiveAndBelow (slot, Kestrova::numSlots) ? shown[(size_t)slot] : SlotState {};
}

void SlotButtons::refresh()
{
    const auto edited = processor.getEditedSlot();
    const auto playing = processor.getPlayingSlot();
    const auto queued = processor.getQueuedSlot();

    for (int slot = 0; slot < Kestrova::numSlots; ++slot)
    {
        // The flags are independent: one slot can be edited, playing and full of notes at the same
        // time.
        const SlotState now { slot == edited, slot == playing, slot == queued, processor.slotHasNotes (slot) };
        if (now == shown[(size_t)slot])
            continue;

        shown[(size_t)slot] = now;
        repaint (getSlotBounds (slot));
    }
}

void SlotButtons::slotClicked (int slot, bool play)
{
    processor.setEditedSlot (slot);
    if (play)
        processor.playSlot (slot);
}

juce::PopupMenu SlotButtons::createSlotMenu (int slot) const
{
    juce::PopupMenu menu;
    // The item is greyed out for a slot without notes, as there is nothing to clear.
    menu.addItem (clearItemId, "Clear slot " + Kestrova::slotName (slot), processor.slotHasNotes (slot));
    return menu;
}

void SlotButtons::slotMenuItemChosen (int slot, int itemId)
{
    // 0 is a dismissed menu.
    if (itemId == clearItemId)
        processor.clearSlot (slot);
}

juce::PopupMenu SlotButtons::createCopyMenu() const
{
    juce::PopupMenu menu;
    const auto edited = processor.getEditedSlot();

    // Ids start at 1 because a popup menu reports 0 when it is dismissed. The edited slot is left
    // out, being the source of the copy.
    for (int slot = 0; slot < Kestrova::numSlots; ++slot)
        if (slot != edited)
            menu.addItem (slot + 1, Kestrova::slotName (slot) + (processor.slotHasNotes (slot) ? " (has notes)" : ""));

    return menu;
}

void SlotButtons::copyMenuItemChosen (int itemId)
{
    // A dismissed menu gives 0 - 1 = -1, which the range check below rejects.
    const auto slot = itemId - 1;
    // Asked again rather than remembered from when the menu was built: the edited slot may have
    // changed while it was open, and a slot is not copied onto itself.
    const auto edited = processor.getEditedSlot();

    if (juce::isPositiveAndBelow (slot, Kestrova::numSlots) && slot != edited)
        processor.copySlot (edited, slot);
}

int SlotButtons::getSlotsWidth() const
{
    return juce::jmin (getWidth(), Kestrova::numSlots * slotWidth + (Kestrova::numSlots - 1) * slotGap);
}

int SlotButtons::getIdealWidth()
{
    // Does not depend on the current width, so it can be asked before the layout. The height
    // counts as at least slotWidth, since the button's best width follows from its height, which
    // may still be 0.
    return Kestrova::numSlots * slotWidth + (Kestrova::numSlots - 1) * slotGap
        + copyButtonGap + copyButton.getBestWidthForHeight (juce::jmax (slotWidth, getHeight()));
}

juce::Rectangle<int> SlotButtons::getSlotBounds (int slot) const
{
    // A narrow window narrows every slot alike.
    const auto width = juce::jmax (0, (getSlotsWidth() - (Kestrova::numSlots - 1) * slotGap) / Kestrova::numSlots);
    return { slot * (width + slotGap), 0, width, getHeight() };
}

int SlotButtons::slotAt (juce::Point<int> position) const
{
    // The gaps between slots belong to no slot, so a point there gives -1.
    for (int slot = 0; slot < Kestrova::numSlots; ++slot)
        if (getSlotBounds (slot).contains (position))
            return slot;

    return -1;
}

void SlotButtons::resized()
{
    // The copy button takes what the slots leave, up to its best width. In a narrow window that
    // can be nothing.
    auto area = getLocalBounds().withTrimmedLeft (getSlotsWidth() + copyButtonGap);
    copyButton.setBounds (area.removeFromLeft (copyButton.getBestWidthForHeight (area.getHeight())));
}

void SlotButtons::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (15.0f));

    for (int slot = 0; slot < Kestrova::numSlots; ++slot)
    {
        const auto& state = shown[(size_t)slot];
        const auto area = getSlotBounds (slot).toFloat();
        if (area.isEmpty())
            continue;

        // Each state has its own mark (fill for edited, outline for queued, dot for notes, bar for
        // playing), so that several can show on one slot.
        g.setColour (state.edited ? SLOT_EDITED_COLOUR : SLOT_COLOUR);
        g.fillRoundedRectangle (area, 3.0f);

        if (state.queued)
        {
            g.setColour (SLOT_QUEUED_COLOUR);
            // Half of the 2-pixel line falls on either side of its path; the inset of 1 keeps it
            // within the slot's bounds, the area that refresh repaints.
            g.drawRoundedRectangle (area.reduced (1.0f), 3.0f, 2.0f);
        }

        const auto inkColour = state.edited ? BACKGROUND_COLOUR : TEXT_COLOUR;
        g.setColour (inkColour);
        g.drawText (Kestrova::slotName (slot), area, juce::Justification::centred, false);

        // A dot in the corner: the slot holds notes.
        if (state.hasNotes)
            g.fillEllipse (area.getRight() - 8.0f, area.getY() + 4.0f, 4.0f, 4.0f);

        if (state.playing)
        {
            g.setColour (SLOT_PLAYING_COLOUR);
            g.fillRect (area.getX() + 4.0f, area.getBottom() - 5.0f, area.getWidth() - 8.0f, 2.0f);
        }
    }
}

void SlotButtons::mouseDown (const juce::MouseEvent& e)
{
    pressedSlot = -1;
    const auto slot = slotAt (e.getPosition());
    if (slot < 0)
        return;

    // Tested before the left button, because on macOS a Ctrl-click is a left press that also
    // counts as a popup click.
    if (e.mods.isPopupMenu())
    {
        createSlotMenu (slot).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (getSlotBounds (slot))),
            [safeThis = juce::Component::SafePointer<SlotButtons> (this), slot] (int itemId)
            {
                if (safeThis != nullptr)
                    safeThis->slotMenuItemChosen (slot, itemId);
            });
        return;
    }

    if (e.mods.isLeftButtonDown())
        pressedSlot = slot;
}

void SlotButtons::mouseUp (const juce::MouseEvent& e)
{
    // As a button: the release must be over the slot that was pressed.
    const auto slot = std::exchange (pressedSlot, -1);
    // The modifiers count as they are at the release, not at the press. isCommandDown means Cmd on
    // macOS and Ctrl elsewhere, in step with playModifierName.
    if (slot >= 0 && slotAt (e.getPosition()) == slot)
        slotClicked (slot, e.mods.isAltDown() || e.mods.isCommandDown());
}

juce::String SlotButtons::getTooltip()
{
    const auto slot = slotAt (getMouseXYRelative());
    if (slot < 0)
        return {};

    // Uses the same cached state as paint, so text and marks agree. Slot 1, edited and playing
    // with notes, reads "Pattern B: in the editor, playing, has notes".
    const auto& state = shown[(size_t)slot];
    juce::StringArray facts;
    if (state.edited)
        facts.add ("in the editor");
    if (state.playing)
        facts.add ("playing");
    if (state.queued)
        facts.add ("plays at the next switch point");
    facts.add (state.hasNotes ? "has notes" : "empty");

    return "Pattern " + Kestrova::slotName (slot) + ": " + facts.joinIntoString (", ") + ". Click to edit it; Alt-click or "
        + playModifierName + "-click to edit it and play it from the next switch point; right-click to clear it.";
}
