#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own message pump; declared here because modal loops (runDispatchLoopUntil) are off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kestrova::host
{
// Keeps the message thread serving (JUCE's VST3 host locks it for state calls from other threads)
// until the condition holds; false only when it never did. The ceiling is far beyond what a slow
// or loaded machine needs: it only ends a test whose event never comes.
template <typename Condition>
bool serveMessagesUntil (Condition condition, int ceilingMs = 120000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ceilingMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}
} // namespace kestrova::host
