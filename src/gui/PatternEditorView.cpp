/*
 * Builds the tab around the note grid: toolbar, play settings, row names, beat bar and a floating
 * inspector. Controls write to the processor directly or through parameter attachments, and edits
 * of the reset and the loop length capture the state before them so that one undo step can be
 * recorded. Changes made elsewhere come back as messages from the slot and undo broadcasters and
 * through the polling in audioUpdate. It is also the grid's host: it keeps scroll and zoom in the
 * shared editor state, repaints the grid with its bar and row names, and moves patterns to and
 * from files.
 */
#include "PatternEditorView.h"

#include "BehaviourSettingsEditor.h"
#include "Palette.h"
#include "engine/Kestrova.h"
#include "engine/PatternMidi.h"
#include "engine/Ticks.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace
{
// Preset items follow the "Browse..." item's id.
constexpr int firstPresetItemId = PatternEditorView::browseItemId + 1;

constexpr int dragHandleWidth = 24;
constexpr int rowNamesWidth = 48;
constexpr int beatBarHeight = 20;

const juce::String loopResetStepName { "Change reset" };
const juce::String loadPresetStepName { "Load preset" };
const juce::String importMidiStepName { "Import MIDI" };
const juce::String midiWildcard { "*.mid;*.midi" };
const int exportPassChoices[] = { 1, 2, 4, 8, 16 };
// An item's id is this number plus its count of passes, so 104 stands for 4 passes. The offset
// keeps these ids apart from the dismissed menu's 0.
constexpr int firstPassesItemId = 100;
const juce::String loopResetTooltip { "Restarts the pattern every so many beats of the song (0 = never)." };
// The upper limit for a typed loop length; the longest accepted one in ticks is this number times
// the timebase.
constexpr int maxTypedLoopBeats = 4096;
const juce::String loopLengthStepName { "Change loop" };
const juce::String loopLengthTooltip { "The loop's length in beats: click to type a new one." };
const juce::String fitTooltip { "Fits the loop and the rows in use to the grid (key F)." };

bool isMidiFile (const juce::String& path)
{
    // JUCE takes a list of endings separated by semicolons here and ignores case, so "A.MID"
    // counts too.
    return juce::File (path).hasFileExtension ("mid;midi");
}

const juce::String swingTooltip { "Delays every second step of the swing grid: 50 % plays straight, 66 % gives a triplet feel, 75 % a dotted one." };
const juce::String swingGridTooltip { "The steps that swing pairs up: eighths or sixteenths." };
const juce::String newVariationTooltip { "Draws anew which notes play in which pass, for the notes whose chance is below 100 %." };
const juce::String gateTooltip { "Plays each note at this share of its drawn length. Above 100 % a note lasts at most until the next note of its row, or the loop end." };
const juce::String rateTooltip { "Plays the pattern at this multiple of the song's tempo: 1/2x takes twice as long, 2x half as long." };
const juce::String retriggerTooltip { "While the host plays, the first key after all were up can start the pattern again from its loop start: "
                                      "on the song's grid, or on the key itself." };
const juce::String recordTooltip { "While the song or the pattern's own clock runs, the keys you play pass through and are taken down; "
                                   "when Record goes off or the song stops, the take becomes the pattern (one undo step). A host can automate it to punch in on a bar." };
const juce::String quantiseTooltip { "Moves each recorded note to the nearest step of the snap." };
const juce::String overdubTooltip { "Off: a take replaces the pattern. On: it is added to the notes already there." };
const juce::String recordingText { "Recording..." };
const juce::String armedText { "Record: starts with the clock" };
const juce::String takeFullText { "Take full: no more notes" };
const juce::String slotTooltip { "Each instance holds eight patterns. The one you edit is filled, the one playing underlined, one waiting to play outlined; a dot marks those with notes." };

// Controls and labels take the parameters' names, which hosts show too.
juce::String nameOf (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getName (64);
}

// A percentage as a bar that shows its number: a drag sideways changes it, a click types one in.
void setUpPercentBar (juce::Slider& slider, const juce::String& title, const juce::String& tooltip)
{
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setTextValueSuffix (" %");
    // The bar is short: a press where it is clicked must not jump the value, and a drag over
    // the whole range takes a comfortable distance.
    slider.setSliderSnapsToMousePosition (false);
    // The number of pixels a drag takes to cross the whole range, whatever the width of the bar.
    slider.setMouseDragSensitivity (200);
    slider.setTitle (title);
    slider.setTooltip (tooltip);
}

void setUpToolbarLabel (juce::Label& label, const juce::String& name, const juce::String& tooltip)
{
    label.setText (name + ":", juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setTooltip (tooltip);
}

// The items follow the parameter's choices in order: the attachment maps index to index.
std::unique_ptr<juce::ComboBoxParameterAttachment> setUpChoiceBox (juce::ComboBox& box, juce::Label& label,
    juce::AudioParameterChoice& parameter, const juce::String& tooltip)
{
    setUpToolbarLabel (label, nameOf (parameter), tooltip);
    // Ids start at 1 because a combo box uses 0 for nothing selected.
    box.addItemList (parameter.choices, 1);
    box.setTitle (nameOf (parameter));
    box.setTooltip (tooltip);
    // Made after the box has its items, since the attachment selects one of them at once. The
    // caller has to keep the returned object: the link between box and parameter ends with it.
    return std::make_unique<juce::ComboBoxParameterAttachment> (parameter, box);
}

int textWidth (const juce::Label& label)
{
    // Rounded up, with the label's own border and 2 spare pixels: a text 40.3 wide with borders of
    // 10 gives 41 + 10 + 2 = 53.
    return static_cast<int> (std::ceil (label.getFont().getStringWidthFloat (label.getText()))) + label.getBorderSize().getLeftAndRight() + 2;
}

// The whole pixels a turn of the wheel moves the view by, rounded towards 0; a turn far beyond
// any wheel's (or not a number) moves it no further than the view can go.
juce::int64 wheelPixels (float delta, float pixelsPerTurn) noexcept
{
    const auto pixels = delta * pixelsPerTurn;
    // Not a number is the one value unequal to itself. It is caught here because converting it to
    // an integer is undefined; the clamp below keeps other huge values inside the range of the
    // target type.
    if (!(pixels == pixels))
        return 0;
    return static_cast<juce::int64> (juce::jlimit (-4.0e9f, 4.0e9f, pixels));
}
} // namespace

// slotsShown is indexed by slot number, so another number of slots must stop the build here until
// the flags are adapted.
static_assert (Kestrova::numSlots == 8, "one shown flag a slot");

// Members are built in the order of their declaration, not of this list: presetLibrary has to be
// declared ahead of fileChooser, which takes its folder from it.
PatternEditorView::PatternEditorView (Kestrova& p, EditorState& state, const juce::File& systemPresetsFolder)
    : processor (p)
    , editorState (state)
    , presetLibrary (p.getGlobalSettings().getPresetsDir(), systemPresetsFolder)
    , fileChooser ("Pattern preset", presetLibrary.getUserFolder(), juce::String ("*") + PresetLibrary::fileExtension)
    , patternEditor (p, state, *this)
    , beatBar (p, state, *this)
    , midiChooser ("MIDI file", juce::File::getSpecialLocation (juce::File::userHomeDirectory), midiWildcard)
{
    saveButton.setButtonText ("Save pattern...");
    saveButton.onClick = [this]
    {
        // The dialog opens in the user's presets folder, which a new user does not have yet.
        presetLibrary.getUserFolder().createDirectory();
        // launchAsync returns at once, so the chooser has to be a member: it must still exist when
        // the dialog is answered.
        fileChooser.launchAsync (juce::FileBrowserComponent::saveMode
                | juce::FileBrowserComponent::canSelectFiles
                | juce::FileBrowserComponent::warnAboutOverwriting,
            [this] (const juce::FileChooser& chooser)
            { savePresetTo (chooser.getResult()); });
    };

    loadButton.setButtonText ("Load pattern...");
    loadButton.onClick = [this]
    {
        // The menu is answered later, when the tab may already be closed; the safe pointer is null
        // by then and the choice is ignored.
        createLoadMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
            [safeThis = juce::Component::SafePointer<PatternEditorView> (this)] (int itemId)
            {
                if (safeThis != nullptr)
                    safeThis->loadMenuItemChosen (itemId);
            });
    };

    snapSlider.setSliderStyle (juce::Slider::IncDecButtons);
    snapSlider.setRange (1.0, 16.0, 1.0);
    // Set before onValueChange is assigned and without a notification, so that showing the stored
    // value does not count as a change.
    snapSlider.setValue (editorState.divisor, juce::dontSendNotification);
    snapSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 32, 24);
    snapSlider.onValueChange = [this]
    {
        editorState.divisor = static_cast<int> (snapSlider.getValue());
        patternEditor.repaint();
    };

    snapLabel.setText ("Snap:", juce::dontSendNotification);
    snapLabel.setJustificationType (juce::Justification::centredLeft);

    loopResetSlider.setSliderStyle (juce::Slider::IncDecButtons);
    loopResetSlider.setRange (0.0, 65535.0, 1.0);
    loopResetSlider.setNumDecimalPlacesToDisplay (0);
    loopResetSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 32, 24);
    // The state captured here serves twice: as the "before" of the undo step and, while it is
    // held, as the sign that a drag is under way, which loopResetChanged and
    // changeListenerCallback look for.
    loopResetSlider.onDragStart = [this]
    { resetDragStart = PatternChange::capture (processor); };
    loopResetSlider.onValueChange = [this]
    { loopResetChanged(); };
    loopResetSlider.onDragEnd = [this]
    {
        if (!resetDragStart.has_value())
            return;

        // Moved out and cleared before recording, so the drag counts as over by the time anything
        // reacts to the new step.
        const auto before = std::move (*resetDragStart);
        resetDragStart.reset();
        processor.recordPatternChange (before, loopResetStepName);
    };

    // Asynchronous on purpose: a stored reset that is not a whole number reaches the processor
    // as the whole number the control shows, shortly after the tab opens.
    const auto shownReset = loopResetSlider.getValue();
    loopResetSlider.setValue (processor.getLoopReset(), juce::sendNotificationAsync);
    // The flag tells the pending callback to record no undo step: a stored 2.4 shows as 2 and is
    // passed on quietly. It is set just when the shown value really moved; without a move no
    // callback comes, and a flag left set would swallow the step of the user's first change.
    adoptingStoredReset = loopResetSlider.getValue() != shownReset;

    loopResetLabel.setText ("Reset every:", juce::dontSendNotification);
    loopResetLabel.setJustificationType (juce::Justification::centredLeft);
    loopResetLabel.setTooltip (loopResetTooltip);
    loopResetSlider.setTooltip (loopResetTooltip);

    statusLabel.setJustificationType (juce::Justification::centredLeft);

    setUpToolbarLabel (swingLabel, nameOf (processor.getSwingParameter()), swingTooltip);
    setUpPercentBar (swingSlider, nameOf (processor.getSwingParameter()), swingTooltip);
    // The attachment takes range and value from the parameter, so neither is set by hand.
    swingAttachment = std::make_unique<juce::SliderParameterAttachment> (processor.getSwingParameter(), swingSlider);

    swingGridAttachment = setUpChoiceBox (swingGridBox, swingGridLabel, processor.getSwingGridParameter(), swingGridTooltip);

    setUpToolbarLabel (gateLabel, nameOf (processor.getGateParameter()), gateTooltip);
    setUpPercentBar (gateSlider, nameOf (processor.getGateParameter()), gateTooltip);
    gateAttachment = std::make_unique<juce::SliderParameterAttachment> (processor.getGateParameter(), gateSlider);

    rateAttachment = setUpChoiceBox (rateBox, rateLabel, processor.getRateParameter(), rateTooltip);
    retriggerAttachment = setUpChoiceBox (retriggerBox, retriggerLabel, processor.getRetriggerParameter(), retriggerTooltip);
    // Also on the Behaviour tab; here beside the other controls a player reaches for while playing.
    latchAttachment = setUpChoiceBox (latchBox, latchLabel, processor.getLatchParameter(), BehaviourSettingsEditor::latchTooltip);

    newVariationButton.setButtonText ("New variation");
    newVariationButton.setTooltip (newVariationTooltip);
    newVariationButton.onClick = [this]
    { processor.drawNewVariation(); };

    noteInspector.onDragStarted = [this]
    { patternEditor.beginNotesDrag(); };
    // Ending the drag closes the step in the history, so the buttons are brought up to date after
    // it.
    noteInspector.onDragEnded = [this]
    {
        patternEditor.endNotesDrag();
        updateUndoButtons();
    };

    // A grid edit may have given the slot its first note or taken its last.
    patternEditor.onInspectedNotesChanged = [this]
    {
        noteInspector.refresh();
        updateInspectorVisibility();
        slotButtons.refresh();
    };

    setUpToolbarLabel (slotLabel, nameOf (processor.getPatternSlotParameter()), slotTooltip);
    shownSlot = processor.getEditedSlot();
    // The processor lives on when the tab closes, so this registration and the one with the undo
    // manager are taken back in the destructor.
    processor.getSlotBroadcaster().addChangeListener (this);

    recordButton.setButtonText (nameOf (processor.getRecordParameter()));
    recordButton.setTooltip (recordTooltip);
    // A plain text button keeps no on/off state by itself; the attachment needs one to pass on to
    // the parameter.
    recordButton.setClickingTogglesState (true);
    recordButton.setColour (juce::TextButton::buttonOnColourId, RECORD_ON_COLOUR);
    recordButton.setColour (juce::TextButton::textColourOnId, HIGHLIGHT_COLOUR);
    recordAttachment = std::make_unique<juce::ButtonParameterAttachment> (processor.getRecordParameter(), recordButton);

    quantiseButton.setButtonText ("Quantise");
    quantiseButton.setTooltip (quantiseTooltip);
    // Quantise and Overdub have no attachment here: a click writes straight to the processor, and
    // updateRecordControls reads the settings back.
    quantiseButton.onClick = [this]
    { processor.setRecordQuantise (quantiseButton.getToggleState()); };

    overdubButton.setButtonText ("Overdub");
    overdubButton.setTooltip (overdubTooltip);
    overdubButton.onClick = [this]
    { processor.setRecordOverdub (overdubButton.getToggleState()); };

    recordStatusLabel.setJustificationType (juce::Justification::centredLeft);
    recordStatusLabel.setFont (juce::Font (14.0f));
    // A scale of 1 stops the label from squeezing its text; getPlayStripWidth makes the strip wide
    // enough for it instead.
    recordStatusLabel.setMinimumHorizontalScale (1.0f);
    updateRecordControls();

    undoButton.setButtonText ("Undo");
    undoButton.onClick = [this]
    { undo(); };
    redoButton.setButtonText ("Redo");
    redoButton.onClick = [this]
    { redo(); };

    presetBrowser.onPresetChosen = [this] (const juce::File& file)
    { loadPresetFrom (file); };

    rowNames.onRowLoopsChanged = [this]
    { repaintGridAndBar(); };

    importMidiButton.setButtonText ("Import MIDI...");
    importMidiButton.setTooltip ("Makes the pattern from a MIDI file: its pitches from the lowest up become the rows. You can also drop a file on the grid.");
    importMidiButton.onClick = [this]
    {
        midiChooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            [this] (const juce::FileChooser& chooser)
            { importMidiFrom (chooser.getResult()); });
    };

    exportMidiButton.setButtonText ("Export MIDI...");
    exportMidiButton.setTooltip ("Writes the pattern as played over the keys held now (C4, E4, G4 when none are), with the current settings, "
                                 "to a MIDI file; the menu also sets how many loop passes it holds.");
    exportMidiButton.onClick = [this]
    {
        createExportMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&exportMidiButton),
            [safeThis = juce::Component::SafePointer<PatternEditorView> (this)] (int itemId)
            {
                if (safeThis != nullptr)
                    safeThis->exportMenuItemChosen (itemId);
            });
    };

    midiDragHandle.writeFile = [this]
    { return writeMidiForDrag(); };

    fitButton.setButtonText ("Fit");
    fitButton.setTooltip (fitTooltip);
    fitButton.onClick = [this]
    { fitView(); };

    // One click opens the editor, and leaving it by clicking elsewhere keeps the typed text
    // instead of discarding it.
    loopLengthBox.setEditable (true, true, false);
    loopLengthBox.setJustificationType (juce::Justification::centred);
    loopLengthBox.setTooltip (loopLengthTooltip);
    loopLengthBox.setTitle ("Loop length (beats)");
    loopLengthBox.setColour (juce::Label::outlineColourId, LOOP_MARKER_COLOUR);
    loopLengthBox.setMinimumHorizontalScale (1.0f);
    // Runs for typed text alone: updateLoopLengthBox sets the text without a notification, so the
    // two do not call each other in a circle.
    loopLengthBox.onTextChange = [this]
    { setLoopLengthFromText (loopLengthBox.getText()); };
    updateLoopLengthBox();

    processor.getUndoManager().addChangeListener (this);
    updateUndoButtons();

    addAndMakeVisible (loadButton);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (beatBar);
    addAndMakeVisible (patternEditor);
    addAndMakeVisible (loopResetSlider);
    addAndMakeVisible (loopResetLabel);
    addAndMakeVisible (snapSlider);
    addAndMakeVisible (snapLabel);
    addAndMakeVisible (statusLabel);

    // Order matters in this list: a component added later is drawn above the ones before it.
    for (auto* child : std::initializer_list<juce::Component*> { &swingLabel, &swingSlider, &swingGridLabel,
             &swingGridBox, &gateLabel, &gateSlider, &rateLabel, &rateBox,
             &retriggerLabel, &retriggerBox, &latchLabel, &latchBox,
             &undoButton, &redoButton, &presetBrowser, &rowNames,
             &importMidiButton, &exportMidiButton, &midiDragHandle,
             &slotLabel, &slotButtons, &recordButton, &quantiseButton, &overdubButton, &recordStatusLabel,
             &fitButton, &loopLengthBox,
             // Last, so above the grid, which they float over.
             &noteInspector, &newVariationButton })
        addAndMakeVisible (child);

    updateInspectorVisibility();
    patternEditor.hintNamesPresets = !presetLibrary.listPresets().empty();
    // The slot the tab opens on counts as seen, so coming back to it later keeps the view instead
    // of fitting it.
    slotsShown[(size_t)shownSlot] = true;
}

PatternEditorView::~PatternEditorView()
{
    processor.getSlotBroadcaster().removeChangeListener (this);
    processor.getUndoManager().removeChangeListener (this);
}

void PatternEditorView::visibilityChanged()
{
    // The octave setting may have changed on the Behaviour tab, the preset folders elsewhere.
    if (isVisible())
    {
        rowNames.refresh();
        presetBrowser.refresh();
        patternEditor.hintNamesPresets = !presetLibrary.listPresets().empty();
    }
    // layout does nothing while the tab is hidden, so a resize that happened meanwhile is caught
    // up with here.
    layout();
}

void PatternEditorView::resized()
{
    layout();
}

namespace
{
constexpr int rowHeight = 24;
constexpr int rowGap = 4;
constexpr int groupGap = 8;
constexpr int playControlWidth = 108;
constexpr int minimumPresetListWidth = 120;
constexpr int maximumPresetListWidth = 240;

int buttonWidth (juce::TextButton& button)
{
    // At least twice the row height, so a short word such as "Fit" still gives a button of 48
    // pixels.
    return juce::jmax (rowHeight * 2, button.getBestWidthForHeight (rowHeight));
}

int toggleWidth (juce::ToggleButton& button)
{
    // The look and feel measures the text at the button's height.
    button.setSize (button.getWidth(), rowHeight);
    // Measuring resizes the button itself, so the caller has to set its bounds afterwards, as
    // layOutPlayStrip does.
    button.changeWidthToFitText();
    return button.getWidth();
}
} // namespace

int PatternEditorView::getPlayStripWidth() const
{
    // The widest label decides the column all labels share: 80 pixels of text and 108 of control
    // give 188, unless a recording message needs more. The longest message is measured even when
    // none is shown, so the strip keeps its width when recording starts.
    auto labels = 0;
    for (const auto* label : { &loopResetLabel, &snapLabel, &swingLabel, &swingGridLabel, &gateLabel, &rateLabel, &latchLabel, &retriggerLabel })
        labels = juce::jmax (labels, textWidth (*label));

    // Wide enough for the longest word on the take beside Record.
    auto status = 0;
    for (const auto* text : { &recordingText, &armedText, &takeFullText })
        status = juce::jmax (status, static_cast<int> (std::ceil (recordStatusLabel.getFont().getStringWidthFloat (*text))) + recordStatusLabel.getBorderSize().getLeftAndRight());

    return juce::jmax (labels + playControlWidth, status);
}

// Cuts the rows it uses off the top of the area it is given, so the caller goes on with what is
// left. Returns the number of rows, 1 or 2.
int PatternEditorView::layOutToolbar (juce::Rectangle<int>& area)
{
    // What acts on the pattern: the slots and the history on the left, the files after them. A
    // window too narrow for one row gives the files a second one.
    const auto slotsWidth = textWidth (slotLabel) + slotButtons.getIdealWidth();
    const auto historyWidth = buttonWidth (undoButton) + buttonWidth (redoButton) + groupGap + buttonWidth (fitButton);
    const auto filesWidth = buttonWidth (loadButton) + buttonWidth (saveButton) + groupGap
        + buttonWidth (importMidiButton) + buttonWidth (exportMidiButton) + dragHandleWidth;
    const auto firstWidth = slotsWidth + groupGap + historyWidth;
    // The preset list is counted at its smallest, 120 pixels. With 400 for the first group and 500
    // for the files, one row needs 400 + 8 + 120 + 8 + 500 = 1036 pixels.
    const auto oneRow = firstWidth + groupGap + minimumPresetListWidth + groupGap + filesWidth <= area.getWidth();

    auto first = area.removeFromTop (rowHeight);
    slotLabel.setBounds (first.removeFromLeft (textWidth (slotLabel)));
    slotButtons.setBounds (first.removeFromLeft (slotButtons.getIdealWidth()));
    first.removeFromLeft (groupGap);
    undoButton.setBounds (first.removeFromLeft (buttonWidth (undoButton)));
    redoButton.setBounds (first.removeFromLeft (buttonWidth (redoButton)));
    first.removeFromLeft (groupGap);
    fitButton.setBounds (first.removeFromLeft (buttonWidth (fitButton)));
    first.removeFromLeft (groupGap);

    // What the first group left over, or a fresh row below it when the window is too narrow.
    auto files = first;
    if (!oneRow)
    {
        area.removeFromTop (rowGap);
        files = area.removeFromTop (rowHeight);
    }

    // Taken from the right edge inwards, so the code lists these controls in the reverse of their
    // order on screen.
    midiDragHandle.setBounds (files.removeFromRight (dragHandleWidth));
    exportMidiButton.setBounds (files.removeFromRight (buttonWidth (exportMidiButton)));
    importMidiButton.setBounds (files.removeFromRight (buttonWidth (importMidiButton)));
    files.removeFromRight (groupGap);
    saveButton.setBounds (files.removeFromRight (buttonWidth (saveButton)));
    loadButton.setBounds (files.removeFromRight (buttonWidth (loadButton)));
    files.removeFromRight (groupGap);
    // The list comes last and takes the remaining width up to 240 pixels; in a single row the test
    // above leaves it 120 or more.
    presetBrowser.setBounds (files.removeFromRight (juce::jmin (maximumPresetListWidth, files.getWidth())));

    area.removeFromTop (groupGap);
    return oneRow ? 1 : 2;
}

void PatternEditorView::layOutPlayStrip (juce::Rectangle<int> strip)
{
    // How the pattern plays, one setting a row, then recording and the last message.
    const auto labelWidth = strip.getWidth() - playControlWidth;
    const std::pair<juce::Label*, juce::Component*> settings[] = {
        { &loopResetLabel, &loopResetSlider }, { &snapLabel, &snapSlider }, { &swingLabel, &swingSlider },
        { &swingGridLabel, &swingGridBox }, { &gateLabel, &gateSlider }, { &rateLabel, &rateBox },
        { &latchLabel, &latchBox }, { &retriggerLabel, &retriggerBox }
    };

    for (const auto& [label, control] : settings)
    {
        auto row = strip.removeFromTop (rowHeight);
        label->setBounds (row.removeFromLeft (labelWidth));
        control->setBounds (row);
        strip.removeFromTop (rowGap);
    }

    // The loop has already left a gap of 4 after the last setting; 4 more make the group gap of 8.
    strip.removeFromTop (groupGap - rowGap);
    recordButton.setBounds (strip.removeFromTop (rowHeight));
    strip.removeFromTop (rowGap);

    auto toggles = strip.removeFromTop (rowHeight);
    quantiseButton.setBounds (toggles.removeFromLeft (toggleWidth (quantiseButton)));
    overdubButton.setBounds (toggles.removeFromRight (toggleWidth (overdubButton)));
    strip.removeFromTop (rowGap);

    recordStatusLabel.setBounds (strip.removeFromTop (rowHeight));
    strip.removeFromTop (rowGap);

    // A message about a file that could not be read or written, over as many lines as it needs.
    statusLabel.setBounds (strip);
}

void PatternEditorView::layOutInspector()
{
    // Over the foot of the grid while notes are selected, so the grid never moves for it.
    const auto grid = patternEditor.getBounds();
    const auto variationWidth = buttonWidth (newVariationButton);
    // The button for new variations shares the inspector's panel. If both fit side by side the
    // panel is one row of 24 plus padding, otherwise two rows of 24 with a gap of 4, the button at
    // the right of the lower one.
    const auto oneRowWidth = noteInspector.getIdealWidth (1) + groupGap + variationWidth;
    const auto oneRow = oneRowWidth <= grid.getWidth();
    const auto height = (oneRow ? rowHeight : 2 * rowHeight + rowGap) + 2 * NoteInspector::padding;
    const auto width = oneRow ? oneRowWidth : noteInspector.getIdealWidth (2);

    // Stands on the grid's bottom edge and is cut to the grid's size, so in a small window it does
    // not ask for more room than the grid has.
    const juce::Rectangle<int> panel (grid.getX(), grid.getBottom() - height, juce::jmin (grid.getWidth(), width), juce::jmin (grid.getHeight(), height));

    noteInspector.setBounds (panel);
    auto inner = panel.reduced (NoteInspector::padding);
    newVariationButton.setBounds (oneRow ? inner.removeFromRight (variationWidth).withHeight (rowHeight)
                                         : inner.removeFromBottom (rowHeight).removeFromRight (variationWidth));
}

void PatternEditorView::layout()
{
    // Does nothing while hidden; visibilityChanged calls it again when the tab is shown.
    if (!isVisible())
        return;

    auto area = getLocalBounds().reduced (8);
    layOutToolbar (area);

    layOutPlayStrip (area.removeFromRight (getPlayStripWidth()));
    area.removeFromRight (groupGap);

    // The row names stand beside the grid's rows, so the beat bar starts where the grid does; the
    // corner above the names holds the loop's length.
    auto namesColumn = area.removeFromLeft (rowNamesWidth);
    // The names column was split off first, so the bar and the grid share the same left edge and
    // the same ticks stand above each other.
    beatBar.setBounds (area.removeFromTop (beatBarHeight));
    patternEditor.setBounds (area);
    loopLengthBox.setBounds (namesColumn.removeFromTop (beatBarHeight));
    // The box above took as much height as the beat bar, so the names start level with the grid's
    // top and match its rows.
    rowNames.setBounds (namesColumn.withHeight (area.getHeight()));

    layOutInspector();
    // Both need the grid's new bounds. The fit comes last because it sets zoom and offsets afresh,
    // and scaling afterwards would spoil it.
    followGridSize();
    fitIfPending();
}

std::vector<juce::Component*> PatternEditorView::getToolbarControls()
{
    // A list kept by hand: a control added to the toolbar or the play strip has to be added here
    // as well.
    return { &slotLabel, &slotButtons, &undoButton, &redoButton, &fitButton, &presetBrowser, &loadButton, &saveButton,
        &importMidiButton, &exportMidiButton, &midiDragHandle, &loopResetLabel, &loopResetSlider, &snapLabel, &snapSlider,
        &swingLabel, &swingSlider, &swingGridLabel, &swingGridBox, &gateLabel, &gateSlider, &rateLabel, &rateBox,
        &latchLabel, &latchBox, &retriggerLabel, &retriggerBox, &recordButton, &quantiseButton, &overdubButton,
        &recordStatusLabel, &statusLabel, &loopLengthBox };
}

void PatternEditorView::followGridSize()
{
    // The cells grow with the window: a bigger grid shows the same beats and rows larger, not
    // more empty ones.
    const auto bounds = patternEditor.getBounds();
    // The new bounds are remembered on each call, even when nothing is scaled. The first layout
    // finds empty old bounds, so a stored zoom is not stretched just because the tab opens.
    const auto before = std::exchange (lastGridBounds, bounds);
    if (before.isEmpty() || bounds.isEmpty() || (before.getWidth() == bounds.getWidth() && before.getHeight() == bounds.getHeight()))
        return;

    // From 800 to 1200 pixels wide the factor is 1.5: 40 pixels a beat become 60 and an offset of
    // 200 becomes 300, so the same beat stays at the left edge.
    const auto scaleX = static_cast<double> (bounds.getWidth()) / before.getWidth();
    const auto scaleY = static_cast<double> (bounds.getHeight()) / before.getHeight();
    const auto scaled = [] (int value, double factor, int least)
    {
        // Starts from the zoom as shown, not as stored, and clamps the result, so repeated
        // resizing stays within the grid's limits.
        return juce::jlimit (least, GridGeometry::zoomLimit, GridGeometry::toPixels (GridGeometry::shownZoom (value) * factor));
    };

    editorState.pixelsPerBeat = scaled (editorState.pixelsPerBeat, scaleX, GridGeometry::leastPixelsPerBeat);
    editorState.pixelsPerNote = scaled (editorState.pixelsPerNote, scaleY, GridGeometry::leastPixelsPerNote);
    editorState.editorOffsetX = juce::jlimit (0, GridGeometry::offsetLimit, GridGeometry::toPixels (GridGeometry::shownOffset (editorState.editorOffsetX) * scaleX));
    // Rows run both ways from the middle, so this offset may be negative, while the horizontal one
    // stops at 0.
    editorState.editorOffsetY = GridGeometry::shownOffset (GridGeometry::toPixels (GridGeometry::shownOffset (editorState.editorOffsetY) * scaleY));
    repaintGridAndBar();
}

void PatternEditorView::fitIfPending()
{
    // A wish for a fit waits until the grid has a size: the flag stays set, and a later layout,
    // refresh or change message tries again.
    if (!editorState.fitPending || patternEditor.getWidth() <= 0 || patternEditor.getHeight() <= 0)
        return;

    editorState.fitPending = false;
    fitView();
}

void PatternEditorView::audioUpdate()
{
    // A state restored on another thread changes the edited slot without a message.
    editedSlotMayHaveChanged (false);
    fitIfPending();
    updateLoopLengthBox();
    patternEditor.audioUpdate();
    rowNames.refresh();
    slotButtons.refresh();
    updateRecordControls();
}

void PatternEditorView::updateRecordControls()
{
    // A restored state may have changed the settings.
    quantiseButton.setToggleState (processor.getRecordQuantise(), juce::dontSendNotification);
    overdubButton.setToggleState (processor.getRecordOverdub(), juce::dontSendNotification);

    const auto recording = processor.getRecordParameter().get();
    // The first match wins: nothing when Record is off, then a full take ahead of a running one,
    // and the armed text when recording waits for the clock.
    const auto text = !recording             ? juce::String()
                      : processor.isTakeFull() ? takeFullText
                      : processor.isTaking()   ? recordingText
                                               : armedText;
    recordStatusLabel.setText (text, juce::dontSendNotification);
}

void PatternEditorView::repaintGridAndBar()
{
    // Bar and names have to follow the grid's scroll and zoom, so they are repainted with it or
    // they would no longer line up.
    patternEditor.repaint();
    beatBar.repaint();
    rowNames.repaint();
}

bool PatternEditorView::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One MIDI file among several is enough to accept the drag.
    return std::any_of (files.begin(), files.end(), isMidiFile);
}

void PatternEditorView::filesDropped (const juce::StringArray& files, int, int)
{
    // Takes the first MIDI file and stops: of a text file and two MIDI files, the first MIDI file
    // is imported.
    for (const auto& path : files)
    {
        if (isMidiFile (path))
        {
            importMidiFrom (juce::File (path));
            return;
        }
    }
}

void PatternEditorView::undo()
{
    // Steps the history directly and not through the grid's own undo, which would clamp the
    // indices; historyChanged drops them instead.
    processor.getUndoManager().undo();
    historyChanged();
}

void PatternEditorView::redo()
{
    processor.getUndoManager().redo();
    historyChanged();
}

void PatternEditorView::historyChanged()
{
    // Every index the grid holds may name another note now.
    patternEditor.patternReplaced();
    updateLoopLengthBox();
    // The undo manager's own message arrives later, so the same update is run at once. A null
    // source is not the slot broadcaster and therefore takes the path for history changes.
    changeListenerCallback (nullptr);
    slotButtons.refresh();
    repaintGridAndBar();
}

void PatternEditorView::editedSlotMayHaveChanged (bool fitNewSlot)
{
    const auto slot = processor.getEditedSlot();
    // Both the polling and the slot broadcaster lead here. Whichever comes first does the work,
    // and the other finds the slot already shown.
    if (slot == shownSlot)
        return;

    shownSlot = slot;
    // The grid's indices belong to the slot just left, so they go before anything is painted for
    // the new one.
    patternEditor.patternReplaced();
    presetBrowser.updateEditedMark();
    updateLoopLengthBox();

    // A slot the user turns to for the first time shows its loop; one seen before keeps the view,
    // and so does one a restored project opens on, with the zoom it saved.
    if (!std::exchange (slotsShown[(size_t)slot], true) && fitNewSlot)
        fitView();

    repaintGridAndBar();
}

void PatternEditorView::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A message from the slot broadcaster means the edited slot may be another one; anything else
    // is treated as a step or change in the history.
    if (source == &processor.getSlotBroadcaster())
    {
        editedSlotMayHaveChanged (true);
        fitIfPending();
        return;
    }

    // A copy into another slot, or a take, asks for a view that fits it.
    fitIfPending();

    updateUndoButtons();

    // A take collected on the processor's timer changes the notes without the grid knowing.
    repaintGridAndBar();
    slotButtons.refresh();

    // An undone or redone reset shows; during a drag of the control it already shows.
    if (!resetDragStart.has_value())
        loopResetSlider.setValue (processor.getLoopReset(), juce::dontSendNotification);

    presetBrowser.updateEditedMark();
}

void PatternEditorView::updateUndoButtons()
{
    auto& history = processor.getUndoManager();

    // The texts carry the name of the step, so this has to run after each change of the history,
    // not just when a button turns on or off.
    undoButton.setEnabled (history.canUndo());
    undoButton.setTooltip (history.canUndo() ? "Undo " + history.getUndoDescription() : juce::String ("Nothing to undo"));
    redoButton.setEnabled (history.canRedo());
    redoButton.setTooltip (history.canRedo() ? "Redo " + history.getRedoDescription() : juce::String ("Nothing to redo"));
}

void PatternEditorView::loopResetChanged()
{
    // Three cases meet here. A drag holds its own earlier state and records once at the end; a
    // stored value being adopted records nothing; a single change, such as a typed number,
    // captures the state now, before the processor gets the new value.
    const auto before = resetDragStart.has_value() || adoptingStoredReset
        ? std::optional<PatternChange::State>()
        : std::optional<PatternChange::State> (PatternChange::capture (processor));
    // Valid for one callback: the next change is the user's and has to be recorded.
    adoptingStoredReset = false;

    processor.setLoopReset (loopResetSlider.getValue());
    processor.requestStopAll();

    // A drag is recorded as one step when it ends.
    if (before.has_value())
        processor.recordPatternChange (*before, loopResetStepName);
}

void PatternEditorView::resetView()
{
    // Moves back to the origin but leaves the zoom as it is.
    editorState.editorOffsetX = 0;
    editorState.editorOffsetY = 0;
    repaintGridAndBar();
}

void PatternEditorView::scroll (float dx, float dy)
{
    // From the offsets the grid shows, which a restored state may hold beyond its limits.
    const auto x = static_cast<juce::int64> (GridGeometry::shownOffset (editorState.editorOffsetX)) - wheelPixels (dx, 250.0f);
    const auto y = static_cast<juce::int64> (GridGeometry::shownOffset (editorState.editorOffsetY)) + wheelPixels (dy, -250.0f);
    editorState.editorOffsetX = static_cast<int> (juce::jlimit ((juce::int64)0, (juce::int64)GridGeometry::offsetLimit, x));
    editorState.editorOffsetY = static_cast<int> (juce::jlimit ((juce::int64)-GridGeometry::offsetLimit, (juce::int64)GridGeometry::offsetLimit, y));
    repaintGridAndBar();
}

void PatternEditorView::zoom (float dx, float dy)
{
    // Subtracting a negative amount enlarges: a delta of 0.1 adds 8 pixels to a beat, or 3 to a
    // row.
    const auto beat = static_cast<juce::int64> (GridGeometry::shownZoom (editorState.pixelsPerBeat)) - wheelPixels (dx, -80.0f);
    const auto row = static_cast<juce::int64> (GridGeometry::shownZoom (editorState.pixelsPerNote)) - wheelPixels (dy, -30.0f);
    editorState.pixelsPerBeat = static_cast<int> (juce::jlimit ((juce::int64)GridGeometry::leastPixelsPerBeat, (juce::int64)GridGeometry::zoomLimit, beat));
    editorState.pixelsPerNote = static_cast<int> (juce::jlimit ((juce::int64)GridGeometry::leastPixelsPerNote, (juce::int64)GridGeometry::zoomLimit, row));
    repaintGridAndBar();
}

// For changes that must not move the view. loopEdited is the one that also fits it, when a change
// of the loop is complete.
void PatternEditorView::loopChanged()
{
    updateLoopLengthBox();
    repaint();
}

void PatternEditorView::loopEdited()
{
    updateLoopLengthBox();
    fitView();
}

// Chooses zoom and offsets so that the loop fills the width and the rows in use fill the height.
// Without a size it returns early and leaves fitPending as it was.
void PatternEditorView::fitView()
{
    const auto width = patternEditor.getWidth();
    const auto height = patternEditor.getHeight();
    if (width <= 0 || height <= 0)
        return;

    auto& pattern = processor.getPattern();
    const GridContext::PatternLock lock (pattern.getMutex());
    // At least 1, as the timebase is divided by below.
    const auto timebase = static_cast<double> (juce::jmax (1, pattern.getTimebase()));

    // Across: the loop with a small margin either side, or at least a beat.
    const auto loopStart = juce::jmax ((juce::int64)0, pattern.loopStart);
    // No shorter than a beat, which also rules out a division by zero for an empty loop.
    const auto loopTicks = static_cast<double> (juce::jmax (pattern.getLoopLength(), static_cast<juce::int64> (timebase)));
    const auto margin = juce::jlimit (4, 24, width / 40);
    // With a width of 800 the margin is 20; at a timebase of 96 a loop of 384 ticks gives 760 * 96
    // / 384 = 190 pixels a beat, before the limits apply.
    const auto ppb = juce::jlimit (GridGeometry::leastPixelsPerBeat, GridGeometry::mostFittedPixelsPerBeat,
        static_cast<int> ((width - 2 * margin) * timebase / loopTicks));
    editorState.pixelsPerBeat = ppb;
    // Places the loop start one margin in from the left edge. At 190 pixels a beat a loop starting
    // at tick 96 gives 190 + 1 - 20 = 171; one starting at 0 would give -19 and is held at 0.
    editorState.editorOffsetX = juce::jlimit (0, GridGeometry::offsetLimit,
        GridGeometry::toPixels (static_cast<double> (loopStart) / timebase * ppb) + 1 - margin);

    // Up and down: the rows the pattern draws on and the rows the held keys fill, a row spare
    // either side, centred; rows stay tall enough to read their names.
    auto lowest = 0;
    auto highest = juce::jmax (0, processor.getNumInputNotes() - 1);
    for (const auto& note : pattern.getNotes())
    {
        lowest = juce::jmin (lowest, note.data.noteNumber);
        highest = juce::jmax (highest, note.data.noteNumber);
    }

    // Above the foot of the grid, where the inspector floats over a selection.
    const auto usable = juce::jmax (1, height - (rowHeight + 2 * NoteInspector::padding));
    // The difference plus 1 counts the rows, and 2 more are the spare ones: rows 0 to 2 give 5.
    // Widened first, since rows far apart could overflow an int.
    const auto rows = static_cast<juce::int64> (highest) - lowest + 3;
    const auto ppn = static_cast<int> (juce::jlimit ((juce::int64)GridGeometry::leastFittedPixelsPerNote,
        (juce::int64)GridGeometry::mostFittedPixelsPerNote, usable / rows));
    editorState.pixelsPerNote = ppn;

    // The middle of the rows in use at the middle of the space above the inspector's place.
    const auto middleRow = (static_cast<double> (lowest) + highest) / 2.0;
    const auto bottomRoom = height - usable;
    // Shifts the middle row to the centre of the usable space. With 40 pixels kept free below, 30
    // a row and a middle row of 1, that is 20 - 30 + 1 = -9.
    editorState.editorOffsetY = GridGeometry::shownOffset (GridGeometry::toPixels (bottomRoom / 2.0 - ppn * middleRow + 1.0));

    // This fit also answers a pending one; left set, the flag would fit again later and undo a
    // scroll made since.
    editorState.fitPending = false;
    slotsShown[(size_t)processor.getEditedSlot()] = true;
    repaintGridAndBar();
}

juce::String PatternEditorView::getLoopLengthText() const
{
    const auto& pattern = processor.getPattern();
    // At a timebase of 96, 384 ticks read "4" and 400 ticks read "4.17". The limit on whole beats
    // keeps the conversion to an integer within its range.
    const auto beats = static_cast<double> (pattern.getLoopLength()) / juce::jmax (1, pattern.getTimebase());
    // Whole beats as they are, anything else to the hundredth.
    return beats == std::floor (beats) && std::abs (beats) < 1.0e9 ? juce::String (static_cast<juce::int64> (beats))
                                                                   : juce::String (beats, 2);
}

bool PatternEditorView::setLoopLengthFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto beats = trimmed.getDoubleValue();
    // getDoubleValue reads a number at the front and ignores what follows, so "4x" would pass as
    // 4; the characters are therefore checked apart. A lone "." gets through here but comes to 0
    // ticks and fails below.
    const auto readable = trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789.") && trimmed.indexOfChar ('.') == trimmed.lastIndexOfChar ('.');

    auto& pattern = processor.getPattern();
    const auto timebase = juce::jmax (1, pattern.getTimebase());
    // Rounded to the nearest tick: "2.5" at a timebase of 96 is 240.
    const auto ticks = std::round (beats * timebase);

    // Written as a negated comparison so that a value that is not a number is refused too. A
    // refusal puts the present length back in the box and returns false.
    if (!readable || !(ticks >= 1.0) || ticks > static_cast<double> (maxTypedLoopBeats) * timebase)
    {
        updateLoopLengthBox();
        return false;
    }

    // Captured before the write, as the undo step needs the old loop. The lock covers just the
    // assignment and is released before the second capture.
    const auto before = PatternChange::capture (processor);
    {
        const GridContext::PatternLock lock (pattern.getMutex());
        pattern.loopEnd = Ticks::add (pattern.loopStart, static_cast<juce::int64> (ticks));
    }

    // Typing the length the loop already has leaves no empty step in the history.
    if (!PatternChange::same (before, PatternChange::capture (processor)))
    {
        processor.requestRebuild();
        processor.recordPatternChange (before, loopLengthStepName);
    }

    loopEdited();
    return true;
}

void PatternEditorView::updateLoopLengthBox()
{
    // The refresh calls this again and again; setting the text while somebody types would cut the
    // entry short.
    if (!loopLengthBox.isBeingEdited())
        loopLengthBox.setText (getLoopLengthText(), juce::dontSendNotification);
}

void PatternEditorView::setExportPasses (int passes)
{
    // A number that is not among the offered choices is ignored and the present one stays.
    for (const auto choice : exportPassChoices)
        if (choice == passes)
            exportPasses = passes;
}

juce::PopupMenu PatternEditorView::createExportMenu() const
{
    juce::PopupMenu passes;
    for (const auto choice : exportPassChoices)
        passes.addItem (firstPassesItemId + choice, juce::String (choice) + (choice == 1 ? " pass" : " passes"), true, choice == exportPasses);

    juce::PopupMenu menu;
    menu.addItem (exportFileItemId, exportFileItemText);
    menu.addSubMenu ("Export passes", passes);
    return menu;
}

void PatternEditorView::exportMenuItemChosen (int itemId)
{
    if (itemId == exportFileItemId)
    {
        // The same chooser serves import and export; the flags passed at launch decide which
        // dialog opens.
        midiChooser.launchAsync (juce::FileBrowserComponent::saveMode
                | juce::FileBrowserComponent::canSelectFiles
                | juce::FileBrowserComponent::warnAboutOverwriting,
            [this] (const juce::FileChooser& chooser)
            { exportMidiTo (chooser.getResult()); });
        return;
    }

    // 0 is a dismissed menu.
    if (itemId > firstPassesItemId)
        setExportPasses (itemId - firstPassesItemId);
}

void PatternEditorView::updateInspectorVisibility()
{
    // Follows the selection and not the hovered note, so the panel does not pop up over the grid
    // as the mouse crosses it.
    const auto show = !patternEditor.selectedNotes.empty();
    noteInspector.setVisible (show);
    newVariationButton.setVisible (show);
}

void PatternEditorView::loadPresetFrom (const juce::File& file)
{
    // Clears the message of an earlier attempt, which would otherwise seem to be about this one.
    statusLabel.setText ({}, juce::dontSendNotification);

    if (file == juce::File())
        return;

    // The file is read completely before anything changes, so a file that cannot be loaded leaves
    // the present pattern as it was.
    const auto loaded = Pattern::loadFromFile (file);
    if (!loaded.has_value())
    {
        statusLabel.setText ("Could not load a pattern from " + file.getFileName(), juce::dontSendNotification);
        return;
    }

    // The reset in force is handed on unchanged. The grid's indices are dropped right after the
    // exchange, since they name notes of the old pattern.
    processor.changePattern (*loaded, processor.getLoopReset(), loadPresetStepName);
    patternEditor.patternReplaced();
    presetBrowser.presetLoaded (file.getFileNameWithoutExtension());
    updateUndoButtons();
    updateLoopLengthBox();
    fitView();
    repaint();
}

void PatternEditorView::importMidiFrom (const juce::File& file)
{
    statusLabel.setText ({}, juce::dontSendNotification);

    if (file == juce::File())
        return;

    const auto result = PatternMidi::importFile (file);
    if (!result.pattern.has_value())
    {
        statusLabel.setText (result.error, juce::dontSendNotification);
        return;
    }

    // Follows the same path as loading a preset, except that no preset name is set: the browser is
    // asked to update its edited mark instead.
    processor.changePattern (*result.pattern, processor.getLoopReset(), importMidiStepName);
    patternEditor.patternReplaced();
    presetBrowser.updateEditedMark();
    updateUndoButtons();
    updateLoopLengthBox();
    fitView();
    repaint();
}

void PatternEditorView::exportMidiTo (const juce::File& chosen)
{
    statusLabel.setText ({}, juce::dontSendNotification);

    if (chosen == juce::File())
        return;

    // A name without a MIDI ending gets one: "song" becomes "song.mid", and another ending is
    // replaced, so "song.txt" does too.
    const auto file = chosen.hasFileExtension ("mid;midi") ? chosen : chosen.withFileExtension (".mid");
    auto settings = PatternMidi::settingsOf (processor);
    settings.passes = getExportPasses();

    if (!PatternMidi::writeFile (PatternMidi::exportFigure (processor.getPattern(), settings), file))
        statusLabel.setText ("Could not write the MIDI file " + file.getFileName(), juce::dontSendNotification);
}

juce::File PatternEditorView::writeMidiForDrag()
{
    // Hosts name the clip after the file: the loaded preset's name says what the figure is.
    const auto name = presetBrowser.getLoadedName().isNotEmpty() ? presetBrowser.getLoadedName() : juce::String ("Kestrova pattern");
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Kestrova");
    // A preset's name may hold characters that a file name may not, so those are removed first.
    const auto file = folder.getChildFile (juce::File::createLegalFileName (name) + ".mid");

    auto settings = PatternMidi::settingsOf (processor);
    settings.passes = getExportPasses();

    // The folder is made first, and the file is not attempted if that fails. An empty File
    // returned to the drag handle stands for failure.
    if (!folder.createDirectory() || !PatternMidi::writeFile (PatternMidi::exportFigure (processor.getPattern(), settings), file))
    {
        statusLabel.setText ("Could not write the MIDI file for dragging", juce::dontSendNotification);
        return {};
    }

    return file;
}

juce::PopupMenu PatternEditorView::createLoadMenu()
{
    // Kept as a member, because the item ids are positions in this list and the choice arrives
    // after the function has returned.
    menuPresets = presetLibrary.listPresets();

    juce::PopupMenu menu;
    bool previousIsFactory = false;

    for (size_t i = 0; i < menuPresets.size(); ++i)
    {
        const auto& preset = menuPresets[i];
        // Sets the factory presets apart where they begin, but not at the very top of the menu.
        if (preset.isFactory && !previousIsFactory && i > 0)
            menu.addSeparator();

        menu.addItem (firstPresetItemId + static_cast<int> (i), preset.name);
        previousIsFactory = preset.isFactory;
    }

    if (!menuPresets.empty())
        menu.addSeparator();

    menu.addItem (browseItemId, browseItemText);
    return menu;
}

void PatternEditorView::loadMenuItemChosen (int itemId)
{
    if (itemId == browseItemId)
    {
        browseForPreset();
        return;
    }

    // 0 is a dismissed menu.
    const auto index = itemId - firstPresetItemId;
    if (index >= 0 && index < static_cast<int> (menuPresets.size()))
        loadPresetFrom (menuPresets[static_cast<size_t> (index)].file);
}

void PatternEditorView::browseForPreset()
{
    fileChooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [this] (const juce::FileChooser& chooser)
        { loadPresetFrom (chooser.getResult()); });
}

void PatternEditorView::savePresetTo (const juce::File& file)
{
    statusLabel.setText ({}, juce::dontSendNotification);

    // A cancelled dialog hands over an empty File, which ends the call without a message.
    if (file == juce::File())
        return;

    // The factory folder belongs to the package: a change there would vanish with the next update.
    if (presetLibrary.isInSystemFolder (file))
    {
        statusLabel.setText ("Factory presets are read-only: save to your own presets folder", juce::dontSendNotification);
        return;
    }

    if (!processor.getPattern().saveToFile (file))
    {
        statusLabel.setText ("Could not save the pattern to " + file.getFileName(), juce::dontSendNotification);
        return;
    }

    // The list is read again before the name is passed on, so that it can already hold the file
    // just written.
    presetBrowser.refresh();
    presetBrowser.presetLoaded (file.getFileNameWithoutExtension());
}
