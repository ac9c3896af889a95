#include "TestHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // CTest points HOME at the build tree's test-home; each process works in its own folder there.
    TestHome home;

    // The main thread is the message thread, as in the command-line tool.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
