#include "engine/Kestrova.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
juce::MemoryBlock stateWithWidth (int width)
{
    Kestrova source;
    source.getEditorState().width = width;
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

int savedWidth (Kestrova& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::parseXML (block.toString());
    return xml->getChildByName ("editorState")->getIntAttribute ("width");
}
} // namespace

// A host may restore the state on another thread while the editor reads the view state on the
// message thread: the restored view state waits for the message thread, and is saved meanwhile.
TEST (PendingEditorState, ARestoreOffTheMessageThreadWaitsForTheMessageThread)
{
    Kestrova processor;
    const auto block = stateWithWidth (900);

    std::thread host ([&] { processor.setStateInformation (block.getData(), (int) block.getSize()); });
    host.join();

    EXPECT_EQ (processor.getEditorState().width, 640);
    EXPECT_EQ (savedWidth (processor), 900);

    processor.applyPendingEditorState();
    EXPECT_EQ (processor.getEditorState().width, 900);
    EXPECT_EQ (savedWidth (processor), 900);
}

TEST (PendingEditorState, ARestoreOnTheMessageThreadAppliesAtOnceAndDropsAPendingOne)
{
    Kestrova processor;
    const auto offThread = stateWithWidth (900);
    const auto onThread = stateWithWidth (700);

    std::thread host ([&] { processor.setStateInformation (offThread.getData(), (int) offThread.getSize()); });
    host.join();
    processor.setStateInformation (onThread.getData(), (int) onThread.getSize());

    EXPECT_EQ (processor.getEditorState().width, 700);
    processor.applyPendingEditorState();
    EXPECT_EQ (processor.getEditorState().width, 700);
    EXPECT_EQ (savedWidth (processor), 700);
}
