/*
 * Checks that an EditorState survives the trip through a juce::ValueTree and its XML text, and
 * that whatever a tree leaves out is filled from the defaults. Comparisons flatten both records
 * into tuples, so one differing field fails them. The last test runs the same path through a whole
 * processor, from XML text given to setStateInformation to the record read back.
 */
#include "engine/EditorState.h"
#include "engine/Kestrova.h"

#include <gtest/gtest.h>

namespace
{
// make_tuple copies the values, so the result stays valid when e is a temporary, as in most calls
// below. A field missing from this tuple is not compared by any test here.
auto fields (const EditorState& e)
{
    return std::make_tuple (e.width, e.height, e.divisor, e.lastNoteLength, e.lastNoteVelocity,
                            e.pixelsPerBeat, e.pixelsPerNote, e.editorOffsetX, e.editorOffsetY);
}

// Each value differs from its default, so a field lost on the way shows up as a mismatch.
EditorState custom()
{
    EditorState e;
    e.width = 1234;
    e.height = 567;
    e.divisor = 16;
    // 2^33 does not fit in 32 bits, so narrowing to int would change it. The cast comes before the
    // shift because shifting a plain int by 33 is undefined.
    e.lastNoteLength = (juce::int64) 1 << 33;
    e.lastNoteVelocity = 0.123456789;
    e.pixelsPerBeat = 33;
    e.pixelsPerNote = 9;
    e.editorOffsetX = 77;
    e.editorOffsetY = -150;
    return e;
}
} // namespace

TEST (EditorState, DefaultsFillWhatTheTreeLeavesOut)
{
    EditorState defaults;
    EXPECT_EQ (fields (defaults), std::make_tuple (640, 480, 4, (juce::int64) -1, 0.8, 100, 12, 0, 0));

    juce::ValueTree empty (EditorState::treeType);
    EXPECT_EQ (fields (EditorState::fromValueTree (empty)), fields (defaults));

    for (const juce::var& value : { juce::var (250), juce::var ("250") }) // text is converted, not rejected
    {
        juce::ValueTree tree (EditorState::treeType);
        tree.setProperty (EditorState::pixelsPerBeatId, value, nullptr);

        auto expected = defaults;
        expected.pixelsPerBeat = 250;
        EXPECT_EQ (fields (EditorState::fromValueTree (tree)), fields (expected));
    }
}

TEST (EditorState, TreeRoundTripKeepsEveryFieldAndType)
{
    const auto tree = custom().toValueTree();

    EXPECT_TRUE (tree.hasType ("editorState"));
    EXPECT_EQ (tree.getNumChildren(), 0);

    const std::vector<const char*> order { "width", "height", "divisor", "lastNoteLength", "lastNoteVelocity",
                                           "pixelsPerBeat", "pixelsPerNote", "editorOffsetX", "editorOffsetY" };
    // A fatal check, since the loop indexes order by property number.
    ASSERT_EQ (tree.getNumProperties(), (int) order.size());
    for (int i = 0; i < (int) order.size(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        EXPECT_EQ (name.toString(), order[(size_t) i]);

        // juce::var keeps int and int64 apart: isInt() is false for an int64, so each branch pins
        // the exact stored type.
        const auto& value = tree[name];
        if (name == EditorState::lastNoteLengthId)
            EXPECT_TRUE (value.isInt64());
        else if (name == EditorState::lastNoteVelocityId)
            EXPECT_TRUE (value.isDouble());
        else
            EXPECT_TRUE (value.isInt()) << name.toString();
    }

    EXPECT_EQ (fields (EditorState::fromValueTree (tree)), fields (custom()));

    // Also through the XML text, as in the state block.
    const auto xml = tree.createXml();
    // Attributes read from XML arrive as text, so these numbers depend on the same conversion as
    // "250" above.
    EXPECT_EQ (fields (EditorState::fromValueTree (juce::ValueTree::fromXml (*xml))), fields (custom()));
}

TEST (EditorState, WrongTreeThrows)
{
    for (const auto& tree : { juce::ValueTree ("pattern"), juce::ValueTree() })
    {
        try
        {
            EditorState::fromValueTree (tree);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), "Input tree must be valid and of the correct type!");
        }
    }
}

// A restored editorState replaces the whole record: what the child leaves out takes the default,
// not the value the processor held before.
TEST (EditorState, RestoredChildReplacesTheWholeRecord)
{
    Kestrova processor;
    processor.getEditorState() = custom();

    juce::ValueTree state ("kestrovaPlugin");
    juce::ValueTree child (EditorState::treeType);
    child.setProperty (EditorState::pixelsPerBeatId, 250, nullptr);
    state.appendChild (child, nullptr);

    const auto text = state.toXmlString();
    // getNumBytesAsUTF8() leaves out the terminating null; the + 1 includes it.
    processor.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1);

    EditorState expected;
    expected.pixelsPerBeat = 250;
    EXPECT_EQ (fields (processor.getEditorState()), fields (expected));
}
