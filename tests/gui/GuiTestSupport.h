#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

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

// Under a bare Xvfb (no window manager) JUCE asks for window-manager atoms that do not exist,
// and a process that is not a JUCEApplication gets no X error handler from JUCE: Xlib's default
// handler then ends the process at the first such error. Xlib must also be told about threads
// before its first call. libX11 is the same library JUCE loads at run time.
inline int tolerateXError (void*, void*)
{
    return 0;
}

inline bool prepareXlib()
{
    auto* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (xlib == nullptr)
        return false;

    using InitThreads = int (*)();
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    if (auto initThreads = reinterpret_cast<InitThreads> (dlsym (xlib, "XInitThreads")))
        initThreads();

    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (xlib, "XSetErrorHandler")))
        setErrorHandler (&tolerateXError);

    return true;
}

// Before main, so before JUCE opens the display.
inline const bool xlibPrepared = prepareXlib();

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
