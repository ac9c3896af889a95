#include "TestDisplay.h"
#include "TestHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>

namespace
{
// A bare Xvfb has no window manager, so some of what JUCE asks of it fails; a process that is not
// a JUCE application has no X error handler of JUCE's, and Xlib's default one ends the process.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

// JUCE's LV2 hosting reads every bundle in the machine's LV2 folders: the tests would see the
// installed plug-ins, and its lilv leaks the plug-in classes they declare once it scans again.
// LV2_PATH names a folder of this process's home that holds only the built bundle, and
// Lv2PathFromEnvironment.cpp makes JUCE's hosting use it.
void seeOnlyTheBuiltLv2Bundle (const TestHome& home)
{
    if (home.getFolder().empty())
        return;

    const std::filesystem::path bundle (KESTROVA_LV2_BUNDLE);
    const auto folder = home.getFolder() / "lv2";
    std::error_code error;
    std::filesystem::create_directories (folder, error);
    std::filesystem::create_directory_symlink (bundle, folder / bundle.filename(), error);
    ::setenv ("LV2_PATH", folder.c_str(), 1);
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The host's windows and the plug-in's editor (with a JUCE of its own) share Xlib from several
    // threads: Xlib must know before anything opens a display.
    XInitThreads();
    XSetErrorHandler (ignoreXError);

    // CTest points HOME at the build tree's test-home; each process works in its own folder there.
    TestHome home;
    seeOnlyTheBuiltLv2Bundle (home);

    // Holds the display before the host and the plug-in open it, so that Xvfb cannot reset under
    // them (TestDisplay.h).
    TestDisplay display;

    // The main thread is the message thread, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
