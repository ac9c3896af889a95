#include "TestDisplay.h"
#include "TestHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // CTest points HOME at the build tree's test-home; each process works in its own folder there.
    TestHome home;

    // Holds the display before JUCE opens it, so that Xvfb cannot reset under JUCE (TestDisplay.h).
    TestDisplay display;

    // The main thread is the message thread, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
