/*
 * Shows the global settings as controls whose callbacks write straight to the processor's
 * GlobalSettings, while refreshAndLayout carries the stored values back into the controls.
 * Becoming visible and being resized both lead there, so the tab shows current values whenever it
 * opens. Writing back into a control can fire its callback, which is why each update chooses its
 * kind of notification.
 */
#include "SettingsEditor.h"

#include "engine/Kestrova.h"

// Sets up the controls without reading any setting; the stored values arrive with the first
// refreshAndLayout that finds the component visible.
SettingsEditor::SettingsEditor (Kestrova& p)
    : processor (p)
{
    updateCheckToggle.setButtonText ("Check for updates automatically");
    updateCheckToggle.setTooltip ("When this is enabled, the plugin will automatically check for updates when loaded, at most once a day.");
    updateCheckToggle.onClick = [this] { processor.getGlobalSettings().setCheckForUpdates (updateCheckToggle.getToggleState()); };
    addAndMakeVisible (updateCheckToggle);

    const juce::String scaleTooltip { "The scaling factor of Kestrova's editor." };
    guiScaleSlider.setSliderStyle (juce::Slider::IncDecButtons);
    guiScaleSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 32, 24);
    guiScaleSlider.setRange (1.0, 3.0, 0.25);
    guiScaleSlider.setTooltip (scaleTooltip);
    // Stores the factor first, then applies it to the open editor; getActiveEditor gives null
    // while there is none.
    guiScaleSlider.onValueChange = [this] {
        const auto factor = static_cast<float> (guiScaleSlider.getValue());
        processor.getGlobalSettings().setGuiScaleFactor (factor);

        if (auto* editor = processor.getActiveEditor())
            editor->setScaleFactor (factor);
    };
    addAndMakeVisible (guiScaleSlider);

    guiScaleLabel.setText ("GUI Scale", juce::dontSendNotification);
    guiScaleLabel.setTooltip (scaleTooltip);
    addAndMakeVisible (guiScaleLabel);

    const juce::String modeTooltip { "Affects how the plugin behaves when the host is not playing." };
    // No item for NONE: only an instance's override can defer to the global mode.
    nonPlayingModeBox.addItem ("Silence", static_cast<int> (NonPlayingMode::SILENCE));
    // The enum's values serve as item ids, so onChange can cast an id straight back to a mode.
    // They have to stay non-zero, because a ComboBox uses 0 for no selection.
    nonPlayingModeBox.addItem ("Passthrough", static_cast<int> (NonPlayingMode::PASSTHROUGH));
    nonPlayingModeBox.addItem ("Pattern", static_cast<int> (NonPlayingMode::PATTERN));
    nonPlayingModeBox.setEditableText (false);
    nonPlayingModeBox.setTooltip (modeTooltip);
    nonPlayingModeBox.onChange = [this] {
        // With no selection there is nothing the user chose; keep whatever the file holds.
        if (const auto id = nonPlayingModeBox.getSelectedId(); id != 0)
            processor.getGlobalSettings().setNonPlayingMode (static_cast<NonPlayingMode> (id));
    };
    addAndMakeVisible (nonPlayingModeBox);

    nonPlayingModeLabel.setText ("Global non-playing mode", juce::dontSendNotification);
    nonPlayingModeLabel.setTooltip (modeTooltip);
    addAndMakeVisible (nonPlayingModeLabel);
}

void SettingsEditor::visibilityChanged()
{
    refreshAndLayout();
}

void SettingsEditor::resized()
{
    refreshAndLayout();
}

void SettingsEditor::refreshAndLayout()
{
    // Nothing is read or laid out while hidden; visibilityChanged catches up on both when the tab
    // is shown.
    if (! isVisible())
        return;

    auto& settings = processor.getGlobalSettings();

    updateCheckToggle.setToggleState (settings.getCheckForUpdates(), juce::dontSendNotification);
    // The slider snaps to its 0.25 steps, so a stored 1.3 shows as 1.25. When this moves the
    // slider, onValueChange runs later from the message loop, not inside this method.
    guiScaleSlider.setValue (settings.getGuiScaleFactor(), juce::sendNotificationAsync);

    // A mode without an item (NONE from a hand-edited file) shows no selection and is not written
    // back until the user picks one.
    const auto modeId = static_cast<int> (settings.getNonPlayingMode());

    if (nonPlayingModeBox.indexOfItemId (modeId) >= 0)
        nonPlayingModeBox.setSelectedId (modeId, juce::sendNotificationAsync);
    else
        nonPlayingModeBox.setSelectedId (0, juce::dontSendNotification);

    // Each removeFromTop cuts its strip off the area, so the order of the calls is the order on
    // screen. Three rows of 24, two gaps of 4 and the margin of 8 at both ends need a height of
    // 96.
    auto area = getLocalBounds().reduced (8);

    updateCheckToggle.setBounds (area.removeFromTop (24));

    area.removeFromTop (4);

    auto row = area.removeFromTop (24);
    guiScaleSlider.setBounds (row.removeFromLeft (96));
    guiScaleLabel.setBounds (row);

    area.removeFromTop (4);

    row = area.removeFromTop (24);
    nonPlayingModeBox.setBounds (row.removeFromLeft (128));
    nonPlayingModeLabel.setBounds (row);
}
