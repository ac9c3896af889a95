#include "AboutBox.h"

#include "AboutLinks.h"
#include "settings/UpdateChecker.h"
#include "settings/Version.h"

#include <array>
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
        int column;
    };

    // In the order they stack from the bottom of the page: the project's own on the left, what it
    // uses on the right. A null text is a gap.
    const Link rows[] = {
        { "Kestrova on Twitter", AboutLinks::socialAccount, 0 },
        { "Kestrova's chat room on Matrix", AboutLinks::chatRoom, 0 },
        { "Kestrova source repository", AboutLinks::sourceRepository, 0 },
        { "Kestrova website", AboutLinks::website, 0 },
        { "SIL Open Font License v1.1", AboutLinks::overpassLicence, 1 },
        { "Overpass font website", AboutLinks::overpassWebsite, 1 },
        { nullptr, nullptr, 1 },
        { "GNU General Public License v3", AboutLinks::licence, 1 },
        { "JUCE website", AboutLinks::juceWebsite, 1 },
    };

    for (const auto& row : rows)
    {
        LinkRow link { nullptr, row.column };
        if (row.text != nullptr)
        {
            link.button = std::make_unique<juce::HyperlinkButton> (row.text, juce::URL (row.address));
            link.button->setFont (getLinkFont(), false);
            addAndMakeVisible (*link.button);
        }
        links.push_back (std::move (link));
    }
}

juce::Font AboutBox::getLinkFont()
{
    return juce::Font (15.0f, juce::Font::underlined);
}

void AboutBox::visibilityChanged()
{
    updateLayout();
}

void AboutBox::resized()
{
    updateLayout();
}

void AboutBox::place (const LinkRow& link, juce::Rectangle<int>& area)
{
    if (link.button != nullptr)
        link.button->setBounds (area.removeFromBottom (linkHeight));
    else
        area.removeFromBottom (gapHeight);
}

void AboutBox::updateLayout()
{
    if (!isVisible())
        return;

    auto area = getLocalBounds();

    area.removeFromTop (8);
    titleLabel.setBounds (area.removeFromTop (64));
    area.removeFromTop (8);

    // The links stand in two columns under the text where each fits in half the width; on a
    // narrower page they stack in one, a gap between the columns' groups.
    int widestLink = 0;
    std::array<int, 2> columnHeights {};
    for (const auto& link : links)
    {
        columnHeights[(size_t)link.column] += link.button != nullptr ? linkHeight : gapHeight;
        if (link.button != nullptr)
            widestLink = juce::jmax (widestLink, getLinkFont().getStringWidth (link.button->getButtonText()) + linkMargin);
    }

    if (widestLink <= area.getWidth() / 2)
    {
        auto bottom = area.removeFromBottom (juce::jmax (columnHeights[0], columnHeights[1]));
        std::array<juce::Rectangle<int>, 2> columns { bottom.removeFromLeft (bottom.getWidth() / 2), bottom };
        for (const auto& link : links)
            place (link, columns[(size_t)link.column]);
    }
    else
    {
        for (size_t i = 0; i < links.size(); ++i)
        {
            if (i > 0 && links[i].column != links[i - 1].column)
                area.removeFromBottom (gapHeight);
            place (links[i], area);
        }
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
