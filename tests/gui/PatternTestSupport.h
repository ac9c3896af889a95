#pragma once

#include "MouseEvents.h"
#include "TestPlayHead.h"

#include "engine/Kestrova.h"
#include "gui/PatternEditor.h"
#include "gui/PatternEditorView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace juce
{
// JUCE's own message pump; declared here because modal loops (runDispatchLoopUntil) are off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Helpers shared by the pattern tab tests: synthetic mouse events, a grid that records what it
// repaints, a play head that drives the processor, and pixel comparisons.
namespace patterntest
{
constexpr auto left = juce::ModifierKeys::leftButtonModifier;
constexpr auto right = juce::ModifierKeys::rightButtonModifier;
constexpr auto middle = juce::ModifierKeys::middleButtonModifier;
constexpr auto shift = juce::ModifierKeys::shiftModifier;
constexpr auto ctrl = juce::ModifierKeys::ctrlModifier;
constexpr auto alt = juce::ModifierKeys::altModifier;

// A mouse event during a drag that started at (startX, y), as JUCE's mouse source makes it.
inline juce::MouseEvent dragAt (juce::Component& component, int x, int y, int startX, int modifierFlags = 0)
{
    return mouseEventAt (component, { x, y }, { startX, y }, modifierFlags);
}

inline juce::MouseEvent mouseAt (juce::Component& component, int x, int y, int modifierFlags = 0)
{
    return dragAt (component, x, y, x, modifierFlags);
}

// Delivers the messages posted so far, such as asynchronous slider notifications.
inline void pumpMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

inline juce::MouseWheelDetails wheel (float deltaX, float deltaY)
{
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    return details;
}

// The grid with its repaints recorded.
class RecordingGrid : public PatternEditor
{
public:
    using PatternEditor::PatternEditor;

    std::vector<juce::Rectangle<int>> repainted;

protected:
    void repaintArea (juce::Rectangle<int> area) override
    {
        repainted.push_back (area);
        PatternEditor::repaintArea (area);
    }
};

inline PatternNote makeNote (juce::int64 start, juce::int64 end, int row = 0, double velocity = 0.8)
{
    PatternNote note;
    note.start = start;
    note.end = end;
    note.data.noteNumber = row;
    note.data.velocity = velocity;
    return note;
}

inline void setPattern (Kestrova& processor, std::vector<PatternNote> notes, juce::int64 loopStart = 0, juce::int64 loopEnd = 384)
{
    auto& pattern = processor.getPattern();
    const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
    pattern.notes = std::move (notes);
    pattern.loopStart = loopStart;
    pattern.loopEnd = loopEnd;
    processor.requestRebuild();
}

inline std::vector<PatternNote> notesOf (Kestrova& processor)
{
    auto& pattern = processor.getPattern();
    const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
    return pattern.notes;
}

// Runs one block with the transport playing at ppq, holding the given input notes. A block of no
// samples leaves the last position at the block's first tick, timebase × ppq rounded down.
inline juce::MidiBuffer playBlock (Kestrova& processor, TestPlayHead& head, double ppq,
    std::initializer_list<int> heldNotes = {}, int numerator = 4, int denominator = 4,
    int numSamples = 0)
{
    head.playing = true;
    head.bpm = 120.0;
    head.ppq = ppq;
    head.numerator = numerator;
    head.denominator = denominator;
    processor.setPlayHead (&head);
    processor.setRateAndBufferSizeDetails (48000.0, juce::jmax (1, numSamples));

    juce::AudioBuffer<float> buffer (1, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const auto note : heldNotes)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)100), 0);

    processor.processBlock (buffer, midi);
    return midi;
}

// Releases the keys in one block of one sample.
inline void releaseKeys (Kestrova& processor, std::initializer_list<int> notes)
{
    juce::AudioBuffer<float> buffer (1, 1);
    juce::MidiBuffer midi;
    for (const auto note : notes)
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    processor.processBlock (buffer, midi);
}

inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

// The software renderer's blending may differ from Colour arithmetic by a step or two.
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto near = [tolerance] (int a, int b)
    { return std::abs (a - b) <= tolerance; };
    if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
        && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (false) << " expected "
                                         << expected.toDisplayString (false);
}
//==============================================================================
// A processor whose user presets folder is the test home's, and a factory folder of the test's
// own; the files a test saves there go when it ends.
class PresetFoldersTest : public ::testing::Test
{
protected:
    PresetFoldersTest()
    {
        systemFolder.createDirectory();
        userFolder.createDirectory();
    }

    ~PresetFoldersTest() override
    {
        systemFolder.deleteRecursively();
        for (const auto& file : userFiles)
            file.deleteFile();
    }

    // Saves a one-note pattern on the given row, so that each file has a pattern of its own.
    juce::ValueTree savePreset (const juce::File& file, int row)
    {
        setPattern (processor, { makeNote (0, 24, row) });
        EXPECT_TRUE (processor.getPattern().saveToFile (file)) << file.getFullPathName();
        if (file.isAChildOf (userFolder))
            userFiles.push_back (file);

        return processor.getPattern().toValueTree();
    }

    Kestrova processor;
    juce::File userFolder = processor.getGlobalSettings().getPresetsDir();
    juce::File systemFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("kestrova-factory-" + juce::Uuid().toString());
    std::vector<juce::File> userFiles;
};
} // namespace patterntest
