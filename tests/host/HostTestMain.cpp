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

// JUCE's LV2 hosting reads every bundle it finds: a machine's installed plug-ins would be seen by
// the tests, and lilv leaks the plug-in classes that they declare. LV2_PATH names a folder of this
// process's home that holds only the built bundle; Lv2PathFromEnvironment.cpp makes JUCE use it.
void seeOnlyTheBuiltLv2Bundle()
{
    const std::filesystem::path bundle (KESTROVA_LV2_BUNDLE);
    const char* home = std::getenv ("HOME");
    const auto folder = (home != nullptr ? std::filesystem::path (home) : std::filesystem::temp_directory_path()) / "lv2";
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
    seeOnlyTheBuiltLv2Bundle();

    // The main thread is the message thread, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
