#include "MainEditor.h"

#include "KestrovaLookAndFeel.h"
#include "Palette.h"
#include "engine/Kestrova.h"
#include "settings/UpdateChecker.h"

#include <limits>

juce::AudioProcessorEditor* Kestrova::createEditor()
{
    applyPendingEditorState();
    return new MainEditor (*this, getEditorState());
}

namespace
{
// Both values come from the settings file, which a person may have edited: keep the arithmetic
// defined for any of them.
bool updateCheckIntervalHasPassed (juce::int64 nowMs, juce::int64 lastCheckMs, juce::int64 minSecs)
{
    constexpr auto maxInt64 = std::numeric_limits<juce::int64>::max();

    const auto intervalMs = minSecs <= 0 ? juce::int64 { 0 }
                                         : (minSecs > maxInt64 / 1000 ? maxInt64 : minSecs * 1000);

    const auto elapsed = lastCheckMs < 0 && nowMs > maxInt64 + lastCheckMs ? maxInt64 : nowMs - lastCheckMs;
    return elapsed >= intervalMs;
}
} // namespace

MainEditor::MainEditor (Kestrova& p, EditorState& state)
    : juce::AudioProcessorEditor (p),
      processor (p),
      editorState (state),
      resizer (this, &resizeConstrainer),
      patternEditorView (p, state),
      behaviourSettingsEditor (p),
      settingsEditor (p)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&KestrovaLookAndFeel::getInstance());

    // A size from a restored project is held to what a window can be: a damaged one would ask
    // the host for a window of no size or of billions of pixels.
    setSize (juce::jlimit (minimumWidth, maximumSize, editorState.width), juce::jlimit (minimumHeight, maximumSize, editorState.height));
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumSize, maximumSize);
    resizeConstrainer.setMinimumSize (minimumWidth, minimumHeight);

    tabs.setOutline (0);

    const auto tabColour = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    tabs.addTab ("Pattern Editor", tabColour, &patternEditorView, false);
    tabs.addTab ("Behaviour", tabColour, &behaviourSettingsEditor, false);
    tabs.addTab ("Global settings", tabColour, &settingsEditor, false);
    tabs.addTab ("About", tabColour, &aboutBox, false);

    updateButton.setJustificationType (juce::Justification::centredRight);

    addAndMakeVisible (tabs);
    addAndMakeVisible (resizer, 9999);
    addChildComponent (updateButton, 9999);

    // The processor owns the notifier, so the audio thread never reaches this object once the
    // destructor has detached it.
    processor.getEditorNotifier().attach ([this] { handleAsyncUpdate(); });
}

MainEditor::~MainEditor()
{
    processor.getEditorNotifier().detach();
}

void MainEditor::visibilityChanged()
{
    auto& settings = processor.getGlobalSettings();

    if (isVisible())
    {
        settings.load();
        runUpdateCheck();
        updateBanner();
        resized();
        setScaleFactor (settings.getGuiScaleFactor());
    }
    else
    {
        settings.saveIfChanged();
    }
}

void MainEditor::paint (juce::Graphics& g)
{
    g.fillAll (BACKGROUND_COLOUR);
}

void MainEditor::resized()
{
    // Hosts resize hidden editors too; only a size the user could see is worth keeping.
    if (! isVisible())
        return;

    editorState.width = getWidth();
    editorState.height = getHeight();

    auto area = getLocalBounds().reduced (8);
    tabs.setBounds (area);
    resizer.setBounds (getWidth() - 10, getHeight() - 10, 10, 10);

    updateBanner();
    updateButton.setBounds (area.removeFromTop (24).removeFromRight (256));
}

void MainEditor::handleAsyncUpdate()
{
    processor.applyPendingEditorState();
    patternEditorView.audioUpdate();
    behaviourSettingsEditor.refresh();
}

void MainEditor::runUpdateCheck()
{
    auto& settings = processor.getGlobalSettings();

    if (! settings.getCheckForUpdates())
        return;

    const auto minSecs = settings.getMinSecsBeforeUpdateCheck();
    const auto lastCheck = settings.getLastUpdateCheckTime();
    const auto now = juce::Time::currentTimeMillis();

    // After a check that found a release, every opening checks again so the banner stays current.
    if (! updateCheckIntervalHasPassed (now, lastCheck, minSecs) && ! settings.getFoundUpdateOnLastCheck())
        return;

    // Stored before the download, so a failed download counts as a check.
    settings.setLastUpdateCheckTime (now);

    const auto info = UpdateChecker::fetchUpdateInfo();

    if (info.found)
    {
        settings.setFoundUpdateOnLastCheck (true);
        processor.setUpdateInfo (info);
    }
    else
    {
        settings.setFoundUpdateOnLastCheck (false);
    }
}

void MainEditor::updateBanner()
{
    const auto& info = processor.getUpdateInfo();

    if (! info.found)
    {
        updateButton.setVisible (false);
        return;
    }

    updateButton.setButtonText ("An update to " + juce::String::fromUTF8 (info.name.c_str()) + " is available!");
    updateButton.setURL (juce::URL (juce::String::fromUTF8 (info.url.c_str())));
    updateButton.setVisible (true);
}
