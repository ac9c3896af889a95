#include "TestHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
// A bare Xvfb has no window manager, so some of what JUCE asks of it fails; a process that is not
// a JUCE application has no X error handler of JUCE's, and Xlib's default one ends the process.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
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

    // The main thread is the message thread, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
