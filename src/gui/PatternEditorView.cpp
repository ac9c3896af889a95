#include "PatternEditorView.h"

#include "BehaviourSettingsEditor.h"
#include "Palette.h"
#include "engine/Kestrova.h"
#include "engine/PatternMidi.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
// Preset items follow the "Browse..." item's id.
constexpr int firstPresetItemId = PatternEditorView::browseItemId + 1;

constexpr int percentBarWidth = 72;
constexpr int swingGridBoxWidth = 72;
constexpr int rateBoxWidth = 64;
constexpr int retriggerBoxWidth = 112;
constexpr int latchBoxWidth = 104;
constexpr int newVariationButtonWidth = 104;
constexpr int historyButtonWidth = 56;
constexpr int presetBrowserWidth = 200;
constexpr int fileButtonWidth = 100;
constexpr int midiButtonWidth = 96;
constexpr int dragHandleWidth = 24;
constexpr int passesBoxWidth = 56;
constexpr int rowNamesWidth = 40;
constexpr int slotButtonsHeight = 24;
constexpr int recordButtonWidth = 64;
constexpr int quantiseButtonWidth = 84;
constexpr int overdubButtonWidth = 80;

const juce::String loopResetStepName { "Change reset" };
const juce::String loadPresetStepName { "Load preset" };
const juce::String importMidiStepName { "Import MIDI" };
const juce::String midiWildcard { "*.mid;*.midi" };
const int exportPassChoices[] = { 1, 2, 4, 8, 16 };
constexpr int defaultExportPasses = 4;

const juce::String passesTooltip { "How many times the loop plays in an exported or dragged MIDI file." };

bool isMidiFile (const juce::String& path)
{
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
    box.addItemList (parameter.choices, 1);
    box.setTitle (nameOf (parameter));
    box.setTooltip (tooltip);
    return std::make_unique<juce::ComboBoxParameterAttachment> (parameter, box);
}

int textWidth (const juce::Label& label)
{
    return static_cast<int> (std::ceil (label.getFont().getStringWidthFloat (label.getText()))) + 8;
}

// The whole pixels a turn of the wheel moves the view by, rounded towards 0; a turn far beyond
// any wheel's (or not a number) moves it no further than the view can go.
juce::int64 wheelPixels (float delta, float pixelsPerTurn) noexcept
{
    const auto pixels = delta * pixelsPerTurn;
    if (!(pixels == pixels))
        return 0;
    return static_cast<juce::int64> (juce::jlimit (-4.0e9f, 4.0e9f, pixels));
}
} // namespace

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
        fileChooser.launchAsync (juce::FileBrowserComponent::saveMode
                | juce::FileBrowserComponent::canSelectFiles
                | juce::FileBrowserComponent::warnAboutOverwriting,
            [this] (const juce::FileChooser& chooser)
            { savePresetTo (chooser.getResult()); });
    };

    loadButton.setButtonText ("Load pattern...");
    loadButton.onClick = [this]
    {
        createLoadMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
            [safeThis = juce::Component::SafePointer<PatternEditorView> (this)] (int itemId)
            {
                if (safeThis != nullptr)
                    safeThis->loadMenuItemChosen (itemId);
            });
    };

    snapSlider.setSliderStyle (juce::Slider::IncDecButtons);
    snapSlider.setRange (1.0, 16.0, 1.0);
    snapSlider.setValue (editorState.divisor, juce::dontSendNotification);
    snapSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 32, 24);
    snapSlider.onValueChange = [this]
    {
        editorState.divisor = static_cast<int> (snapSlider.getValue());
        patternEditor.repaint();
    };

    snapLabel.setText ("Snap:", juce::dontSendNotification);
    snapLabel.setJustificationType (juce::Justification::centredRight);

    loopResetSlider.setSliderStyle (juce::Slider::IncDecButtons);
    loopResetSlider.setRange (0.0, 65535.0, 1.0);
    loopResetSlider.setNumDecimalPlacesToDisplay (0);
    loopResetSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 32, 24);
    loopResetSlider.onDragStart = [this]
    { resetDragStart = PatternChange::capture (processor); };
    loopResetSlider.onValueChange = [this]
    { loopResetChanged(); };
    loopResetSlider.onDragEnd = [this]
    {
        if (!resetDragStart.has_value())
            return;

        const auto before = std::move (*resetDragStart);
        resetDragStart.reset();
        processor.recordPatternChange (before, loopResetStepName);
    };

    // Asynchronous on purpose: a stored reset that is not a whole number reaches the processor
    // as the whole number the control shows, shortly after the tab opens.
    const auto shownReset = loopResetSlider.getValue();
    loopResetSlider.setValue (processor.getLoopReset(), juce::sendNotificationAsync);
    adoptingStoredReset = loopResetSlider.getValue() != shownReset;

    loopResetLabel.setText ("Reset every (beats):", juce::dontSendNotification);
    loopResetLabel.setJustificationType (juce::Justification::centredLeft);

    statusLabel.setJustificationType (juce::Justification::centredLeft);

    setUpToolbarLabel (swingLabel, nameOf (processor.getSwingParameter()), swingTooltip);
    setUpPercentBar (swingSlider, nameOf (processor.getSwingParameter()), swingTooltip);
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

    // A grid edit may have given the slot its first note or taken its last.
    patternEditor.onInspectedNotesChanged = [this]
    {
        noteInspector.refresh();
        slotButtons.refresh();
    };

    setUpToolbarLabel (slotLabel, nameOf (processor.getPatternSlotParameter()), slotTooltip);
    shownSlot = processor.getEditedSlot();
    processor.getSlotBroadcaster().addChangeListener (this);

    recordButton.setButtonText (nameOf (processor.getRecordParameter()));
    recordButton.setTooltip (recordTooltip);
    recordButton.setClickingTogglesState (true);
    recordButton.setColour (juce::TextButton::buttonOnColourId, RECORD_ON_COLOUR);
    recordButton.setColour (juce::TextButton::textColourOnId, HIGHLIGHT_COLOUR);
    recordAttachment = std::make_unique<juce::ButtonParameterAttachment> (processor.getRecordParameter(), recordButton);

    quantiseButton.setButtonText ("Quantise");
    quantiseButton.setTooltip (quantiseTooltip);
    quantiseButton.onClick = [this]
    { processor.setRecordQuantise (quantiseButton.getToggleState()); };

    overdubButton.setButtonText ("Overdub");
    overdubButton.setTooltip (overdubTooltip);
    overdubButton.onClick = [this]
    { processor.setRecordOverdub (overdubButton.getToggleState()); };

    recordStatusLabel.setJustificationType (juce::Justification::centredRight);
    recordStatusLabel.setMinimumHorizontalScale (0.8f);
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
    exportMidiButton.setTooltip ("Writes the pattern as played over the keys held now (C4, E4, G4 when none are), with the current settings, to a MIDI file.");
    exportMidiButton.onClick = [this]
    {
        midiChooser.launchAsync (juce::FileBrowserComponent::saveMode
                | juce::FileBrowserComponent::canSelectFiles
                | juce::FileBrowserComponent::warnAboutOverwriting,
            [this] (const juce::FileChooser& chooser)
            { exportMidiTo (chooser.getResult()); });
    };

    midiDragHandle.writeFile = [this]
    { return writeMidiForDrag(); };

    setUpToolbarLabel (passesLabel, "Export passes", passesTooltip);
    for (const auto passes : exportPassChoices)
        passesBox.addItem (juce::String (passes), passes);
    passesBox.setSelectedId (defaultExportPasses, juce::dontSendNotification);
    passesBox.setTitle ("Export passes");
    passesBox.setTooltip (passesTooltip);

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

    for (auto* child : std::initializer_list<juce::Component*> { &swingLabel, &swingSlider, &swingGridLabel,
             &swingGridBox, &gateLabel, &gateSlider, &rateLabel, &rateBox,
             &retriggerLabel, &retriggerBox, &latchLabel, &latchBox,
             &noteInspector, &newVariationButton,
             &undoButton, &redoButton, &presetBrowser, &rowNames,
             &importMidiButton, &exportMidiButton, &midiDragHandle,
             &passesLabel, &passesBox, &slotLabel, &slotButtons,
             &recordButton, &quantiseButton, &overdubButton, &recordStatusLabel })
        addAndMakeVisible (child);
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
    }
    layout();
}

void PatternEditorView::resized()
{
    layout();
}

void PatternEditorView::layout()
{
    if (!isVisible())
        return;

    auto area = getLocalBounds().reduced (8);

    auto row1 = area.removeFromTop (24);
    loopResetLabel.setBounds (row1.removeFromLeft (textWidth (loopResetLabel)));
    loopResetSlider.setBounds (row1.removeFromLeft (96));
    snapSlider.setBounds (row1.removeFromRight (96));
    snapLabel.setBounds (row1.removeFromRight (64));
    row1.removeFromLeft (12);
    importMidiButton.setBounds (row1.removeFromLeft (midiButtonWidth));
    exportMidiButton.setBounds (row1.removeFromLeft (midiButtonWidth));
    midiDragHandle.setBounds (row1.removeFromLeft (dragHandleWidth));

    area.removeFromTop (8);

    auto row2 = area.removeFromTop (24);
    undoButton.setBounds (row2.removeFromLeft (historyButtonWidth));
    redoButton.setBounds (row2.removeFromLeft (historyButtonWidth));
    row2.removeFromLeft (8);
    presetBrowser.setBounds (row2.removeFromLeft (presetBrowserWidth));
    row2.removeFromLeft (8);
    loadButton.setBounds (row2.removeFromLeft (fileButtonWidth));
    saveButton.setBounds (row2.removeFromLeft (fileButtonWidth));
    row2.removeFromLeft (8);
    statusLabel.setBounds (row2);

    area.removeFromTop (8);

    // How the pattern plays, left to right over two rows; a narrow window squeezes the last ones
    // of a row to nothing.
    struct LabelledControl
    {
        juce::Label& label;
        juce::Component& control;
        int controlWidth;
    };

    const auto layOutRow = [&area] (std::initializer_list<LabelledControl> items)
    {
        auto row = area.removeFromTop (24);
        for (const auto& item : items)
        {
            item.label.setBounds (row.removeFromLeft (textWidth (item.label)));
            item.control.setBounds (row.removeFromLeft (item.controlWidth));
            row.removeFromLeft (12);
        }
        area.removeFromTop (8);
    };

    layOutRow ({ { swingLabel, swingSlider, percentBarWidth }, { swingGridLabel, swingGridBox, swingGridBoxWidth },
        { gateLabel, gateSlider, percentBarWidth }, { rateLabel, rateBox, rateBoxWidth } });
    layOutRow ({ { retriggerLabel, retriggerBox, retriggerBoxWidth }, { latchLabel, latchBox, latchBoxWidth },
        { passesLabel, passesBox, passesBoxWidth } });

    // The notes under edit, then the variation of the notes that play by chance.
    auto row4 = area.removeFromTop (24);
    noteInspector.setBounds (row4.removeFromLeft (noteInspector.getIdealWidth()));
    row4.removeFromLeft (12);
    newVariationButton.setBounds (row4.removeFromLeft (newVariationButtonWidth));
    // Above the Record button, which it is about.
    row4.removeFromLeft (12);
    recordStatusLabel.setBounds (row4);

    area.removeFromTop (8);

    // The slot the grid below shows.
    auto row5 = area.removeFromTop (slotButtonsHeight);
    slotLabel.setBounds (row5.removeFromLeft (textWidth (slotLabel)));
    slotButtons.setBounds (row5.removeFromLeft (slotButtons.getIdealWidth()));
    // Recording, at the right end: a narrow window squeezes it before the slots.
    overdubButton.setBounds (row5.removeFromRight (overdubButtonWidth));
    quantiseButton.setBounds (row5.removeFromRight (quantiseButtonWidth));
    row5.removeFromRight (8);
    recordButton.setBounds (row5.removeFromRight (recordButtonWidth));

    area.removeFromTop (8);

    // The row names stand beside the grid's rows, so the beat bar starts where the grid does.
    auto namesColumn = area.removeFromLeft (rowNamesWidth);
    beatBar.setBounds (area.removeFromTop (20));
    patternEditor.setBounds (area);
    namesColumn.removeFromTop (20);
    rowNames.setBounds (namesColumn.withHeight (area.getHeight()));
}

void PatternEditorView::audioUpdate()
{
    // A state restored on another thread changes the edited slot without a message.
    editedSlotMayHaveChanged();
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
    const auto text = !recording             ? juce::String()
                      : processor.isTakeFull() ? takeFullText
                      : processor.isTaking()   ? recordingText
                                               : armedText;
    recordStatusLabel.setText (text, juce::dontSendNotification);
}

void PatternEditorView::repaintGridAndBar()
{
    patternEditor.repaint();
    beatBar.repaint();
    rowNames.repaint();
}

bool PatternEditorView::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(), isMidiFile);
}

void PatternEditorView::filesDropped (const juce::StringArray& files, int, int)
{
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
    changeListenerCallback (nullptr);
    slotButtons.refresh();
    repaintGridAndBar();
}

void PatternEditorView::editedSlotMayHaveChanged()
{
    const auto slot = processor.getEditedSlot();
    if (slot == shownSlot)
        return;

    shownSlot = slot;
    patternEditor.patternReplaced();
    presetBrowser.updateEditedMark();
    repaintGridAndBar();
}

void PatternEditorView::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &processor.getSlotBroadcaster())
    {
        editedSlotMayHaveChanged();
        return;
    }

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

    undoButton.setEnabled (history.canUndo());
    undoButton.setTooltip (history.canUndo() ? "Undo " + history.getUndoDescription() : juce::String ("Nothing to undo"));
    redoButton.setEnabled (history.canRedo());
    redoButton.setTooltip (history.canRedo() ? "Redo " + history.getRedoDescription() : juce::String ("Nothing to redo"));
}

void PatternEditorView::loopResetChanged()
{
    const auto before = resetDragStart.has_value() || adoptingStoredReset
        ? std::optional<PatternChange::State>()
        : std::optional<PatternChange::State> (PatternChange::capture (processor));
    adoptingStoredReset = false;

    processor.setLoopReset (loopResetSlider.getValue());
    processor.requestStopAll();

    // A drag is recorded as one step when it ends.
    if (before.has_value())
        processor.recordPatternChange (*before, loopResetStepName);
}

void PatternEditorView::resetView()
{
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
    const auto beat = static_cast<juce::int64> (GridGeometry::shownZoom (editorState.pixelsPerBeat)) - wheelPixels (dx, -80.0f);
    const auto row = static_cast<juce::int64> (GridGeometry::shownZoom (editorState.pixelsPerNote)) - wheelPixels (dy, -30.0f);
    editorState.pixelsPerBeat = static_cast<int> (juce::jlimit ((juce::int64)32, (juce::int64)GridGeometry::zoomLimit, beat));
    editorState.pixelsPerNote = static_cast<int> (juce::jlimit ((juce::int64)8, (juce::int64)GridGeometry::zoomLimit, row));
    repaintGridAndBar();
}

void PatternEditorView::loopChanged()
{
    repaint();
}

void PatternEditorView::loadPresetFrom (const juce::File& file)
{
    statusLabel.setText ({}, juce::dontSendNotification);

    if (file == juce::File())
        return;

    const auto loaded = Pattern::loadFromFile (file);
    if (!loaded.has_value())
    {
        statusLabel.setText ("Could not load a pattern from " + file.getFileName(), juce::dontSendNotification);
        return;
    }

    processor.changePattern (*loaded, processor.getLoopReset(), loadPresetStepName);
    patternEditor.patternReplaced();
    presetBrowser.presetLoaded (file.getFileNameWithoutExtension());
    updateUndoButtons();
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

    processor.changePattern (*result.pattern, processor.getLoopReset(), importMidiStepName);
    patternEditor.patternReplaced();
    presetBrowser.updateEditedMark();
    updateUndoButtons();
    repaint();
}

int PatternEditorView::getExportPasses() const
{
    return juce::jmax (1, passesBox.getSelectedId());
}

void PatternEditorView::exportMidiTo (const juce::File& chosen)
{
    statusLabel.setText ({}, juce::dontSendNotification);

    if (chosen == juce::File())
        return;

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
    const auto file = folder.getChildFile (juce::File::createLegalFileName (name) + ".mid");

    auto settings = PatternMidi::settingsOf (processor);
    settings.passes = getExportPasses();

    if (!folder.createDirectory() || !PatternMidi::writeFile (PatternMidi::exportFigure (processor.getPattern(), settings), file))
    {
        statusLabel.setText ("Could not write the MIDI file for dragging", juce::dontSendNotification);
        return {};
    }

    return file;
}

juce::PopupMenu PatternEditorView::createLoadMenu()
{
    menuPresets = presetLibrary.listPresets();

    juce::PopupMenu menu;
    bool previousIsFactory = false;

    for (size_t i = 0; i < menuPresets.size(); ++i)
    {
        const auto& preset = menuPresets[i];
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

    presetBrowser.refresh();
    presetBrowser.presetLoaded (file.getFileNameWithoutExtension());
}
