#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A mouse event on the component at a point, in a gesture whose press was at down, as JUCE's
// mouse source makes it: for tests and the editor fuzzer, which deliver events themselves.
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> at, juce::Point<int> down, int modifierFlags = 0)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             at.toFloat(),
             juce::ModifierKeys (modifierFlags),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             down.toFloat(),
             now,
             1,
             at != down };
}
