#include "AboutBox.h"

#include "AboutLinks.h"
#include "settings/UpdateChecker.h"
#include "settings/Version.h"

#include <cmath>

juce::String AboutBox::getAboutText()
{
    // The JUCE line is a licence notice, so it names the major version this module was built with.
    const juce::StringArray lines {
        "Kestrova - A pattern-based arpeggio generator plugin",
        "Copyright (C) The Kestrova contributors",
        "",
        "Version: " + juce::String (Version::shortText) + " (" + juce::String (UpdateChecker::builtInVersionCode) + ")",
        "Build time: " __DATE__ " " __TIME__,
        "",
        "This program comes with ABSOLUTELY NO WARRANTY. It is free software,",
        "and you may redistribute it under the terms of the GNU GPL version 3.",
        "",
        "Powered by JUCE " + juce::String (JUCE_MAJOR_VERSION) + " under the GNU General Public License, version 3",
        "Editor uses the Overpass font under the SIL Open Font License version 1.1",
    };

    return lines.joinIntoString ("\n") + "\n";
}

AboutBox::AboutBox()
{
    titleLabel.setText ("Kestrova", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (48.0f));
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);

    const auto text = getAboutText();
    aboutText.append (text);
    aboutText.setFont (juce::Font (16.0f));

    textLabel.setFont (juce::Font (16.0f));
    textLabel.setText (text, juce::dontSendNotification);
    textLabel.setJustificationType (juce::Justification::topLeft);

    viewport.setViewedComponent (&textLabel, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    struct Link
    {
        const char* text;
        const char* address;
    };

    // In the order they stack from the bottom of the page; a null text is a gap.
    const Link rows[] = {
        { "Kestrova website", AboutLinks::website },
        { "Kestrova source repository", AboutLinks::sourceRepository },
        { "Kestrova's chat room on Matrix", AboutLinks::chatRoom },
        { "Kestrova on Twitter", AboutLinks::socialAccount },
        { nullptr, nullptr },
        { "JUCE website", AboutLinks::juceWebsite },
        { "Overpass font website", AboutLinks::overpassWebsite },
        { nullptr, nullptr },
        { "GNU General Public License v3", AboutLinks::licence },
        { "SIL Open Font License v1.1", AboutLinks::overpassLicence },
    };

    for (const auto& row : rows)
    {
        if (row.text == nullptr)
        {
            links.emplace_back();
            continue;
        }

        auto button = std::make_shared<juce::HyperlinkButton> (row.text, juce::URL (row.address));
        addAndMakeVisible (*button);
        links.push_back (std::move (button));
    }
}

void AboutBox::visibilityChanged()
{
    updateLayout();
}

void AboutBox::resized()
{
    updateLayout();
}

void AboutBox::updateLayout()
{
    if (! isVisible())
        return;

    auto area = getLocalBounds();

    area.removeFromTop (8);
    titleLabel.setBounds (area.removeFromTop (64));
    area.removeFromTop (8);

    for (const auto& link : links)
    {
        if (link != nullptr)
            link->setBounds (area.removeFromBottom (22));
        else
            area.removeFromBottom (10);
    }

    viewport.setBounds (area);

    // The label grows with its wrapped text so that the viewport can scroll it. The label draws
    // inside its border, so the text is measured without it and the border added back: otherwise
    // the widest line would not fit and would wrap again.
    const auto border = textLabel.getBorderSize().getLeftAndRight();
    juce::TextLayout layout;
    layout.createLayout (aboutText, static_cast<float> (juce::jmax (0, textLabel.getParentWidth() - border)));
    textLabel.setBounds (textLabel.getX(), textLabel.getY(),
                         static_cast<int> (std::ceil (layout.getWidth())) + border,
                         static_cast<int> (std::ceil (layout.getHeight())) + 32);
}
