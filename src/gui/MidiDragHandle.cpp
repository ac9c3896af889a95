/*
 * Paints a small grip and, once per mouse gesture, calls writeFile and hands the resulting file to
 * the system's external drag and drop. The dragging flag links the mouse methods: mouseDrag sets
 * it and mouseUp clears it for the next gesture.
 */
#include "MidiDragHandle.h"

#include "Palette.h"

MidiDragHandle::MidiDragHandle()
{
    setTooltip ("Drag the pattern onto a track of your host as a MIDI file.");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setTitle ("Drag MIDI");
    setRepaintsOnMouseActivity (true);
}

void MidiDragHandle::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (BACKGROUND_LIGHT_COLOUR);
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (isMouseOverOrDragging() ? ACCENT_LIGHT_COLOUR : ACCENT_COLOUR);

    // Three short notes, rising: a figure to carry away.
    const auto w = area.getWidth() / 5.0f;
    const auto h = area.getHeight() / 7.0f;
    for (int i = 0; i < 3; ++i)
        g.fillRect (area.getX() + w * (0.5f + 1.4f * (float) i), area.getBottom() - h * (2.0f + 1.6f * (float) i), w, h);
}

void MidiDragHandle::mouseDrag (const juce::MouseEvent& e)
{
    // One offer per drag, once the mouse has clearly moved.
    if (dragging || e.getDistanceFromDragStart() < 4 || writeFile == nullptr)
        return;

    // Set before the file is written, so later drag events of the same gesture return early, even
    // when writeFile gave no existing file.
    dragging = true;
    const auto file = writeFile();
    if (file.existsAsFile())
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this);
}

void MidiDragHandle::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}
