#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "HeadlessX11.h"

namespace juce
{
// JUCE's own step of the message loop on Linux (the plug-in is built without modal loops, so
// MessageManager::runDispatchLoopUntil is not available).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace GuiTestSupport
{
// Runs every message that is already queued (async updates, posted callbacks), then returns.
inline void dispatchPendingMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Xlib is prepared for a bare Xvfb before JUCE opens the display (HeadlessX11.h).

// Closes an editor the way a host's wrapper does: the processor forgets it, then it is deleted.
template <typename EditorType>
void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<EditorType>& editor)
{
    if (editor == nullptr)
        return;

    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

// Paints a component and its children into an image, without a window.
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

// The child at an index of the add order, of the expected type.
template <typename ComponentType>
ComponentType& childAt (juce::Component& parent, int index)
{
    auto* child = dynamic_cast<ComponentType*> (parent.getChildComponent (index));
    if (child == nullptr)
        throw std::logic_error ("unexpected child type at index " + std::to_string (index));
    return *child;
}

// Writes PNGs next to the test binary, in the build tree, for a person to look at.
inline juce::File snapshotDirectory()
{
    auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("gui-snapshots");
    dir.createDirectory();
    return dir;
}

inline bool writePng (const juce::Image& image, const juce::String& name)
{
    auto file = snapshotDirectory().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace GuiTestSupport
