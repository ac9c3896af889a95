#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A grip in the toolbar that a musician drags onto a host's track: it offers the pattern as a
// MIDI file by external drag and drop.
class MidiDragHandle : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    MidiDragHandle();

    // Writes the file to offer and returns it; a file that does not exist offers nothing.
    std::function<juce::File()> writeFile;

    void paint (juce::Graphics& g) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDragHandle)
};
