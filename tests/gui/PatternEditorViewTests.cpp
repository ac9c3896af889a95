/*
 * Drives a PatternEditorView with mouse events, keys, clicks and typed values, and checks what
 * reaches the Kestrova processor, the undo history, files and rendered pixels. The fixture owns
 * one processor, and the view works on that processor's EditorState, so a test can act on one side
 * and read the other. Parameter changes on the message thread show at once; button clicks, history
 * messages and changes from another thread travel through the message queue, which a test must run
 * with pumpMessages or dispatchUntil before it looks. Tests of playing and recording feed blocks
 * with playBlock or playTick and then call view.audioUpdate to refresh the view. Musical time is
 * in ticks, 96 to a beat.
 */
#include "PatternTestSupport.h"

#include "engine/PatternMidi.h"
#include "gui/Palette.h"

#include <functional>
#include <map>
#include <regex>
#include <thread>
#include <tuple>

using namespace patterntest;

namespace
{
// Children in the order the view adds them.
enum ChildIndex
{
    // The values are positions for getChildComponent. A child added to the view in the middle
    // shifts all later ones, so its entry must go in at the same place here.
    loadButtonIndex,
    saveButtonIndex,
    beatBarIndex,
    gridIndex,
    loopResetSliderIndex,
    loopResetLabelIndex,
    snapSliderIndex,
    snapLabelIndex,
    statusLabelIndex,
    swingLabelIndex,
    swingSliderIndex,
    swingGridLabelIndex,
    swingGridBoxIndex,
    gateLabelIndex,
    gateSliderIndex,
    rateLabelIndex,
    rateBoxIndex,
    retriggerLabelIndex,
    retriggerBoxIndex,
    latchLabelIndex,
    latchBoxIndex,
    undoButtonIndex,
    redoButtonIndex,
    presetBrowserIndex,
    rowNamesIndex,
    importMidiButtonIndex,
    exportMidiButtonIndex,
    midiDragHandleIndex,
    slotLabelIndex,
    slotButtonsIndex,
    recordButtonIndex,
    quantiseButtonIndex,
    overdubButtonIndex,
    recordStatusLabelIndex,
    fitButtonIndex,
    loopLengthBoxIndex,
    noteInspectorIndex,
    newVariationButtonIndex,
    // Must stay last, so that its value is the number of entries above it, 38. ChildrenAndTexts
    // compares it with the view's own count.
    numChildren
};

// JUCE's isNoteOff also accepts a note-on with velocity 0, so either way of ending a note counts.
// The channel is not compared.
bool hasNoteOff (const juce::MidiBuffer& midi, int noteNumber)
{
    for (const auto metadata : midi)
        if (const auto message = metadata.getMessage(); message.isNoteOff() && message.getNoteNumber() == noteNumber)
            return true;

    return false;
}

// isNoteOn leaves out velocity 0 by default, so a note ended that way is not mistaken for a start.
// An empty buffer gives false.
bool hasNoteOn (const juce::MidiBuffer& midi, int noteNumber)
{
    for (const auto metadata : midi)
        if (const auto message = metadata.getMessage(); message.isNoteOn() && message.getNoteNumber() == noteNumber)
            return true;

    return false;
}

// Gives each test a fresh processor, a visible view of 640 x 480 and an empty folder for its
// files. The mouse positions in the tests count on that size and on the default zoom and scroll.
class PatternEditorViewTest : public ::testing::Test
{
protected:
    PatternEditorViewTest()
    {
        // The tests place the mouse by the default zoom, as a restored view would keep it.
        state.fitPending = false;
        // A hidden view does not lay itself out, so it is shown before it gets its bounds; the
        // children then have their places when the test body starts.
        view.setVisible (true);
        view.setBounds (0, 0, 640, 480);
        folder.createDirectory();
    }

    // The body runs before the members are destroyed, so the folder goes while the view and the
    // processor still exist.
    ~PatternEditorViewTest() override { folder.deleteRecursively(); }

    // The index must name a child of the given type, since the reference is taken from the cast
    // pointer right after the check. The failure message carries the index, which points to an
    // enum that no longer matches the view's order.
    template <typename Type>
    Type& child (int index)
    {
        auto* component = dynamic_cast<Type*> (view.getChildComponent (index));
        EXPECT_NE (component, nullptr) << "child " << index;
        return *component;
    }

    // The order of these members matters: state refers into the processor, and the view is built
    // from both. Members are destroyed in reverse, so the view goes before the processor it works
    // on.
    Kestrova processor;
    EditorState& state = processor.getEditorState();
    PatternEditorView view { processor, state };
    // The Uuid gives each test its own folder, so tests that run side by side do not meet in each
    // other's files.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kestrova-view-" + juce::Uuid().toString());
};

TEST_F (PatternEditorViewTest, ChildrenAndTexts)
{
    // An assertion that ends the test, because with a different count the indices used below would
    // name the wrong children.
    ASSERT_EQ (view.getNumChildComponents(), numChildren);
    EXPECT_EQ (child<juce::TextButton> (undoButtonIndex).getButtonText(), "Undo");
    EXPECT_EQ (child<juce::TextButton> (redoButtonIndex).getButtonText(), "Redo");
    // Comparing addresses shows that the getter returns the very child at this position, not just
    // one of the same type.
    EXPECT_EQ (&child<PresetBrowser> (presetBrowserIndex), &view.getPresetBrowser());
    EXPECT_EQ (&child<RowNames> (rowNamesIndex), &view.getRowNames());
    EXPECT_EQ (child<juce::TextButton> (importMidiButtonIndex).getButtonText(), "Import MIDI...");
    EXPECT_EQ (child<juce::TextButton> (exportMidiButtonIndex).getButtonText(), "Export MIDI...");
    EXPECT_EQ (&child<MidiDragHandle> (midiDragHandleIndex), &view.getMidiDragHandle());
    EXPECT_EQ (view.getExportPasses(), 4);
    EXPECT_EQ (child<juce::TextButton> (fitButtonIndex).getButtonText(), "Fit");
    EXPECT_EQ (&child<juce::Label> (loopLengthBoxIndex), &view.getLoopLengthBox());
    EXPECT_EQ (child<juce::Label> (slotLabelIndex).getText(), "Pattern:");
    EXPECT_EQ (&child<SlotButtons> (slotButtonsIndex), &view.getSlotButtons());
    EXPECT_EQ (view.getSlotButtons().getCopyButton().getButtonText(), "Copy to...");
    EXPECT_EQ (&child<juce::TextButton> (recordButtonIndex), &view.getRecordButton());
    EXPECT_EQ (&child<juce::ToggleButton> (quantiseButtonIndex), &view.getQuantiseButton());
    EXPECT_EQ (&child<juce::ToggleButton> (overdubButtonIndex), &view.getOverdubButton());
    EXPECT_EQ (view.getRecordButton().getButtonText(), "Record");
    EXPECT_EQ (view.getQuantiseButton().getButtonText(), "Quantise");
    EXPECT_EQ (view.getOverdubButton().getButtonText(), "Overdub");
    EXPECT_EQ (view.getRecordStatusText(), "");
    // The cast to a reference throws std::bad_cast when a child cannot carry a tooltip, so a wrong
    // type cannot pass unseen.
    for (const auto index : { recordButtonIndex, quantiseButtonIndex, overdubButtonIndex })
        EXPECT_TRUE (dynamic_cast<juce::SettableTooltipClient&> (*view.getChildComponent (index)).getTooltip().isNotEmpty()) << index;

    for (const auto index : { importMidiButtonIndex, exportMidiButtonIndex, midiDragHandleIndex, slotLabelIndex, fitButtonIndex, loopLengthBoxIndex })
        EXPECT_TRUE (dynamic_cast<juce::SettableTooltipClient&> (*view.getChildComponent (index)).getTooltip().isNotEmpty()) << index;
    EXPECT_EQ (&child<NoteInspector> (noteInspectorIndex), &view.getNoteInspector());
    EXPECT_EQ (child<juce::TextButton> (newVariationButtonIndex).getButtonText(), "New variation");
    EXPECT_TRUE (child<juce::TextButton> (newVariationButtonIndex).getTooltip().isNotEmpty());
    EXPECT_EQ (child<juce::TextButton> (loadButtonIndex).getButtonText(), "Load pattern...");
    EXPECT_EQ (child<juce::TextButton> (saveButtonIndex).getButtonText(), "Save pattern...");
    EXPECT_EQ (&child<BeatBar> (beatBarIndex), &view.getBeatBar());
    EXPECT_EQ (&child<PatternEditor> (gridIndex), &view.getPatternEditor());
    EXPECT_EQ (child<juce::Label> (loopResetLabelIndex).getText(), "Reset every:");
    EXPECT_EQ (child<juce::Label> (snapLabelIndex).getText(), "Snap:");
    EXPECT_TRUE (view.getBeatBar().isOpaque());

    auto& snap = child<juce::Slider> (snapSliderIndex);
    EXPECT_EQ (snap.getSliderStyle(), juce::Slider::IncDecButtons);
    EXPECT_EQ (snap.getMinimum(), 1.0);
    EXPECT_EQ (snap.getMaximum(), 16.0);
    EXPECT_EQ (snap.getValue(), 4.0);
    EXPECT_TRUE (snap.isTextBoxEditable());
    EXPECT_EQ (snap.getTextBoxPosition(), juce::Slider::TextBoxLeft);

    auto& reset = child<juce::Slider> (loopResetSliderIndex);
    EXPECT_EQ (reset.getMaximum(), 65535.0);
    EXPECT_EQ (reset.getInterval(), 1.0);

    // Swing, swing grid and gate: the parameters' ranges and defaults, a label and a tooltip each.
    struct Feel
    {
        // The label and its control are looked up separately, so a pair that is out of step in the
        // view shows as a wrong text or tooltip.
        int labelIndex;
        int controlIndex;
        const char* label;
        // What the control reads while its parameter is at its default: the slider's formatted
        // value, or the text of the box's selected item.
        const char* shown;
    };

    for (const auto& f : { Feel { swingLabelIndex, swingSliderIndex, "Swing:", "50 %" },
                           Feel { swingGridLabelIndex, swingGridBoxIndex, "Swing grid:", "1/16" },
                           Feel { gateLabelIndex, gateSliderIndex, "Gate:", "100 %" },
                           Feel { rateLabelIndex, rateBoxIndex, "Rate:", "1x" },
                           Feel { retriggerLabelIndex, retriggerBoxIndex, "Retrigger:", "Off" },
                           Feel { latchLabelIndex, latchBoxIndex, "Latch:", "Off" } })
    {
        SCOPED_TRACE (f.label);
        auto& label = child<juce::Label> (f.labelIndex);
        auto* control = view.getChildComponent (f.controlIndex);
        ASSERT_NE (control, nullptr);

        EXPECT_EQ (label.getText(), f.label);
        auto* tooltipOwner = dynamic_cast<juce::SettableTooltipClient*> (control);
        ASSERT_NE (tooltipOwner, nullptr);
        EXPECT_TRUE (tooltipOwner->getTooltip().isNotEmpty());
        // Label and control must give the same help, so that it does not matter which of the two
        // the mouse rests on.
        EXPECT_EQ (label.getTooltip(), tooltipOwner->getTooltip());

        // Swing and gate are sliders and the others are boxes. A slider's text comes from its own
        // formatter, which adds the percent sign; anything that is neither makes the reference
        // cast below throw.
        if (auto* slider = dynamic_cast<juce::Slider*> (control))
            EXPECT_EQ (slider->getTextFromValue (slider->getValue()), f.shown);
        else
            EXPECT_EQ (dynamic_cast<juce::ComboBox&> (*control).getText(), f.shown);
    }

    auto& swing = child<juce::Slider> (swingSliderIndex);
    EXPECT_EQ (swing.getSliderStyle(), juce::Slider::LinearBar);
    EXPECT_EQ (swing.getMinimum(), 50.0);
    EXPECT_EQ (swing.getMaximum(), 75.0);
    EXPECT_EQ (swing.getInterval(), 1.0);
    EXPECT_EQ (swing.getDoubleClickReturnValue(), 50.0);

    auto& gate = child<juce::Slider> (gateSliderIndex);
    EXPECT_EQ (gate.getSliderStyle(), juce::Slider::LinearBar);
    EXPECT_EQ (gate.getMinimum(), 10.0);
    EXPECT_EQ (gate.getMaximum(), 200.0);
    EXPECT_EQ (gate.getDoubleClickReturnValue(), 100.0);
    EXPECT_TRUE (gate.isTextBoxEditable());

    // Each box lists its parameter's choices in order.
    for (const auto& [index, parameter] : { std::pair { swingGridBoxIndex, &processor.getSwingGridParameter() },
                                            std::pair { rateBoxIndex, &processor.getRateParameter() },
                                            std::pair { retriggerBoxIndex, &processor.getRetriggerParameter() },
                                            std::pair { latchBoxIndex, &processor.getLatchParameter() } })
    {
        // The order counts as much as the texts, because an item's position is the parameter's
        // choice index: picking item 10 of the rate box must store index 10, as a later test
        // expects.
        auto& box = child<juce::ComboBox> (index);
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));
        EXPECT_EQ (items, parameter->choices) << index;
    }
    EXPECT_EQ (processor.getSwingGridParameter().choices, (juce::StringArray { "1/8", "1/16" }));
}

TEST_F (PatternEditorViewTest, PatternControlsAboveThePlayingOnesBesideTheGridTheInspectorOverIt)
{
    // The page of a 640 x 480 editor.
    view.setBounds (0, 0, 624, 434);
    // Held as references, so the checks after each resize below read the current places and not
    // those of the first layout.
    const auto& grid = view.getPatternEditor();
    const auto& bar = view.getBeatBar();

    // What acts on the pattern stands above the beat bar; how it plays, in a strip right of the grid.
    for (auto* control : std::initializer_list<juce::Component*> { &view.getSlotButtons(), &view.getUndoButton(), &view.getRedoButton(),
             &view.getFitButton(), &view.getPresetBrowser(), &child<juce::TextButton> (loadButtonIndex), &child<juce::TextButton> (saveButtonIndex),
             &view.getImportMidiButton(), &view.getExportMidiButton(), &view.getMidiDragHandle() })
        EXPECT_LE (control->getBottom(), bar.getY() - 8) << control->getBounds().toString();

    for (auto* control : std::initializer_list<juce::Component*> { &view.getLoopResetSlider(), &child<juce::Slider> (snapSliderIndex),
             &child<juce::Slider> (swingSliderIndex), &child<juce::ComboBox> (rateBoxIndex), &child<juce::ComboBox> (latchBoxIndex),
             &child<juce::ComboBox> (retriggerBoxIndex), &view.getRecordButton(), &view.getQuantiseButton(), &view.getOverdubButton() })
    {
        // The strip on the right keeps a gap of at least 8 pixels to the grid and starts no higher
        // than the beat bar.
        EXPECT_GE (control->getX(), grid.getRight() + 8) << control->getBounds().toString();
        EXPECT_GE (control->getY(), bar.getY());
    }

    // The beat bar over the grid alone; the names beside the rows, the loop's length above them.
    EXPECT_EQ (bar.getX(), grid.getX());
    EXPECT_EQ (bar.getWidth(), grid.getWidth());
    EXPECT_EQ (bar.getBottom(), grid.getY());
    EXPECT_EQ (grid.getBottom(), 434 - 8);
    // The names fill the column from x = 8 to the grid's left edge: a width of grid.getX() - 8
    // starting at 8 ends exactly at grid.getX(). Top and height are the grid's, so the names line
    // up with the rows.
    EXPECT_EQ (view.getRowNames().getBounds(), grid.getBounds().withX (8).withWidth (grid.getX() - 8));
    EXPECT_EQ (view.getLoopLengthBox().getBounds(), bar.getBounds().withX (8).withWidth (grid.getX() - 8));

    // The inspector shows only over a selection, at the grid's foot.
    auto& inspector = view.getNoteInspector();
    EXPECT_FALSE (inspector.isVisible());
    EXPECT_FALSE (view.getNewVariationButton().isVisible());
    setPattern (processor, { makeNote (0, 24, 0, 1.0) }, 0, 96);
    view.getPatternEditor().patternReplaced();
    // The selection is written straight into the grid, past its mouse and key handling, so the
    // callback that tells the view must be called by hand on the next line.
    view.getPatternEditor().selectedNotes = { 0 };
    view.getPatternEditor().onInspectedNotesChanged();
    EXPECT_TRUE (inspector.isVisible());
    EXPECT_TRUE (view.getNewVariationButton().isVisible());
    // The inspector lies over the grid's foot and takes no room from it, so rows do not jump when
    // a selection comes or goes.
    EXPECT_EQ (inspector.getBottom(), grid.getBottom());
    EXPECT_TRUE (grid.getBounds().contains (inspector.getBounds()));
    EXPECT_EQ (grid.getY(), bar.getBottom()) << "the grid keeps its place";

    // Hidden, the view does not lay out; shown again it catches up.
    view.setVisible (false);
    // The new bounds are stored while the view is hidden, but the grid still ends at 434 - 8 =
    // 426. Showing the view triggers the layout that was put off, and the grid then ends at 754 -
    // 8 = 746.
    view.setBounds (0, 0, 1184, 754);
    EXPECT_EQ (grid.getBottom(), 434 - 8);
    view.setVisible (true);
    EXPECT_EQ (grid.getBottom(), 754 - 8);

    // Too small for everything: the parts squeeze to nothing without failing.
    view.setBounds (0, 0, 10, 10);
    // Width and height must stop at 0: the fixed gaps and columns take more than the 10 pixels
    // there are, and a plain subtraction would go negative.
    EXPECT_EQ (grid.getWidth(), 0);
    EXPECT_EQ (grid.getHeight(), 0);
}

TEST_F (PatternEditorViewTest, ZoomAndScrollKeepTheirLimits)
{
    auto& grid = view.getPatternEditor();
    // Ctrl with the wheel zooms across. A wheel step of 0.1 adds 8 pixels a beat to the default of
    // 100.
    grid.mouseWheelMove (mouseAt (grid, 50, 50, ctrl), wheel (0.0f, 0.1f));
    EXPECT_EQ (state.pixelsPerBeat, 108);

    // Far past the lower end on purpose: both zooms must stop at their smallest values, 32 pixels
    // a beat and 8 a row, which are also the start for the sums below.
    view.zoom (-100.0f, -100.0f);
    EXPECT_EQ (state.pixelsPerBeat, 32);
    EXPECT_EQ (state.pixelsPerNote, 8);
    // A zoom of 1.0 is worth 80 pixels a beat and 30 a row, so 0.5 gives 32 + 40 = 72 and 8 + 15 =
    // 23.
    view.zoom (0.5f, 0.5f);
    EXPECT_EQ (state.pixelsPerBeat, 72);
    EXPECT_EQ (state.pixelsPerNote, 23);

    // Products below one pixel change nothing.
    view.zoom (0.01f, 0.02f);
    // A scroll of 1.0 is worth 250 pixels, so this is 0.75 of a pixel. The zoom above comes to 0.8
    // and 0.6 of a pixel. Each is cut to 0, and the whole-number state stays as it is.
    view.scroll (0.003f, 0.003f);
    EXPECT_EQ (state.pixelsPerBeat, 72);
    EXPECT_EQ (state.pixelsPerNote, 23);
    EXPECT_EQ (state.editorOffsetX, 0);
    EXPECT_EQ (state.editorOffsetY, 0);

    // Scrolling to the right by 250 would put the horizontal offset at -250; it stops at 0, as
    // there is nothing before the first tick.
    view.scroll (1.0f, 0.0f);
    EXPECT_EQ (state.editorOffsetX, 0);
    // Both axes count against the sign of the movement: -1.5 * 250 gives +375 across and 2.0 * 250
    // gives -500 down. Unlike the horizontal offset, the vertical one may be negative.
    view.scroll (-1.5f, 2.0f);
    EXPECT_EQ (state.editorOffsetX, 375);
    EXPECT_EQ (state.editorOffsetY, -500);
    // Across, 375 - 500 would be -125 and stops at 0. Up and down, -500 + 2500 gives 2000.
    view.scroll (2.0f, -10.0f);
    EXPECT_EQ (state.editorOffsetX, 0);
    EXPECT_EQ (state.editorOffsetY, 2000);

    view.resetView();
    EXPECT_EQ (state.editorOffsetY, 0);
}

TEST_F (PatternEditorViewTest, SnapControlSetsTheGridStep)
{
    auto& snap = child<juce::Slider> (snapSliderIndex);
    auto& grid = view.getPatternEditor();

    // The step is 96 ticks divided by the divisor in whole numbers: 96 / 3 = 32, and 96 / 5 = 19,
    // with the remainder dropped. The second pair covers a divisor that does not go into the beat
    // evenly.
    for (const auto& [divisor, step] : { std::pair { 3, 32 }, std::pair { 5, 19 } })
    {
        snap.setValue (divisor, juce::sendNotificationSync);
        EXPECT_EQ (state.divisor, divisor);

        // Emptied in each round, so that the note drawn next is the only one and can be read as
        // notes[0].
        setPattern (processor, {});
        grid.mouseMove (mouseAt (grid, 300, 100));
        grid.mouseDown (mouseAt (grid, 300, 100, left | shift));
        grid.mouseUp (mouseAt (grid, 300, 100));

        const auto notes = notesOf (processor);
        ASSERT_EQ (notes.size(), 1u);
        // A single click draws a note exactly one step long, so its length gives the step in
        // force.
        EXPECT_EQ (notes[0].end - notes[0].start, step) << divisor;
        // The start lies on multiples of the shortened step as well, 19, 38, 57 and so on, not on
        // rounded fifths of a beat.
        EXPECT_EQ (notes[0].start % step, 0) << divisor;
    }
}

TEST_F (PatternEditorViewTest, LoopResetControlStopsSoundingNotes)
{
    // The note lasts 384 ticks, four beats, so it has no end of its own at the positions played
    // below. A note-off there can come only from the reset.
    setPattern (processor, { makeNote (0, 384) });
    TestPlayHead head;
    auto& reset = child<juce::Slider> (loopResetSliderIndex);

    reset.setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getLoopReset(), 4.0);

    EXPECT_TRUE (hasNoteOn (playBlock (processor, head, 0.0, { 60 }, 4, 4, 512), 60));
    // One beat in, the reset of 4 is not due yet and the note sounds on. This rules out that the
    // note had ended before the reset is turned off.
    EXPECT_FALSE (hasNoteOff (playBlock (processor, head, 1.0, { 60 }, 4, 4, 512), 60));

    // Turning the reset off still ends the sounding note at the next block.
    reset.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getLoopReset(), 0.0);
    EXPECT_TRUE (hasNoteOff (playBlock (processor, head, 1.5, { 60 }, 4, 4, 512), 60));
}

TEST (PatternEditorViewLoopReset, StoredFractionShowsAndBecomesTheWholeNumber)
{
    // Built without the fixture, because the fraction must be stored before the view exists: the
    // case is what a new view makes of a value already in the processor.
    Kestrova processor;
    processor.setLoopReset (2.5);
    PatternEditorView view (processor, processor.getEditorState());

    auto* reset = dynamic_cast<juce::Slider*> (view.getChildComponent (loopResetSliderIndex));
    ASSERT_NE (reset, nullptr);
    // The slider moves in whole steps, so 2.5 is shown as 3.
    EXPECT_EQ (reset->getValue(), 3.0);
    EXPECT_EQ (reset->getTextFromValue (reset->getValue()), "3");
    // Building the view alone does not write to the processor. The rounded value is written when
    // the queued messages run, as the check after pumpMessages shows.
    EXPECT_EQ (processor.getLoopReset(), 2.5);

    pumpMessages();
    EXPECT_EQ (processor.getLoopReset(), 3.0);
}

//==============================================================================
// What the host hears of the processor's parameters: values and gesture starts and ends.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    // Registers itself for as long as it lives, so its scope bounds what is recorded. The
    // processor must outlive it, since the destructor takes the registration back.
    explicit HostRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostRecorder() override { processor.removeListener (this); }

    // One letter per call for the parameter: b(egin), v(alue), e(nd).
    juce::String of (const juce::AudioProcessorParameter& parameter) const
    {
        // Looks the entry up with find, because operator[] would add an empty one and so raise
        // numParametersTouched just by asking.
        const auto found = calls.find (parameter.getParameterIndex());
        return found == calls.end() ? juce::String() : found->second;
    }
    // Entries are created by the first call for a parameter, so the size of the map is the number
    // of different parameters the host heard about.
    int numParametersTouched() const { return static_cast<int> (calls.size()); }

    // The three callbacks add their letters to one string per parameter, so the string also keeps
    // the order of the calls: a complete single change reads "bve".
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { calls[index] << "v"; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { calls[index] << "b"; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { calls[index] << "e"; }
    // Pure virtual in the base class, so it needs a body although nothing is recorded from it.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

private:
    juce::AudioProcessor& processor;
    std::map<int, juce::String> calls;
};

// Runs queued messages until the condition holds; false once nothing is left to run and it
// still does not.
bool dispatchUntil (const std::function<bool()>& done)
{
    // The upper limit ends the loop when the condition never comes true while messages keep
    // arriving, for example from a timer. The test then fails instead of hanging.
    for (int i = 0; i < 100000; ++i)
    {
        // Asked before a message is run, so a condition that already holds leaves the queue
        // untouched.
        if (done())
            return true;

        // The argument true makes the call return at once when the queue is empty. It does not
        // wait for later messages, so whatever causes the change must have posted its message
        // before this function is called.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            return done();
    }

    return done();
}

TEST_F (PatternEditorViewTest, EachFeelControlSetsItsParameterAsOneGesture)
{
    auto& swing = child<juce::Slider> (swingSliderIndex);
    auto& gate = child<juce::Slider> (gateSliderIndex);
    auto& grid = child<juce::ComboBox> (swingGridBoxIndex);
    auto& rate = child<juce::ComboBox> (rateBoxIndex);
    auto& retrigger = child<juce::ComboBox> (retriggerBoxIndex);
    auto& latch = child<juce::ComboBox> (latchBoxIndex);

    // Pairs an action on a control with a way to read the result back from the processor, so the
    // check does not rely on what the control itself shows.
    struct Case
    {
        const char* what;
        std::function<void()> act;
        const juce::AudioProcessorParameter& parameter;
        std::function<int()> stored;
        int expected;
    };

    // Turns the enum into the position in the box, eighths 0 and sixteenths 1, so the grid fits
    // the common integer comparison.
    const auto gridIndex = [this] { return processor.getSwingGrid() == Kestrova::SwingGrid::eighths ? 0 : 1; };

    // Values typed in or picked, and the ends of the ranges, which the controls hold on to.
    const Case cases[] = {
        { "swing 62", [&] { swing.setValue (62.0, juce::sendNotificationSync); }, processor.getSwingParameter(), [this] { return processor.getSwing(); }, 62 },
        { "swing past its end", [&] { swing.setValue (90.0, juce::sendNotificationSync); }, processor.getSwingParameter(), [this] { return processor.getSwing(); }, 75 },
        { "swing typed", [&] { swing.setValue (swing.getValueFromText ("58 %"), juce::sendNotificationSync); }, processor.getSwingParameter(), [this] { return processor.getSwing(); }, 58 },
        { "gate 70", [&] { gate.setValue (70.0, juce::sendNotificationSync); }, processor.getGateParameter(), [this] { return processor.getGate(); }, 70 },
        { "gate below its start", [&] { gate.setValue (1.0, juce::sendNotificationSync); }, processor.getGateParameter(), [this] { return processor.getGate(); }, 10 },
        { "gate 200", [&] { gate.setValue (200.0, juce::sendNotificationSync); }, processor.getGateParameter(), [this] { return processor.getGate(); }, 200 },
        { "grid eighths", [&] { grid.setSelectedItemIndex (0, juce::sendNotificationSync); }, processor.getSwingGridParameter(), gridIndex, 0 },
        { "grid sixteenths", [&] { grid.setSelectedItemIndex (1, juce::sendNotificationSync); }, processor.getSwingGridParameter(), gridIndex, 1 },
        { "rate 1/4x", [&] { rate.setSelectedItemIndex (0, juce::sendNotificationSync); }, processor.getRateParameter(), [this] { return processor.getRateParameter().getIndex(); }, 0 },
        { "rate 4x", [&] { rate.setSelectedItemIndex (10, juce::sendNotificationSync); }, processor.getRateParameter(), [this] { return processor.getRateParameter().getIndex(); }, 10 },
        { "retrigger on the key", [&] { retrigger.setSelectedItemIndex (2, juce::sendNotificationSync); }, processor.getRetriggerParameter(), [this] { return (int) processor.getRetrigger(); }, (int) Kestrova::Retrigger::onTheKey },
        { "latch transpose", [&] { latch.setSelectedItemIndex (3, juce::sendNotificationSync); }, processor.getLatchParameter(), [this] { return (int) processor.getLatchMode(); }, (int) Kestrova::LatchMode::transpose },
    };

    // The cases run in order on the same processor. The expected value differs from the one the
    // parameter held before, as in 62, 75, 58 for the swing, so a control that writes nothing is
    // noticed.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.act();
        EXPECT_EQ (c.stored(), c.expected);
    }

    // A drag along a bar, from press to release, is one gesture the host can record as one
    // automation pass; nothing else is touched.
    for (auto* bar : { &swing, &gate })
    {
        // The cast names the common base class, so both branches of the conditional give the same
        // reference type.
        juce::RangedAudioParameter& parameter = bar == &swing ? static_cast<juce::RangedAudioParameter&> (processor.getSwingParameter())
                                                              : processor.getGateParameter();
        // getDefaultValue is on the host's scale of 0 to 1 and is converted to the parameter's own
        // range, which the bar uses: 50 for the swing and 100 for the gate.
        const auto start = parameter.convertFrom0to1 (parameter.getDefaultValue());
        bar->setValue (start, juce::sendNotificationSync);

        // Created after the bar was put at its start, so the gesture of that call is not in the
        // record.
        HostRecorder host (processor);
        bar->mouseDown (dragAt (*bar, 10, 12, 10, left));
        for (const auto x : { 20, 40, 60 })
            bar->mouseDrag (dragAt (*bar, x, 12, 10, left));
        bar->mouseUp (dragAt (*bar, 60, 12, 10, left));

        EXPECT_GT (bar->getValue(), start);
        EXPECT_EQ (parameter.convertFrom0to1 (parameter.getValue()), bar->getValue());
        // One begin, at least two values and one end: "bvvve" matches, while "bvebve", a gesture
        // for each step of the drag, does not.
        EXPECT_TRUE (std::regex_match (host.of (parameter).toStdString(), std::regex ("bvv+e"))) << host.of (parameter);
        EXPECT_EQ (host.numParametersTouched(), 1);
    }

    // A choice from a box is a gesture of its own.
    for (const auto& [box, parameter] : { std::pair { &grid, &processor.getSwingGridParameter() }, std::pair { &rate, &processor.getRateParameter() },
             std::pair { &retrigger, &processor.getRetriggerParameter() }, std::pair { &latch, &processor.getLatchParameter() } })
    {
        HostRecorder host (processor);
        // Moves on by one item and wraps at the end, so the choice really changes: the swing grid
        // stands at item 1 of 2, and (1 + 1) % 2 gives 0. Selecting the current item again would
        // tell the host nothing.
        box->setSelectedItemIndex ((box->getSelectedItemIndex() + 1) % box->getNumItems(), juce::sendNotificationSync);
        EXPECT_EQ (host.of (*parameter), "bve") << parameter->getName (64);
        EXPECT_EQ (host.numParametersTouched(), 1);
    }
}

TEST_F (PatternEditorViewTest, HostChangesShowInTheFeelControls)
{
    auto& swing = child<juce::Slider> (swingSliderIndex);
    auto& gate = child<juce::Slider> (gateSliderIndex);
    auto& grid = child<juce::ComboBox> (swingGridBoxIndex);
    auto& rate = child<juce::ComboBox> (rateBoxIndex);
    auto& retrigger = child<juce::ComboBox> (retriggerBoxIndex);
    auto& latch = child<juce::ComboBox> (latchBoxIndex);

    // The value is given as the parameter counts it and the result as the user reads it, so the
    // conversion to the host's 0 to 1 and the formatting are both on the tested path.
    struct Case
    {
        const char* what;
        juce::RangedAudioParameter& parameter;
        float value; // in the parameter's own range
        std::function<juce::String()> shown;
        const char* expected;
    };

    // Returns a function that holds the slider by reference, so each call reads the value of that
    // moment. The sliders belong to the view, which outlives the cases.
    const auto textOf = [] (juce::Slider& slider) { return [&slider] { return slider.getTextFromValue (slider.getValue()); }; };

    const Case cases[] = {
        { "swing", processor.getSwingParameter(), 66.0f, textOf (swing), "66 %" },
        { "gate", processor.getGateParameter(), 150.0f, textOf (gate), "150 %" },
        { "swing grid", processor.getSwingGridParameter(), 0.0f, [&grid] { return grid.getText(); }, "1/8" },
        { "rate", processor.getRateParameter(), 2.0f, [&rate] { return rate.getText(); }, "1/2x" },
        { "retrigger", processor.getRetriggerParameter(), 1.0f, [&retrigger] { return retrigger.getText(); }, "On the beat" },
        { "latch", processor.getLatchParameter(), 2.0f, [&latch] { return latch.getText(); }, "Add" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = c.shown();

        // Automation from the host's audio thread reaches the control through the message loop.
        std::thread hostThread ([&c] { c.parameter.setValueNotifyingHost (c.parameter.convertTo0to1 (c.value)); });
        // Joined before the next check, so the parameter is known to be set. That the control
        // still shows the old text is then due to the waiting message and not to a slow thread.
        hostThread.join();
        EXPECT_EQ (c.shown(), before);
        EXPECT_TRUE (dispatchUntil ([&c] { return c.shown() == c.expected; })) << c.shown();

        // On the message thread it shows at once.
        c.parameter.setValueNotifyingHost (c.parameter.getDefaultValue());
        // The text from before is the default's, since no earlier case touched this parameter. No
        // message is run here, so the control must have followed within the call.
        EXPECT_EQ (c.shown(), before);
    }

    // A restored project brings its values along.
    Kestrova saved;
    saved.setSwing (71);
    saved.setSwingGrid (Kestrova::SwingGrid::eighths);
    saved.setGate (35);
    saved.getRateParameter() = 7;
    saved.getRetriggerParameter() = 2;
    saved.setLatchMode (Kestrova::LatchMode::latch);
    // Holds the saved bytes and hides the fixture's EditorState of the same name for the rest of
    // the test.
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // Read without running messages: the state was set on the message thread, so the controls must
    // already show it. All six values differ from the defaults.
    EXPECT_EQ (swing.getTextFromValue (swing.getValue()), "71 %");
    EXPECT_EQ (grid.getText(), "1/8");
    EXPECT_EQ (gate.getTextFromValue (gate.getValue()), "35 %");
    EXPECT_EQ (rate.getText(), "3/2x");
    EXPECT_EQ (retrigger.getText(), "On the key");
    EXPECT_EQ (latch.getText(), "Latch");
}

//==============================================================================
TEST_F (PatternEditorViewTest, NoteInspectorShowsAndEditsTheHoveredNoteOrTheSelection)
{
    auto& grid = view.getPatternEditor();
    auto& inspector = view.getNoteInspector();
    auto& velocity = inspector.getSlider (NoteInspector::velocity);
    auto& chance = inspector.getSlider (NoteInspector::chance);
    auto& ratchet = inspector.getSlider (NoteInspector::ratchet);

    // The two notes share the velocity but differ in chance, 0.25 against 1.0, and in ratchet. A
    // selection of both can therefore show a common value and mixed ones side by side.
    auto first = makeNote (96, 144, 0, 0.5);
    first.data.chance = 0.25;
    first.data.ratchet = 3;
    setPattern (processor, { first, makeNote (192, 240, 0, 0.5) });
    // The pattern was set behind the grid's back, so the grid is told to drop what it remembers of
    // the old notes.
    grid.patternReplaced();

    // Joins the three sliders' texts in the order velocity, chance, ratchet. With nothing to
    // inspect all three are empty and the result is "||".
    const auto shown = [&]
    {
        juce::StringArray texts;
        for (auto* slider : { &velocity, &chance, &ratchet })
            texts.add (slider->getTextFromValue (slider->getValue()));
        return texts.joinIntoString ("|");
    };
    const auto y = grid.rowToY (0) + 6;
    // At 100 pixels a beat, x = 125 is tick 120, inside the first note (96 to 144), and x = 225 is
    // tick 216, inside the second (192 to 240). x = 600 lies over empty space.
    const auto hover = [&] (int x, int mods = 0) { grid.mouseMove (mouseAt (grid, x, y, mods)); };

    // Nothing hovered or selected yet.
    EXPECT_FALSE (inspector.isEnabled());
    EXPECT_EQ (shown(), "||");

    // The hovered note, kept while the mouse crosses empty space and leaves the grid.
    hover (125);
    EXPECT_TRUE (inspector.isEnabled());
    EXPECT_EQ (shown(), "50 %|25 %|3");
    hover (600);
    grid.mouseExit (mouseAt (grid, 600, -5));
    EXPECT_EQ (shown(), "50 %|25 %|3");

    // An edit goes to that note only, and the grid keeps it as its own.
    chance.setValue (60.0, juce::sendNotificationSync);
    // The slider counts in percent and the note in fractions, so 60 becomes 0.6. The second note
    // keeps its chance of 1.0.
    auto notes = notesOf (processor);
    EXPECT_DOUBLE_EQ (notes[0].data.chance, 0.6);
    EXPECT_DOUBLE_EQ (notes[1].data.chance, 1.0);
    // Moving the mouse again shows that the grid took the inspector's edit as its own. Taken for a
    // pattern replaced from outside, the remembered note would be dropped and the texts would be
    // empty.
    hover (600);
    EXPECT_EQ (shown(), "50 %|60 %|3");

    // The selection: shared values show, differing ones are mixed.
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress::createFromDescription ("CTRL+A")));
    // Both velocities are 0.5. The chances are now 0.6 and 1.0, and the ratchets differ as well,
    // so those two have no single value to show.
    EXPECT_EQ (shown(), "50 %|mixed|mixed");
    EXPECT_TRUE (inspector.isMixed (NoteInspector::chance));
    EXPECT_FALSE (inspector.isMixed (NoteInspector::velocity));

    // Editing sets every selected note; the other mixed value stays mixed.
    ratchet.setValue (4.0, juce::sendNotificationSync);
    velocity.setValue (90.0, juce::sendNotificationSync);
    notes = notesOf (processor);
    for (const auto& note : notes)
    {
        EXPECT_EQ (note.data.ratchet, 4);
        EXPECT_DOUBLE_EQ (note.data.velocity, 0.9);
    }
    EXPECT_DOUBLE_EQ (notes[0].data.chance, 0.6);
    EXPECT_EQ (shown(), "90 %|mixed|4");
    // Editing does not give up the selection, so several values can be set one after the other for
    // the same notes.
    EXPECT_EQ (grid.selectedNotes.size(), 2u);

    // A wheel edit in the grid shows at once.
    hover (225, patterntest::shift);
    // Shift with the wheel changes the chance of the selected notes. The two chances are 0.6 and
    // 1.0 and move by the same step, so they still differ and stay mixed.
    grid.mouseWheelMove (mouseAt (grid, 225, y, patterntest::shift), wheel (0.0f, -1.0f));
    EXPECT_EQ (shown(), "90 %|mixed|4");
    chance.setValue (30.0, juce::sendNotificationSync);
    EXPECT_EQ (shown(), "90 %|30 %|4");
    hover (225, patterntest::shift);
    // One wheel step up is 5 percent: from the common 30 both notes go to 35. Had only the hovered
    // note moved, the text would read "mixed".
    grid.mouseWheelMove (mouseAt (grid, 225, y, patterntest::shift), wheel (0.0f, 1.0f));
    EXPECT_EQ (shown(), "90 %|35 %|4");

    // Without the selection the last hovered note shows again; once it is erased, nothing.
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Escape clears the selection, and the inspector falls back to the note hovered last, the one
    // at x = 225.
    EXPECT_EQ (shown(), "90 %|35 %|4");
    hover (125);
    // The right button erases the note under the mouse. That is also the note on show, so the
    // inspector has to let go of it.
    grid.mouseDown (mouseAt (grid, 125, y, patterntest::right));
    EXPECT_EQ (notesOf (processor).size(), 1u);
    EXPECT_FALSE (inspector.isEnabled());
    EXPECT_EQ (shown(), "||");

    // A pattern replaced from outside empties it too.
    hover (225);
    EXPECT_TRUE (inspector.isEnabled());
    setPattern (processor, { makeNote (0, 48) });
    // The grid is not told of the replaced pattern here. The regular refresh must notice it, or
    // the inspector would go on editing a note that is gone.
    view.audioUpdate();
    EXPECT_FALSE (inspector.isEnabled());
}

TEST_F (PatternEditorViewTest, NewVariationDrawsANewSeedAndRebuilds)
{
    auto& button = child<juce::TextButton> (newVariationButtonIndex);
    TestPlayHead head;

    // A note put in place without a rebuild does not play.
    // A loop of one beat: the note starts again on every beat.
    setPattern (processor, {}, 0, 96);
    {
        auto& pattern = processor.getPattern();
        // The notes are changed directly, so the pattern's own mutex is held as long as that
        // takes. The block around it releases the lock before the audio is processed below.
        const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
        auto note = makeNote (0, 48);
        note.data.chance = 0.5;
        pattern.notes.push_back (note);
    }
    // What plays is built from the notes and does not read them directly. The silence here proves
    // that the new note has not been built in yet, so a later note-on must come from the button.
    EXPECT_FALSE (hasNoteOn (playBlock (processor, head, 0.0, { 60 }, 4, 4, 512), 60));

    for (int draw = 0; draw < 3; ++draw)
    {
        SCOPED_TRACE (draw);
        const auto seedBefore = processor.getPattern().seed;
        // triggerClick posts the click as a message, so the seed cannot have changed when the call
        // returns and has to be waited for.
        button.triggerClick();
        EXPECT_TRUE (dispatchUntil ([&] { return processor.getPattern().seed != seedBefore; }));
    }

    // The click rebuilt the pattern: at chance 1 the note now plays.
    {
        auto& pattern = processor.getPattern();
        const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
        // At chance 1 the outcome no longer depends on the drawn seed. This direct change needs a
        // rebuild as well to be heard.
        pattern.notes[0].data.chance = 1.0;
    }
    button.triggerClick();
    pumpMessages();
    // Position 1.0 is tick 96, where the loop of one beat starts over, so the note at tick 0 is
    // due again.
    EXPECT_TRUE (hasNoteOn (playBlock (processor, head, 1.0, { 60 }, 4, 4, 512), 60));
}

//==============================================================================
TEST_F (PatternEditorViewTest, PresetSavesOnlyThePatternAndLoadsBack)
{
    // A negative row, a velocity below 1 and a loop from 24 to 312 are unlike a plain pattern, so
    // a part lost on the way through the file shows in the comparison.
    setPattern (processor, { makeNote (0, 48, 2, 0.4), makeNote (96, 120, -1, 1.0) }, 24, 312);
    const auto saved = processor.getPattern().toValueTree();
    const auto file = folder.getChildFile ("arp.kvpreset");

    view.savePresetTo (file);
    EXPECT_EQ (view.getStatusText(), "");
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "pattern");
    // The notes are the one child element, so no view state or host parameter has been written
    // into the preset.
    EXPECT_EQ (xml->getNumChildElements(), 1);
    EXPECT_NE (xml->getChildByName ("notes"), nullptr);

    // A selection made before the load names nothing afterwards.
    auto& grid = view.getPatternEditor();
    // Three notes are selected, but the file holds two. The selection consists of note indices, so
    // one kept over the load would name a third note that does not exist.
    setPattern (processor, { makeNote (0, 24), makeNote (24, 48), makeNote (48, 72) }, 0, 96);
    grid.keyPressed (juce::KeyPress::createFromDescription ("CTRL+A"));
    ASSERT_EQ (grid.selectedNotes.size(), 3u);

    view.loadPresetFrom (file);
    EXPECT_EQ (view.getStatusText(), "");
    EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (saved));
    EXPECT_TRUE (grid.selectedNotes.empty());
}

TEST_F (PatternEditorViewTest, FailedLoadOrSaveTellsTheUserAndCancelShowsNothing)
{
    setPattern (processor, { makeNote (0, 48) });
    const auto before = processor.getPattern().toValueTree();

    const auto garbage = folder.getChildFile ("garbage.kvpreset");
    garbage.replaceWithText ("not a pattern <<<");

    for (const auto& file : { folder.getChildFile ("missing.kvpreset"), garbage })
    {
        // An empty File stands for a cancelled dialog. In the second round this also shows that
        // cancelling clears the message the missing file left behind.
        view.loadPresetFrom (juce::File());
        EXPECT_EQ (view.getStatusText(), "");

        view.loadPresetFrom (file);
        // The message names the file, so the user knows which choice failed. The next check shows
        // that the failed load left the pattern whole.
        EXPECT_TRUE (view.getStatusText().contains (file.getFileName())) << view.getStatusText();
        EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (before));
    }

    // A folder cannot be written as a preset.
    view.savePresetTo (folder);
    EXPECT_TRUE (view.getStatusText().contains ("save")) << view.getStatusText();
    EXPECT_TRUE (folder.isDirectory());

    view.savePresetTo (juce::File());
    EXPECT_EQ (view.getStatusText(), "");
    // The garbage file is still the only one: neither the failed load of the missing file nor the
    // two saves left anything in the folder.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

//==============================================================================
// The load menu over a user folder (the test home's) and a factory folder of the test's own.
class PatternEditorViewPresetMenuTest : public PresetFoldersTest
{
protected:
    struct Item
    {
        juce::String text;
        int id;
        bool isSeparator;
    };

    // Copies what the tests need out of the menu, so the result outlives the temporary menu it is
    // called with. The iterator starts before the first item, hence next() ahead of getItem().
    static std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.push_back ({ item.text, item.itemID, item.isSeparator });
        }
        return items;
    }

    // Writes a separator as "--", so one string checks texts, order and grouping together:
    // "mine|up|--|gate" is two groups.
    static juce::String describe (const std::vector<Item>& items)
    {
        juce::StringArray texts;
        for (const auto& item : items)
            texts.add (item.isSeparator ? "--" : item.text);
        return texts.joinIntoString ("|");
    }

    // Returns the first item with this text. The 0 for a missing one is also the id of a dismissed
    // menu, so choosing it afterwards loads nothing and the recorded failure remains the one to
    // read.
    static int idOf (const std::vector<Item>& items, const juce::String& text)
    {
        for (const auto& item : items)
            if (! item.isSeparator && item.text == text)
                return item.id;

        ADD_FAILURE() << "no menu item " << text;
        return 0;
    }

    // The base class is complete before this member is built, so the processor and systemFolder
    // exist when the view takes them.
    PatternEditorView view { processor, processor.getEditorState(), systemFolder };
};

TEST_F (PatternEditorViewPresetMenuTest, ChoosingAnEntryLoadsThatPatternAndTheUsersCopyWins)
{
    const auto factoryUp = savePreset (systemFolder.getChildFile ("up.kvpreset"), 1);
    const auto factoryGate = savePreset (systemFolder.getChildFile ("gate.kvpreset"), 2);
    const auto ownUp = savePreset (userFolder.getChildFile ("up.kvpreset"), 3);
    const auto ownMine = savePreset (userFolder.getChildFile ("mine.kvpreset"), 4);
    // If the two files named "up" held the same pattern, the test could not tell which of them was
    // loaded.
    ASSERT_FALSE (factoryUp.isEquivalentTo (ownUp));

    const auto items = itemsOf (view.createLoadMenu());
    // The user's presets come first, then the factory's, then the browse item. The factory's "up"
    // is left out because the user has one of the same name.
    EXPECT_EQ (describe (items), "mine|up|--|gate|--|Browse...");
    EXPECT_EQ (idOf (items, "Browse..."), PatternEditorView::browseItemId);

    struct Choice
    {
        const char* text;
        const juce::ValueTree& expected;
    };

    for (const auto& choice : { Choice { "gate", factoryGate }, Choice { "up", ownUp }, Choice { "mine", ownMine } })
    {
        SCOPED_TRACE (choice.text);
        // Emptied before each choice, so a load that does nothing cannot pass with the pattern of
        // the round before.
        setPattern (processor, {});
        view.loadMenuItemChosen (idOf (items, choice.text));
        EXPECT_EQ (view.getStatusText(), "");
        EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (choice.expected));
    }

    // A dismissed menu, or an id no menu item has, leaves the pattern as it is.
    for (const auto id : { 0, -1, 99 })
    {
        view.loadMenuItemChosen (id);
        // "mine" was the last choice loaded above, so it is the pattern that must remain.
        EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (ownMine)) << id;
    }
}

TEST_F (PatternEditorViewPresetMenuTest, MenuFollowsTheFoldersAndAPresetThatWentAwaySaysSo)
{
    // A group without presets brings no separator, so with both folders empty the browse item
    // stands alone.
    EXPECT_EQ (describe (itemsOf (view.createLoadMenu())), "Browse...");

    savePreset (systemFolder.getChildFile ("triplets.kvpreset"), 0);
    auto items = itemsOf (view.createLoadMenu());
    EXPECT_EQ (describe (items), "triplets|--|Browse...");

    const auto before = processor.getPattern().toValueTree();
    setPattern (processor, { makeNote (48, 96, 5) });
    const auto edited = processor.getPattern().toValueTree();
    // The file goes after the menu was made, as when a folder changes while the menu is open. The
    // id from that menu must still lead to the missing file's name in the message.
    ASSERT_TRUE (systemFolder.getChildFile ("triplets.kvpreset").deleteFile());

    view.loadMenuItemChosen (idOf (items, "triplets"));
    EXPECT_TRUE (view.getStatusText().contains ("triplets.kvpreset")) << view.getStatusText();
    EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (edited));
    // Makes sure the edit changed the pattern; otherwise the check above could not tell a kept
    // pattern from one set back.
    EXPECT_FALSE (before.isEquivalentTo (edited));
}

TEST_F (PatternEditorViewPresetMenuTest, SavingNeverWritesTheFactoryFolder)
{
    setPattern (processor, { makeNote (0, 48, 1) });
    const auto target = systemFolder.getChildFile ("new.kvpreset");

    view.savePresetTo (target);
    EXPECT_TRUE (view.getStatusText().contains ("read-only")) << view.getStatusText();
    EXPECT_FALSE (target.exists());

    // The user's folder takes it, and the next menu lists it.
    const auto own = userFolder.getChildFile ("new.kvpreset");
    userFiles.push_back (own);
    view.savePresetTo (own);
    EXPECT_EQ (view.getStatusText(), "");
    EXPECT_TRUE (own.existsAsFile());
    // The menu is made anew from the folders each time, so the saved preset appears without
    // telling the view. The refused factory file is not in it.
    EXPECT_EQ (describe (itemsOf (view.createLoadMenu())), "new|--|Browse...");
}

//==============================================================================
TEST_F (PatternEditorViewTest, RendersThePatternTab)
{
    // Wide enough for the note past the loop end, at the zoom the test places it by.
    view.setBounds (0, 0, 1000, 600);
    // Set after the bounds, because a resize scales the zoom along with the grid and would move
    // the places the pixels are read from.
    state.pixelsPerBeat = 100;
    state.pixelsPerNote = 12;
    setPattern (processor, { makeNote (0, 48, 0, 1.0), makeNote (48, 72, 1, 0.7), makeNote (96, 144, 2, 0.9),
                             makeNote (144, 168, 1, 0.5), makeNote (192, 288, 3, 1.0), makeNote (288, 312, 2, 0.6),
                             makeNote (336, 384, 0, 0.8), makeNote (408, 456, 1, 0.8) },
                0, 384);
    TestPlayHead head;
    // Position 1.25 is tick 120, inside the note from 96 to 144 on row 2, which is thus the one
    // lit.
    playBlock (processor, head, 1.25, { 60, 64, 67 });
    auto& grid = view.getPatternEditor();
    grid.patternReplaced();
    // Index 4 is the note from 192 to 288 on row 3. The range set below covers the same ticks, so
    // the selection's fill lies over that note.
    grid.selectedNotes = { 4 };
    grid.selectionStart = 192;
    grid.selectionEnd = 288;
    view.audioUpdate();

    const auto image = render (view);
    // The image shows the whole view while the grid counts from its own corner, so its position is
    // added to each point.
    const auto origin = grid.getPosition();

    // Selected note (row 3), playing note (row 2 at tick 120), an unselected note (row 0) and one
    // outside the loop (tick 408, under the shade).
    const auto at = [&] (juce::int64 tick, int row) { return image.getPixelAt (origin.x + grid.ticksToX (tick) + 10, origin.y + grid.rowToY (row) + 8); };
    // The expected colour is mixed in the order of painting: the note first, then the translucent
    // fill over it. The shade outside the loop is mixed the same way below.
    EXPECT_TRUE (colourNear (at (192, 3), NOTE_SELECTED_COLOUR.overlaidWith (SELECTION_FILL_COLOUR)));
    EXPECT_TRUE (colourNear (at (96, 2), ACCENT_LIGHT_COLOUR));
    EXPECT_TRUE (colourNear (at (0, 0), NOTE_COLOUR));
    EXPECT_TRUE (colourNear (at (408, 1), NOTE_OUTSIDE_LOOP_COLOUR.overlaidWith (LOOP_SHADE_COLOUR)));
}
//==============================================================================
// The history through the toolbar: the buttons follow it, whoever made the step.
TEST_F (PatternEditorViewTest, UndoAndRedoButtonsFollowTheHistoryAndNameTheStep)
{
    auto& undo = view.getUndoButton();
    auto& redo = view.getRedoButton();
    // Two digits, undo first and redo second: "10" means there is something to undo and nothing to
    // redo.
    const auto buttons = [&] { return juce::String (undo.isEnabled() ? "1" : "0") + (redo.isEnabled() ? "1" : "0"); };

    EXPECT_EQ (buttons(), "00");
    EXPECT_EQ (undo.getTooltip(), "Nothing to undo");

    setPattern (processor, { makeNote (0, 24) });
    const auto drawn = processor.getPattern().toValueTree();
    const auto file = folder.getChildFile ("three.kvpreset");
    setPattern (processor, { makeNote (0, 24, 0), makeNote (24, 48, 1), makeNote (48, 72, 2) });
    ASSERT_TRUE (processor.getPattern().saveToFile (file));
    const auto three = processor.getPattern().toValueTree();
    // Puts the one-note pattern back, so that loading the file is a real change with a known
    // pattern to return to. Setting patterns this way adds no steps, as the state after the undo
    // shows: "01".
    setPattern (processor, { makeNote (0, 24) });

    view.loadPresetFrom (file);
    EXPECT_EQ (buttons(), "10");
    EXPECT_EQ (undo.getTooltip(), "Undo Load preset");

    // The click is posted as a message, so the buttons are waited for rather than read at once.
    undo.triggerClick();
    EXPECT_TRUE (dispatchUntil ([&] { return buttons() == "01"; })) << buttons();
    EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (drawn));
    EXPECT_EQ (redo.getTooltip(), "Redo Load preset");

    redo.triggerClick();
    EXPECT_TRUE (dispatchUntil ([&] { return buttons() == "10"; })) << buttons();
    EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (three));

    // A step made elsewhere (the grid, the processor) shows once the history has told the view.
    setPattern (processor, { makeNote (0, 24, 0, 1.0) });
    {
        // The step is made backwards: the pattern already has velocity 1.0, and the captured copy
        // gets 0.8 as the older state. recordPatternChange then finds a difference to keep.
        auto before = PatternChange::capture (processor);
        before.pattern.notes[0].data.velocity = 0.8;
        processor.recordPatternChange (before, "Draw note");
    }
    EXPECT_TRUE (dispatchUntil ([&] { return undo.getTooltip() == "Undo Draw note"; })) << undo.getTooltip();

    // Two steps are on the history, the load and the drawn note, so the third call finds nothing
    // to undo and must do no harm. The next redo is then the oldest step, the load.
    view.undo();
    view.undo();
    view.undo();
    EXPECT_EQ (buttons(), "01");
    EXPECT_EQ (redo.getTooltip(), "Redo Load preset");
}

TEST_F (PatternEditorViewTest, ResetControlIsOneStepPerDragOrTypedValueAndShowsWhatUndoRestores)
{
    auto& reset = view.getLoopResetSlider();
    // Runs whatever building the view has queued, so that the empty history checked next also
    // covers those messages.
    pumpMessages();
    ASSERT_FALSE (processor.getUndoManager().canUndo());

    // A drag through several values is one step.
    reset.onDragStart();
    for (const auto value : { 1.0, 2.0, 3.0 })
        reset.setValue (value, juce::sendNotificationSync);
    // The processor follows during the drag, so the change can be heard, but the history gets its
    // step at the end of the drag and spans from 0 to 3.
    EXPECT_EQ (processor.getLoopReset(), 3.0);
    EXPECT_FALSE (processor.getUndoManager().canUndo());
    reset.onDragEnd();

    // A typed value is another.
    reset.setValue (8.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getLoopReset(), 8.0);

    // The steps come off in reverse: 8 goes back to 3, the end of the drag, and then to 0. The
    // values 1 and 2 passed on the way were never steps.
    for (const auto expected : { 3.0, 0.0 })
    {
        ASSERT_TRUE (processor.getUndoManager().canUndo());
        EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Change reset");
        view.undo();
        EXPECT_EQ (processor.getLoopReset(), expected);
        // Read without running messages: an undo through the view shows in the control at once,
        // unlike the redo on the undo manager further down.
        EXPECT_EQ (reset.getValue(), expected);
    }
    EXPECT_FALSE (processor.getUndoManager().canUndo());

    // An undo from elsewhere (the grid's Ctrl+Z) shows after the history's message.
    processor.getUndoManager().redo();
    EXPECT_TRUE (dispatchUntil ([&] { return reset.getValue() == 3.0; })) << reset.getValue();
}

TEST (PatternEditorViewLoopResetHistory, AStoredResetTheControlRoundsIsNoStep)
{
    // Two values the control can show as they are and one it rounds. For 2.5 the pump below makes
    // the control write 3 back, and this correction must not appear as something the user could
    // undo.
    for (const auto stored : { 0.0, 4.0, 2.5 })
    {
        SCOPED_TRACE (stored);
        Kestrova processor;
        processor.setLoopReset (stored);
        PatternEditorView view { processor, processor.getEditorState() };
        pumpMessages();
        EXPECT_FALSE (processor.getUndoManager().canUndo());

        // The next change is the user's, and is one.
        view.getLoopResetSlider().setValue (7.0, juce::sendNotificationSync);
        EXPECT_TRUE (processor.getUndoManager().canUndo());
    }
}

//==============================================================================
// MIDI in and out through the view's own code paths.
juce::File writeMidi (const juce::File& file, const std::vector<std::tuple<int, int, int>>& notes, int ticksPerBeat = 480)
{
    juce::MidiMessageSequence track;
    for (const auto& [pitch, start, end] : notes)
    {
        // The second argument is added to the message's own time, which is 0 for a new message, so
        // it is the absolute position in the file's ticks.
        track.addEvent (juce::MidiMessage::noteOn (1, pitch, (juce::uint8) 90), start);
        track.addEvent (juce::MidiMessage::noteOff (1, pitch), end);
    }
    // Links each note-on to its note-off, so the track has complete notes.
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerBeat);
    midi.addTrack (track);
    // FileOutputStream appends to a file that is already there, so an old one is removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // With an empty list of notes this still writes a valid file, which the import test needs as
    // MIDI that holds no notes.
    EXPECT_TRUE (out.openedOk() && midi.writeTo (out)) << file.getFullPathName();
    return file;
}

// Counts over all tracks, so it does not depend on how the export spreads the notes. A file that
// cannot be read gives -1, which no expected count equals.
int countNoteOns (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return -1;

    int count = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            count += event->message.isNoteOn() ? 1 : 0;
    return count;
}

TEST_F (PatternEditorViewTest, ImportedMidiBecomesThePatternAsOneStepAndABadFileChangesNothing)
{
    setPattern (processor, { makeNote (0, 48, 5) });
    const auto before = processor.getPattern().toValueTree();

    // Pitches from the lowest up become rows 0, 1, 2.
    const auto good = writeMidi (folder.getChildFile ("figure.mid"), { { 64, 0, 240 }, { 60, 480, 720 }, { 67, 960, 1200 } });
    view.importMidiFrom (good);
    EXPECT_EQ (view.getStatusText(), "");

    const auto notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 3u);
    // Starts are converted from the pattern's timebase back to the file's 480 ticks a beat. With
    // 96 ticks a beat a note at 96 gives 96 * 480 / 96 = 480; multiplying first keeps the
    // whole-number division exact.
    std::map<juce::int64, int> rowAt;
    for (const auto& note : notes)
        rowAt[note.start * 480 / processor.getPattern().getTimebase()] = note.data.noteNumber;
    EXPECT_EQ (rowAt, (std::map<juce::int64, int> { { 0, 1 }, { 480, 0 }, { 960, 2 } }));
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Import MIDI");
    EXPECT_TRUE (view.getUndoButton().isEnabled());

    // Besides checking the undo, this leaves the import ready to be redone. The failing imports
    // below must keep that redo, which a step recorded by mistake would wipe out.
    view.undo();
    EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (before));

    // Not MIDI, and MIDI without notes: the message of the import, and the pattern as it was.
    const auto text = folder.getChildFile ("text.mid");
    text.replaceWithText ("no MIDI here");
    const auto empty = writeMidi (folder.getChildFile ("empty.mid"), {});

    struct Bad
    {
        juce::File file;
        const char* message;
    };
    for (const auto& bad : { Bad { text, PatternMidi::notMidiMessage }, Bad { empty, PatternMidi::noNotesMessage } })
    {
        SCOPED_TRACE (bad.file.getFileName());
        view.importMidiFrom (bad.file);
        EXPECT_EQ (view.getStatusText(), bad.message);
        EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (before));
        // Nothing to undo and still something to redo: the failed import has left no trace in the
        // history.
        EXPECT_FALSE (processor.getUndoManager().canUndo());
        EXPECT_TRUE (processor.getUndoManager().canRedo());
    }

    // A cancelled dialog clears the message and does nothing else.
    view.importMidiFrom (juce::File());
    EXPECT_EQ (view.getStatusText(), "");
    EXPECT_TRUE (processor.getPattern().toValueTree().isEquivalentTo (before));
}

TEST_F (PatternEditorViewTest, AMidiFileDroppedOnTheGridBecomesThePattern)
{
    struct Offer
    {
        juce::StringArray files;
        bool wanted;
    };
    // One MIDI file among the dragged ones is enough, and the extension counts in either case. The
    // files need not exist, as only their names are looked at here.
    for (const auto& offer : { Offer { { "/tmp/a.mid" }, true }, Offer { { "/tmp/B.MIDI" }, true },
                               Offer { { "/tmp/a.txt", "/tmp/b.mid" }, true }, Offer { { "/tmp/a.kvpreset" }, false },
                               Offer { {}, false } })
        EXPECT_EQ (view.isInterestedInFileDrag (offer.files), offer.wanted) << offer.files.joinIntoString (",");

    const auto other = folder.getChildFile ("notes.txt");
    other.replaceWithText ("not this one");
    const auto midi = writeMidi (folder.getChildFile ("drop.mid"), { { 50, 0, 120 }, { 62, 120, 240 } });

    // The drop position is in the view's coordinates, as are the bounds of its child, so the
    // centre needs no conversion.
    const auto centre = view.getPatternEditor().getBounds().getCentre();
    // The text file comes first, so the view has to look past it for the MIDI file.
    view.filesDropped ({ other.getFullPathName(), midi.getFullPathName() }, centre.x, centre.y);

    const auto notes = notesOf (processor);
    ASSERT_EQ (notes.size(), 2u);
    // The two pitches must become rows 0 and 1. The sum is 1 whichever of them comes first in the
    // list.
    EXPECT_EQ (notes[0].data.noteNumber + notes[1].data.noteNumber, 1);
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Import MIDI");
}

TEST_F (PatternEditorViewTest, ExportAndTheDragHandleWriteTheFigureForTheChosenPasses)
{
    // One note a row over the default chord: three notes a pass.
    setPattern (processor, { makeNote (0, 24, 0), makeNote (24, 48, 1), makeNote (48, 72, 2) }, 0, 96);

    for (const auto passes : { 1, 2, 4 })
    {
        SCOPED_TRACE (passes);
        view.setExportPasses (passes);
        EXPECT_EQ (view.getExportPasses(), passes);

        // A name without an extension gets .mid.
        view.exportMidiTo (folder.getChildFile ("out" + juce::String (passes)));
        EXPECT_EQ (view.getStatusText(), "");
        // Three notes a pass give 3, 6 and 12 note-ons, so the chosen number of passes really
        // reaches the file.
        EXPECT_EQ (countNoteOns (folder.getChildFile ("out" + juce::String (passes) + ".mid")), 3 * passes);

        // Dragging writes a file of its own with the same number of passes, so what is dropped
        // elsewhere matches the export.
        const auto dragged = view.writeMidiForDrag();
        EXPECT_TRUE (dragged.existsAsFile());
        EXPECT_TRUE (dragged.hasFileExtension ("mid"));
        EXPECT_EQ (countNoteOns (dragged), 3 * passes);
    }

    // The file is written whole or not at all: a folder in the way says so.
    const auto blocked = folder.getChildFile ("blocked.mid");
    // A directory with the name of the target makes the write fail. It must still be there
    // afterwards, so the export may not clear it out of the way.
    blocked.createDirectory();
    view.exportMidiTo (blocked);
    EXPECT_TRUE (view.getStatusText().contains ("blocked.mid")) << view.getStatusText();
    EXPECT_TRUE (blocked.isDirectory());
}

} // namespace

//==============================================================================
// Recording: the button is the host parameter, the toggles are the processor's settings.
TEST_F (PatternEditorViewTest, RecordButtonMovesTheHostParameterAndFollowsIt)
{
    auto& button = view.getRecordButton();
    auto& record = processor.getRecordParameter();
    ASSERT_FALSE (record.get());
    EXPECT_FALSE (button.getToggleState());

    // Measures how far red stands above the stronger of green and blue. A grey gives 0, whatever
    // its brightness, so one threshold tells the lit button from the plain one.
    const auto redness = [&button]
    {
        const auto colour = render (button).getPixelAt (6, 6);
        return (int) colour.getRed() - juce::jmax ((int) colour.getGreen(), (int) colour.getBlue());
    };
    EXPECT_LT (redness (), 40);

    // Each click is one gesture of the host parameter and turns it over.
    for (const auto on : { true, false, true })
    {
        // A new recorder for each click, so the expected record is always a single "bve".
        HostRecorder host (processor);
        button.triggerClick();
        // Waits for the button and not for the parameter, because the button shows the state only
        // after the parameter has changed and reported back.
        EXPECT_TRUE (dispatchUntil ([&] { return button.getToggleState() == on; }));
        EXPECT_EQ (record.get(), on);
        EXPECT_EQ (host.of (record), "bve");
        EXPECT_EQ (host.numParametersTouched(), 1);
    }
    EXPECT_GT (redness(), 40);

    // No clock runs yet: the take waits for one.
    view.audioUpdate();
    EXPECT_EQ (view.getRecordStatusText(), "Record: starts with the clock");

    // The host's automation from its audio thread shows through the message loop.
    std::thread hostThread ([&record] { record.setValueNotifyingHost (0.0f); });
    hostThread.join();
    EXPECT_TRUE (dispatchUntil ([&] { return !button.getToggleState(); }));
    view.audioUpdate();
    EXPECT_EQ (view.getRecordStatusText(), "");

    // Set on the message thread, so the button must follow without a message being run.
    record.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (button.getToggleState());
}

TEST_F (PatternEditorViewTest, QuantiseAndOverdubWriteAndShowTheSettings)
{
    auto& quantise = view.getQuantiseButton();
    auto& overdub = view.getOverdubButton();
    EXPECT_TRUE (quantise.getToggleState());
    EXPECT_FALSE (overdub.getToggleState());

    const auto settings = [this] { return std::pair { processor.getRecordQuantise(), processor.getRecordOverdub() }; };
    struct Click
    {
        juce::Button* button;
        std::pair<bool, bool> expected;
    };
    // The clicks build on one another from the defaults, quantise on and overdub off, and end
    // there again. Both values are compared each time, so a button that changes the other's
    // setting is noticed.
    for (const auto& [button, expected] : { Click { &quantise, { false, false } }, Click { &overdub, { false, true } },
                                            Click { &quantise, { true, true } }, Click { &overdub, { true, false } } })
    {
        button->triggerClick();
        // The copy in the capture is needed because C++17 does not let a lambda capture a
        // structured binding by name.
        EXPECT_TRUE (dispatchUntil ([&, expected = expected] { return settings() == expected; })) << button->getButtonText();
    }

    // A restored project's settings show with the next refresh.
    Kestrova saved;
    saved.setRecordQuantise (false);
    saved.setRecordOverdub (true);
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    view.audioUpdate();
    EXPECT_FALSE (quantise.getToggleState());
    EXPECT_TRUE (overdub.getToggleState());

    Kestrova fresh;
    fresh.getStateInformation (state);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    view.audioUpdate();
    EXPECT_TRUE (quantise.getToggleState());
    EXPECT_FALSE (overdub.getToggleState());
}

namespace
{
// One block of a tick (250 samples at 120 bpm, 48 kHz) at a song tick, with the given input.
void playTick (Kestrova& processor, TestPlayHead& head, juce::int64 tick, std::initializer_list<juce::MidiMessage> input = {}, bool playing = true)
{
    head.playing = playing;
    // The play head counts in beats, so tick 48 is 0.5. At 120 bpm a beat lasts half a second,
    // 24000 samples at 48 kHz, and 24000 / 96 gives the block of 250.
    head.ppq = (double) tick / 96.0;
    juce::AudioBuffer<float> buffer (1, 250);
    buffer.clear();
    // The messages are put at sample 0, the very start of the tick, so a recorded note begins and
    // ends on the tick it was sent with.
    juce::MidiBuffer midi;
    for (const auto& message : input)
        midi.addEvent (message, 0);
    processor.processBlock (buffer, midi);
}
} // namespace

TEST_F (PatternEditorViewTest, AFullTakeSaysSoAndACollectedTakeShowsInTheGrid)
{
    TestPlayHead head;
    processor.setPlayConfigDetails (1, 1, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    // The processor keeps a pointer to this local object, so the pointer is set back to null
    // before the test ends and the object goes.
    processor.setPlayHead (&head);
    setPattern (processor, {}, 0, 96);

    // More notes than the ring holds: the status says so while Record stays on.
    processor.getRecordParameter() = true;
    // Declared outside the loop, because the blocks after it must continue from the same song
    // position without a jump.
    juce::int64 tick = 0;
    for (; tick < 5000; ++tick)
    {
        playTick (processor, head, tick, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOff (1, 60) });
        // Looks at the status early as well, to show that the message about the full take replaces
        // the normal one and was not there from the start.
        if (tick == 0)
        {
            view.audioUpdate();
            EXPECT_EQ (view.getRecordStatusText(), "Recording...");
        }
    }
    ASSERT_TRUE (processor.isTakeFull());
    view.audioUpdate();
    EXPECT_EQ (view.getRecordStatusText(), "Take full: no more notes");

    processor.getRecordParameter() = false;
    // The take ends when a block is processed with Record off, so one more block has to run before
    // the take is collected.
    playTick (processor, head, tick++);
    processor.collectTake();
    view.audioUpdate();
    EXPECT_EQ (view.getRecordStatusText(), "");

    // A short take: C4 over the loop's first quarter, E4 over its third; it replaces the full one.
    processor.getRecordParameter() = true;
    // The next beat after the current position. The tick is 5001 here, 5001 / 96 is 52 in whole
    // numbers, and 53 * 96 gives 5088.
    const auto start = (tick / 96 + 1) * 96;
    for (juce::int64 t = tick; t < start + 96; ++t)
    {
        // Negative until the beat begins, from -87 on, so the blocks up to there carry no notes
        // and the take starts in silence.
        const auto at = t - start;
        if (at == 0)
            playTick (processor, head, t, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) });
        else if (at == 24)
            playTick (processor, head, t, { juce::MidiMessage::noteOff (1, 60) });
        else if (at == 48)
            playTick (processor, head, t, { juce::MidiMessage::noteOn (1, 64, (juce::uint8) 127) });
        else if (at == 72)
            playTick (processor, head, t, { juce::MidiMessage::noteOff (1, 64) });
        else
            playTick (processor, head, t);
    }
    // The song stops, which ends the take as well.
    playTick (processor, head, start + 96, {}, false);
    processor.getRecordParameter() = false;
    processor.collectTake();
    view.audioUpdate();
    // The play head is about to go out of scope, while the processor lives on in the fixture.
    processor.setPlayHead (nullptr);

    ASSERT_EQ (notesOf (processor).size(), 2u);
    auto& grid = view.getPatternEditor();
    const auto image = render (grid);
    // Ticks 12 and 60 are the middles of the notes, 0 to 24 and 48 to 72, well away from their
    // borders.
    const auto at = [&] (juce::int64 ticks, int row) { return image.getPixelAt (grid.ticksToX (ticks), grid.rowToY (row) + 6); };
    EXPECT_TRUE (colourNear (at (12, 0), NOTE_COLOUR));
    EXPECT_TRUE (colourNear (at (60, 1), NOTE_COLOUR));
    // The crossed checks make sure that each note lies on its own row and that the whole grid is
    // not simply in the note's colour.
    EXPECT_FALSE (colourNear (at (60, 0), NOTE_COLOUR));
    EXPECT_FALSE (colourNear (at (12, 1), NOTE_COLOUR));
}

//==============================================================================
// The view fits what matters: the loop across, the pattern's and the held rows up and down.
TEST_F (PatternEditorViewTest, ALoadedPatternFillsTheGridAtEverySize)
{
    // A two-beat figure on rows 0 to 5, far off the default zoom and scroll.
    Pattern twoBeats (96);
    twoBeats.loopStart = 0;
    twoBeats.loopEnd = 192;
    // One note a row, end to end from tick 0 to 144, so all six rows are in use and the loop's end
    // at 192 lies behind the last note.
    for (int row = 0; row < 6; ++row)
        twoBeats.getNotes().push_back (makeNote (row * 24, row * 24 + 24, row));
    const auto file = folder.getChildFile ("two-beats.kvpreset");
    ASSERT_TRUE (twoBeats.saveToFile (file));

    auto& grid = view.getPatternEditor();
    for (const auto& [width, height] : { std::pair { 624, 434 }, std::pair { 1184, 754 }, std::pair { 1904, 1154 } })
    {
        SCOPED_TRACE (juce::String (width) + "x" + juce::String (height));
        view.setBounds (0, 0, width, height);
        // Zoom and scroll are set far off before each load, so a view that does not fit anew
        // cannot pass with what the round before left behind.
        state.pixelsPerBeat = 32;
        state.pixelsPerNote = 8;
        state.editorOffsetX = 5000;
        state.editorOffsetY = -3000;
        view.loadPresetFrom (file);

        // ticksToX does not count the horizontal scroll, so the offset is taken off to get the
        // place within the grid.
        const auto loopStartX = grid.ticksToX (0) - state.editorOffsetX;
        const auto loopEndX = grid.ticksToX (192) - state.editorOffsetX;
        // The loop has to take at least 70 percent of the width, and the two checks below keep it
        // wholly inside, so it is neither tiny nor cut off.
        EXPECT_GE (loopEndX - loopStartX, 0.7 * grid.getWidth());
        EXPECT_GE (loopStartX, 0);
        EXPECT_LE (loopEndX, grid.getWidth());

        // Every row in use lies inside the grid, tall enough for its name.
        EXPECT_GE (state.pixelsPerNote, 16);
        // Higher rows lie further up, so row 5 decides the upper edge and the bottom of row 0 the
        // lower one.
        EXPECT_GE (grid.rowToY (5), 0);
        EXPECT_LE (grid.rowToY (0) + state.pixelsPerNote, grid.getHeight());
    }

    // The zoom moved by hand stays until asked: the F key fits again.
    state.pixelsPerBeat = 40;
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress ('f')));
    EXPECT_GE (grid.ticksToX (192) - grid.ticksToX (0), 0.7 * grid.getWidth());
    state.pixelsPerBeat = 40;
    view.getFitButton().triggerClick();
    // The click goes through the message queue, so the zoom is the one set by hand until the queue
    // is run.
    pumpMessages();
    EXPECT_GT (state.pixelsPerBeat, 40);
}

TEST_F (PatternEditorViewTest, TheCellsGrowWithTheWindow)
{
    state.pixelsPerBeat = 100;
    state.pixelsPerNote = 12;
    const auto before = view.getPatternEditor().getBounds();
    // Makes the view larger by the size of the grid. The expected zoom uses the grid's measured
    // bounds, so it holds whatever share of the growth the grid gets.
    view.setBounds (0, 0, 640 + before.getWidth(), 480 + before.getHeight());
    const auto after = view.getPatternEditor().getBounds();

    // The zoom keeps its ratio to the grid, so about the same stretch of music stays in sight: a
    // grid grown from 400 to 800 pixels would go from 100 to 200 pixels a beat.
    EXPECT_EQ (state.pixelsPerBeat, juce::roundToInt (100.0 * after.getWidth() / before.getWidth()));
    EXPECT_EQ (state.pixelsPerNote, juce::roundToInt (12.0 * after.getHeight() / before.getHeight()));
}

TEST_F (PatternEditorViewTest, TheLoopLengthShowsAndTypesAsOneStep)
{
    auto& box = view.getLoopLengthBox();
    setPattern (processor, { makeNote (0, 24) }, 96, 288);
    // The loop was set directly in the processor, so the view is told to show it: 288 - 96 = 192
    // ticks are 2 beats.
    view.loopChanged();
    EXPECT_EQ (box.getText(), "2");

    struct Case
    {
        const char* typed;
        juce::int64 loopEnd; // unchanged for text that is no length
        const char* shown;
    };
    // Lengths are typed in beats and the start stays at 96: "4" gives 384 ticks, and " 1.5 " gives
    // 144 despite its spaces. Zero, a negative number, a word and a length that is far too large
    // leave the loop alone, and the box returns to "1.50".
    for (const auto& c : { Case { "4", 96 + 384, "4" }, Case { " 1.5 ", 96 + 144, "1.50" }, Case { "0", 96 + 144, "1.50" },
             Case { "-2", 96 + 144, "1.50" }, Case { "two", 96 + 144, "1.50" }, Case { "1e9", 96 + 144, "1.50" } })
    {
        SCOPED_TRACE (c.typed);
        const auto steps = processor.getUndoManager().getUndoDescriptions().size();
        box.setText (c.typed, juce::sendNotificationSync);
        EXPECT_EQ (processor.getPattern().loopStart, 96);
        EXPECT_EQ (processor.getPattern().loopEnd, c.loopEnd);
        EXPECT_EQ (box.getText(), c.shown);
        // Tells the accepted inputs from the refused ones. The first has a loop end of its own;
        // the second shares its end with the refused ones and is known by its text. A refused
        // input must add no step.
        const auto changed = c.loopEnd != 96 + 144 || juce::String (c.typed).trim() == "1.5";
        EXPECT_EQ (processor.getUndoManager().getUndoDescriptions().size(), steps + (changed ? 1 : 0));
    }

    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Change loop");
    view.undo();
    EXPECT_EQ (processor.getPattern().loopEnd, 96 + 384);
    EXPECT_EQ (box.getText(), "4");
}

// Only what sounds lights: the slot that plays, and not while a take records.
TEST_F (PatternEditorViewTest, OnlyThePlayingSlotShowsTheCursorAndLitNotes)
{
    setPattern (processor, { makeNote (0, 96, 0) }, 0, 384);
    // Both slots hold the same pattern, so any difference seen below comes from which slot plays
    // and not from the notes.
    processor.setPattern (1, processor.getPattern (0));
    TestPlayHead head;
    auto& grid = view.getPatternEditor();

    // Position 0.5 is tick 48, inside the note from 0 to 96.
    playBlock (processor, head, 0.5, { 60 });
    view.audioUpdate();
    EXPECT_GE (grid.shownPlayTicks, 0);
    EXPECT_GT (grid.lastPlayX, 0);
    EXPECT_EQ (GridPainter::slotNotice (processor), "");

    // B is edited while A plays: no cursor, nothing lit, and the grid says so.
    processor.setEditedSlot (1);
    playBlock (processor, head, 0.75, { 60 });
    view.audioUpdate();
    // -1 stands for no position to show. Tick 72 still lies inside the note and slot A sounds it,
    // so the missing cursor is due to the slot and not to silence.
    EXPECT_EQ (grid.shownPlayTicks, -1);
    EXPECT_EQ (grid.lastPlayX, 0);
    EXPECT_EQ (GridPainter::slotNotice (processor), juce::String::fromUTF8 ("Editing B \xc2\xb7 A plays"));
    const auto image = render (view);
    // The note's bounds count from the grid's corner and the image from the view's, so the grid's
    // position is added.
    const auto note = grid.getNoteBounds (notesOf (processor)[0]) + grid.getPosition();
    EXPECT_FALSE (colourNear (image.getPixelAt (note.getX() + 10, note.getCentreY()), ACCENT_LIGHT_COLOUR));

    // Back on A, while Record takes: the figure rests, nothing lights.
    processor.setEditedSlot (0);
    processor.getRecordParameter().setValueNotifyingHost (1.0f);
    playBlock (processor, head, 1.0, { 60 });
    playBlock (processor, head, 1.25, { 60 });
    // Without a running take the missing cursor below would say nothing about recording, so the
    // test stops here if none has begun.
    ASSERT_TRUE (processor.isTaking());
    view.audioUpdate();
    EXPECT_EQ (grid.shownPlayTicks, -1);
    processor.getRecordParameter().setValueNotifyingHost (0.0f);
}

TEST_F (PatternEditorViewTest, TheEmptyGridPointsAtPresetsOnlyWhenThereAreSome)
{
    const auto empty = folder.getChildFile ("none");
    empty.createDirectory();
    // A second view on the same processor and state, because the factory folder is given when a
    // view is built and the fixture's view has a different one.
    PatternEditorView bare { processor, state, empty };
    bare.setVisible (true);
    bare.setBounds (0, 0, 640, 480);
    // The user's folder of this test's home holds none either.
    ASSERT_TRUE (bare.getPresetLibrary().listPresets().empty());
    EXPECT_FALSE (bare.getPatternEditor().hintNamesPresets);

    const auto factory = folder.getChildFile ("factory");
    factory.createDirectory();
    // An empty pattern is enough: the hint depends on whether there are presets, not on what they
    // contain.
    ASSERT_TRUE (Pattern (96).saveToFile (factory.getChildFile ("up.kvpreset")));
    PatternEditorView withPresets { processor, state, factory };
    withPresets.setVisible (true);
    EXPECT_TRUE (withPresets.getPatternEditor().hintNamesPresets);
}

// A drag of an inspector bar passes many values; the history keeps it as one step.
TEST_F (PatternEditorViewTest, AnInspectorDragIsOneStep)
{
    setPattern (processor, { makeNote (0, 48, 0, 0.2), makeNote (96, 144, 1, 0.2) });
    auto& grid = view.getPatternEditor();
    grid.patternReplaced();
    // commandModifier is Ctrl or, on a Mac, Cmd, so the key selects all notes on each platform.
    grid.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    ASSERT_TRUE (view.getNoteInspector().isVisible());

    auto& velocity = view.getNoteInspector().getSlider (NoteInspector::velocity);
    // The history is compared with its length before the drag, so the check holds whatever was in
    // it already.
    const auto steps = processor.getUndoManager().getUndoDescriptions().size();
    velocity.mouseDown (mouseAt (velocity, 10, 10, left));
    // Ten movements from x = 20 to 110. If each were kept as a step of its own, the history would
    // grow by more than the one allowed below.
    for (int x = 20; x <= 110; x += 10)
        velocity.mouseDrag (dragAt (velocity, x, 10, 10, left));
    velocity.mouseUp (mouseAt (velocity, 110, 10));

    const auto notes = notesOf (processor);
    EXPECT_GT (notes[0].data.velocity, 0.5);
    // One drag sets both selected notes to the same value, not just the first.
    EXPECT_EQ (notes[0].data.velocity, notes[1].data.velocity);
    EXPECT_EQ (processor.getUndoManager().getUndoDescriptions().size(), steps + 1);
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Change notes");

    view.undo();
    // Compared exactly, because the undo brings back the stored notes and does not calculate the
    // old velocity again.
    EXPECT_EQ (notesOf (processor)[0].data.velocity, 0.2);
    EXPECT_EQ (notesOf (processor)[1].data.velocity, 0.2);
}
