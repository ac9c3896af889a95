#include "PatternEditorView.h"

#include "engine/Kestrova.h"

#include <cmath>
#include <initializer_list>

namespace
{
// Preset items follow the "Browse..." item's id.
constexpr int firstPresetItemId = PatternEditorView::browseItemId + 1;

constexpr int percentBarWidth = 72;
constexpr int swingGridBoxWidth = 72;
constexpr int newVariationButtonWidth = 104;

const juce::String swingTooltip { "Delays every second step of the swing grid: 50 % plays straight, 66 % gives a triplet feel, 75 % a dotted one." };
const juce::String swingGridTooltip { "The steps that swing pairs up: eighths or sixteenths." };
const juce::String newVariationTooltip { "Draws anew which notes play in which pass, for the notes whose chance is below 100 %." };
const juce::String gateTooltip { "Plays each note at this share of its drawn length. Above 100 % a note lasts at most until the next note of its row, or the loop end." };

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

int textWidth (const juce::Label& label)
{
    return static_cast<int> (std::ceil (label.getFont().getStringWidthFloat (label.getText()))) + 8;
}
} // namespace

PatternEditorView::PatternEditorView (Kestrova& p, EditorState& state, const juce::File& systemPresetsFolder)
    : processor (p),
      editorState (state),
      presetLibrary (p.getGlobalSettings().getPresetsDir(), systemPresetsFolder),
      fileChooser ("Pattern preset", presetLibrary.getUserFolder(), juce::String ("*") + PresetLibrary::fileExtension),
      patternEditor (p, state, *this),
      beatBar (p, state, *this)
{
    saveButton.setButtonText ("Save pattern...");
    saveButton.onClick = [this]
    {
        fileChooser.launchAsync (juce::FileBrowserComponent::saveMode
                                     | juce::FileBrowserComponent::canSelectFiles
                                     | juce::FileBrowserComponent::warnAboutOverwriting,
                                 [this] (const juce::FileChooser& chooser) { savePresetTo (chooser.getResult()); });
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
    loopResetSlider.onValueChange = [this]
    {
        processor.setLoopReset (loopResetSlider.getValue());
        processor.requestStopAll();
    };

    // Asynchronous on purpose: a stored reset that is not a whole number reaches the processor
    // as the whole number the control shows, shortly after the tab opens.
    loopResetSlider.setValue (processor.getLoopReset(), juce::sendNotificationAsync);

    loopResetLabel.setText ("Reset every (beats):", juce::dontSendNotification);
    loopResetLabel.setJustificationType (juce::Justification::centredLeft);

    statusLabel.setJustificationType (juce::Justification::centredLeft);

    setUpToolbarLabel (swingLabel, nameOf (processor.getSwingParameter()), swingTooltip);
    setUpPercentBar (swingSlider, nameOf (processor.getSwingParameter()), swingTooltip);
    swingAttachment = std::make_unique<juce::SliderParameterAttachment> (processor.getSwingParameter(), swingSlider);

    // The items follow the parameter's choices in order: the attachment maps index to index.
    setUpToolbarLabel (swingGridLabel, nameOf (processor.getSwingGridParameter()), swingGridTooltip);
    swingGridBox.addItemList (processor.getSwingGridParameter().choices, 1);
    swingGridBox.setTitle (nameOf (processor.getSwingGridParameter()));
    swingGridBox.setTooltip (swingGridTooltip);
    swingGridAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (processor.getSwingGridParameter(), swingGridBox);

    setUpToolbarLabel (gateLabel, nameOf (processor.getGateParameter()), gateTooltip);
    setUpPercentBar (gateSlider, nameOf (processor.getGateParameter()), gateTooltip);
    gateAttachment = std::make_unique<juce::SliderParameterAttachment> (processor.getGateParameter(), gateSlider);

    newVariationButton.setButtonText ("New variation");
    newVariationButton.setTooltip (newVariationTooltip);
    newVariationButton.onClick = [this] { processor.drawNewVariation(); };

    patternEditor.onInspectedNotesChanged = [this] { noteInspector.refresh(); };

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
                                                                  &swingGridBox, &gateLabel, &gateSlider,
                                                                  &noteInspector, &newVariationButton })
        addAndMakeVisible (child);
}

void PatternEditorView::visibilityChanged()
{
    layout();
}

void PatternEditorView::resized()
{
    layout();
}

void PatternEditorView::layout()
{
    if (! isVisible())
        return;

    auto area = getLocalBounds().reduced (8);

    auto row1 = area.removeFromTop (24);
    loopResetLabel.setBounds (row1.removeFromLeft (textWidth (loopResetLabel)));
    loopResetSlider.setBounds (row1.removeFromLeft (96));
    snapSlider.setBounds (row1.removeFromRight (96));
    snapLabel.setBounds (row1.removeFromRight (64));

    area.removeFromTop (8);

    auto row2 = area.removeFromTop (24);
    loadButton.setBounds (row2.removeFromLeft (100));
    saveButton.setBounds (row2.removeFromLeft (100));
    row2.removeFromLeft (8);
    statusLabel.setBounds (row2);

    area.removeFromTop (8);

    // How the pattern plays, left to right; a narrow window squeezes the last ones to nothing.
    auto row3 = area.removeFromTop (24);
    struct LabelledControl
    {
        juce::Label& label;
        juce::Component& control;
        int controlWidth;
    };

    for (const auto& item : { LabelledControl { swingLabel, swingSlider, percentBarWidth },
                              LabelledControl { swingGridLabel, swingGridBox, swingGridBoxWidth },
                              LabelledControl { gateLabel, gateSlider, percentBarWidth } })
    {
        item.label.setBounds (row3.removeFromLeft (textWidth (item.label)));
        item.control.setBounds (row3.removeFromLeft (item.controlWidth));
        row3.removeFromLeft (12);
    }

    area.removeFromTop (8);

    // The notes under edit, then the variation of the notes that play by chance.
    auto row4 = area.removeFromTop (24);
    noteInspector.setBounds (row4.removeFromLeft (noteInspector.getIdealWidth()));
    row4.removeFromLeft (12);
    newVariationButton.setBounds (row4.removeFromLeft (newVariationButtonWidth));

    area.removeFromTop (8);

    beatBar.setBounds (area.removeFromTop (20));
    patternEditor.setBounds (area);
}

void PatternEditorView::audioUpdate()
{
    patternEditor.audioUpdate();
}

void PatternEditorView::repaintGridAndBar()
{
    patternEditor.repaint();
    beatBar.repaint();
}

void PatternEditorView::resetView()
{
    editorState.editorOffsetX = 0;
    editorState.editorOffsetY = 0;
    repaintGridAndBar();
}

void PatternEditorView::scroll (float dx, float dy)
{
    editorState.editorOffsetX = juce::jmax (0, editorState.editorOffsetX - static_cast<int> (dx * 250.0f));
    editorState.editorOffsetY = editorState.editorOffsetY + static_cast<int> (dy * -250.0f);
    repaintGridAndBar();
}

void PatternEditorView::zoom (float dx, float dy)
{
    editorState.pixelsPerBeat = juce::jmax (32, editorState.pixelsPerBeat - static_cast<int> (dx * -80.0f));
    editorState.pixelsPerNote = juce::jmax (8, editorState.pixelsPerNote - static_cast<int> (dy * -30.0f));
    repaintGridAndBar();
}

void PatternEditorView::loadPresetFrom (const juce::File& file)
{
    statusLabel.setText ({}, juce::dontSendNotification);

    if (file == juce::File())
        return;

    if (! processor.loadPatternFromFile (file))
    {
        statusLabel.setText ("Could not load a pattern from " + file.getFileName(), juce::dontSendNotification);
        return;
    }

    patternEditor.patternReplaced();
    repaint();
}

juce::PopupMenu PatternEditorView::createLoadMenu()
{
    menuPresets = presetLibrary.listPresets();

    juce::PopupMenu menu;
    bool previousIsFactory = false;

    for (size_t i = 0; i < menuPresets.size(); ++i)
    {
        const auto& preset = menuPresets[i];
        if (preset.isFactory && ! previousIsFactory && i > 0)
            menu.addSeparator();

        menu.addItem (firstPresetItemId + static_cast<int> (i), preset.name);
        previousIsFactory = preset.isFactory;
    }

    if (! menuPresets.empty())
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
                             [this] (const juce::FileChooser& chooser) { loadPresetFrom (chooser.getResult()); });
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

    if (! processor.getPattern().saveToFile (file))
        statusLabel.setText ("Could not save the pattern to " + file.getFileName(), juce::dontSendNotification);
}
