/*
 * Offers the presets of a PresetLibrary in a combo box with a step button on either side. A pick
 * or a step ends in choose(), which hands the preset's file to onPresetChosen and loads nothing
 * itself. The owner answers with presetLoaded(), which keeps the name and a tree of the pattern
 * for updateEditedMark() to compare with. showLoaded() then derives the shown text from the name
 * and the edited flag.
 */
#include "PresetBrowser.h"

#include "engine/Kestrova.h"

namespace
{
constexpr int stepButtonWidth = 24;
} // namespace

PresetBrowser::PresetBrowser (Kestrova& p, const PresetLibrary& l)
    : processor (p),
      library (l)
{
    previousButton.setButtonText ("<");
    previousButton.setTooltip ("Loads the previous preset of the list.");
    previousButton.onClick = [this] { previous(); };

    nextButton.setButtonText (">");
    nextButton.setTooltip ("Loads the next preset of the list.");
    nextButton.onClick = [this] { next(); };

    list.setTitle ("Presets");
    list.setTooltip ("Your presets, then the factory presets: choose one to load it. A trailing * marks a pattern edited since it was loaded.");
    list.setTextWhenNothingSelected ("Presets");
    list.setTextWhenNoChoicesAvailable ("No presets");
    list.onChange = [this]
    {
        // Item ids are indices + 1; 0 is the shown name of a preset outside the list.
        const auto index = list.getSelectedId() - 1;
        if (index >= 0 && index < static_cast<int> (presets.size()))
            choose (index);
        else
            showLoaded();
    };

    addAndMakeVisible (previousButton);
    addAndMakeVisible (list);
    addAndMakeVisible (nextButton);

    refresh();
}

void PresetBrowser::refresh()
{
    presets = library.listPresets();

    // Silent, as a notification would run onChange in the middle of the rebuild.
    list.clear (juce::dontSendNotification);
    bool previousIsFactory = false;

    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (presets[i].isFactory && ! previousIsFactory && i > 0)
            list.addSeparator();

        list.addItem (presets[i].name, static_cast<int> (i) + 1);
        previousIsFactory = presets[i].isFactory;
    }

    showLoaded();
}

void PresetBrowser::presetLoaded (const juce::String& name)
{
    loadedName = name;
    loadedPattern = processor.getPattern().toValueTree();
    edited = false;
    showLoaded();
}

void PresetBrowser::updateEditedMark()
{
    // Compared by content, so undoing back to the loaded pattern clears the mark. Before the first
    // presetLoaded() nothing counts as edited.
    const auto nowEdited = loadedPattern.has_value() && ! processor.getPattern().toValueTree().isEquivalentTo (*loadedPattern);
    if (nowEdited == edited)
        return;

    edited = nowEdited;
    showLoaded();
}

void PresetBrowser::choose (int index)
{
    if (presets.empty())
        return;

    const auto count = static_cast<int> (presets.size());
    // The second modulo handles negative indices, as C++'s % keeps the sign: of 5 presets, -1
    // gives (-1 + 5) % 5 = 4, and 5 gives 0.
    const auto wrapped = ((index % count) + count) % count;

    if (onPresetChosen != nullptr)
        onPresetChosen (presets[(size_t) wrapped].file);

    // The combo box already shows the pick; if the owner did not report a load, this puts the
    // former name back.
    showLoaded();
}

void PresetBrowser::previous()
{
    const auto index = indexOfLoaded();
    // With no loaded preset in the list, stepping back starts at the last entry.
    choose (index < 0 ? static_cast<int> (presets.size()) - 1 : index - 1);
}

void PresetBrowser::next()
{
    const auto index = indexOfLoaded();
    choose (index < 0 ? 0 : index + 1);
}

int PresetBrowser::indexOfLoaded() const
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == loadedName)
            return static_cast<int> (i);

    return -1;
}

void PresetBrowser::showLoaded()
{
    const auto index = indexOfLoaded();

    // An edited pattern is shown as free text, which leaves no item selected, so picking the same
    // preset again still counts as a change and reloads it.
    if (! edited && index >= 0)
        list.setSelectedId (index + 1, juce::dontSendNotification);
    else if (loadedName.isNotEmpty())
        list.setText (loadedName + (edited ? editedMark : ""), juce::dontSendNotification);
    else
        list.setSelectedId (0, juce::dontSendNotification);
}

void PresetBrowser::resized()
{
    auto area = getLocalBounds();
    previousButton.setBounds (area.removeFromLeft (stepButtonWidth));
    nextButton.setBounds (area.removeFromRight (stepButtonWidth));
    // Placed last, as it takes the width the buttons left.
    list.setBounds (area);
}
