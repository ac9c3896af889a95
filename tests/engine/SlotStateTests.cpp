// Pattern slots in the saved state and in the history.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace KestrovaTest;

namespace
{
juce::String stateText (Kestrova& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize() - 1);
}

void restoreText (Kestrova& processor, const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    stream.writeString (text);
    stream.flush();
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// A pattern that differs in every field from slot to slot.
Pattern slotPattern (int slot)
{
    auto pattern = makePattern ({ { 0, 24 + slot, slot - 2, 0.1 + 0.1 * slot }, { 48 * slot, 48 * slot + 7, 1 } },
        96 + 12 * slot, 96 * (slot % 3 + 1), slot);
    pattern.notes[0].data.chance = 0.5;
    pattern.notes[1].data.ratchet = 1 + slot % 4;
    pattern.seed = 1000u + (juce::uint32) slot;
    return pattern;
}

bool samePattern (const Pattern& a, const Pattern& b)
{
    return a.seed == b.seed && a.toValueTree().isEquivalentTo (b.toValueTree());
}

std::vector<juce::int64> startsOf (Kestrova& processor, int slot)
{
    std::vector<juce::int64> starts;
    for (const auto& n : processor.getPattern (slot).notes)
        starts.push_back (n.start);
    return starts;
}
} // namespace

// All eight slots, the playing slot and the two settings come back in a new instance, which saves
// the same bytes; slots without notes, and settings at their defaults, are not written.
TEST (SlotState, EightSlotsRoundTripIntoANewInstance)
{
    Kestrova source;
    for (int slot = 0; slot < Kestrova::numSlots; ++slot)
        source.setPattern (slot, slotPattern (slot));
    source.getPatternSlotParameter() = 3;
    source.setProgramChangeSelects (true);
    source.setSwitchAt (Kestrova::SwitchAt::endOfPass);

    const auto text = stateText (source);
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("patternSlot"), "D");
    EXPECT_EQ (xml->getStringAttribute ("programChange"), "Selects pattern");
    EXPECT_EQ (xml->getStringAttribute ("switchAt"), "End of pass");

    // Slot A first and unmarked, as older builds read it; the others after it.
    juce::StringArray slots;
    for (auto* child : xml->getChildWithTagNameIterator ("pattern"))
        slots.add (child->getStringAttribute ("slot", "-"));
    EXPECT_EQ (slots.joinIntoString (" "), "- B C D E F G H");

    Kestrova target;
    restoreText (target, text);
    for (int slot = 0; slot < Kestrova::numSlots; ++slot)
        EXPECT_TRUE (samePattern (target.getPattern (slot), slotPattern (slot))) << slot;
    EXPECT_EQ (target.getPatternSlotParameter().getIndex(), 3);
    EXPECT_TRUE (target.getProgramChangeSelects());
    EXPECT_EQ (target.getSwitchAt(), Kestrova::SwitchAt::endOfPass);
    EXPECT_EQ (stateText (target), text);

    // Emptied slots and default settings leave the state as it was before slots existed.
    Kestrova plain;
    plain.setPattern (0, slotPattern (0));
    plain.setPattern (5, Pattern (96));
    const auto plainXml = juce::parseXML (stateText (plain));
    ASSERT_NE (plainXml, nullptr);
    EXPECT_EQ (plainXml->getNumChildElements(), 2);
    for (const auto* name : { "patternSlot", "programChange", "switchAt" })
        EXPECT_FALSE (plainXml->hasAttribute (name)) << name;
}

// A state saved before slots existed loads into slot A and saves byte for byte; the slot it
// restores plays from the first block.
TEST (SlotState, AnOlderStateLoadsIntoSlotAAndKeepsItsBytes)
{
    const juce::String older = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                               "\r\n"
                               "<kestrovaPlugin loopReset=\"0.0\" patternXml=\"\" octaves=\"1\" usingInputVelocity=\"1\"\r\n"
                               "                numInputNotes=\"3\" outputMidiChannel=\"1\" inputMidiChannel=\"0\"\r\n"
                               "                nonPlayingModeOverride=\"NONE\" swing=\"58\">\r\n"
                               "  <pattern timebase=\"96\" loopStart=\"0\" loopEnd=\"192\">\r\n"
                               "    <notes>\r\n"
                               "      <note start=\"0\" end=\"24\">\r\n"
                               "        <noteData noteNumber=\"0\" velocity=\"0.8\" pan=\"0.0\"/>\r\n"
                               "      </note>\r\n"
                               "      <note start=\"48\" end=\"72\">\r\n"
                               "        <noteData noteNumber=\"2\" velocity=\"0.5\" pan=\"0.0\"/>\r\n"
                               "      </note>\r\n"
                               "    </notes>\r\n"
                               "  </pattern>\r\n"
                               "  <editorState width=\"640\" height=\"480\" divisor=\"4\" lastNoteLength=\"-1\" lastNoteVelocity=\"0.8\"\r\n"
                               "               pixelsPerBeat=\"100\" pixelsPerNote=\"12\" editorOffsetX=\"0\" editorOffsetY=\"0\"/>\r\n"
                               "</kestrovaPlugin>\r\n";

    ProcessorHarness h;
    h.processor.setPattern (2, slotPattern (2));
    h.processor.getPatternSlotParameter() = 2;
    restoreText (h.processor, older);

    EXPECT_EQ (stateText (h.processor), older);
    EXPECT_EQ (startsOf (h.processor, 0), (std::vector<juce::int64> { 0, 48 }));
    for (int slot = 1; slot < Kestrova::numSlots; ++slot)
        EXPECT_FALSE (h.processor.slotHasNotes (slot)) << slot;

    h.holdKeys ({ 60, 62, 64 });
    h.playAt (0.0);
    const auto ons = onlyNoteOns (h.runBlock (256));
    EXPECT_EQ (h.processor.getPlayingSlot(), 0);
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].note(), 60);
}

// Slot children that name no slot, or one already read, are left out; a damaged slot refuses the
// whole state, as a damaged pattern always did.
TEST (SlotState, UnknownAndRepeatedSlotsAreLeftOut)
{
    auto patternXml = [] (const char* slotAttribute, int start)
    {
        return juce::String ("<pattern ") + slotAttribute + " timebase=\"96\" loopStart=\"0\" loopEnd=\"96\"><notes><note start=\""
               + juce::String (start) + "\" end=\"" + juce::String (start + 1) + "\"><noteData noteNumber=\"0\"/></note></notes></pattern>";
    };

    Kestrova processor;
    restoreText (processor, "<kestrovaPlugin>" + patternXml ("", 1) + patternXml ("slot=\"A\"", 2) + patternXml ("slot=\"b\"", 3)
                                + patternXml ("slot=\"I\"", 4) + patternXml ("slot=\"CC\"", 5) + patternXml ("slot=\"C\"", 6)
                                + patternXml ("slot=\"C\"", 7) + "</kestrovaPlugin>");

    EXPECT_EQ (startsOf (processor, 0), std::vector<juce::int64> { 1 });
    EXPECT_EQ (startsOf (processor, 2), std::vector<juce::int64> { 6 });
    for (const auto slot : { 1, 3, 4, 5, 6, 7 })
        EXPECT_FALSE (processor.slotHasNotes (slot)) << slot;

    const auto before = stateText (processor);
    restoreText (processor, "<kestrovaPlugin>" + patternXml ("", 1) + "<pattern slot=\"B\"><notes><bad/></notes></pattern></kestrovaPlugin>");
    EXPECT_EQ (stateText (processor), before);
}

//==============================================================================
// Every step records its slot: undo and redo change that slot, whichever one the editor shows,
// and show it; copies and clears are steps too.
TEST (SlotHistory, StepsChangeAndShowTheirOwnSlot)
{
    ProcessorHarness h;
    auto& history = h.processor.getUndoManager();

    h.processor.setEditedSlot (1);
    h.processor.changePattern (makePattern ({ { 10, 20, 0 } }), 0.0, "Load preset");
    h.processor.setEditedSlot (0);
    h.processor.changePattern (makePattern ({ { 30, 40, 0 } }), 0.0, "Load preset");

    h.processor.copySlot (0, 2);
    EXPECT_EQ (h.processor.getEditedSlot(), 2);
    EXPECT_EQ (startsOf (h.processor, 2), std::vector<juce::int64> { 30 });

    h.processor.clearSlot (1);
    EXPECT_EQ (h.processor.getEditedSlot(), 1);
    EXPECT_FALSE (h.processor.slotHasNotes (1));

    // Nothing to clear, nothing to copy: no steps.
    h.processor.clearSlot (1);
    h.processor.copySlot (0, 2);

    struct Step
    {
        int shows;
        std::vector<juce::int64> a, b, c;
    };
    const Step undone[] = {
        { 1, { 30 }, { 10 }, { 30 } }, // the clear of B
        { 2, { 30 }, { 10 }, {} },     // the copy to C
        { 0, {}, { 10 }, {} },         // A's load
        { 1, {}, {}, {} },             // B's load
    };

    for (const auto& step : undone)
    {
        ASSERT_TRUE (history.undo());
        EXPECT_EQ (h.processor.getEditedSlot(), step.shows);
        EXPECT_EQ (startsOf (h.processor, 0), step.a);
        EXPECT_EQ (startsOf (h.processor, 1), step.b);
        EXPECT_EQ (startsOf (h.processor, 2), step.c);
    }
    EXPECT_FALSE (history.canUndo());

    ASSERT_TRUE (history.redo());
    EXPECT_EQ (h.processor.getEditedSlot(), 1);
    EXPECT_EQ (startsOf (h.processor, 1), std::vector<juce::int64> { 10 });

    // What plays is the host parameter's: editing a slot never switches.
    EXPECT_EQ (h.processor.getPatternSlotParameter().getIndex(), 0);
}
