#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The "About" tab: the product's name, version, build time and licence notices, and links to the
// project and to the components it uses.
class AboutBox : public juce::Component
{
public:
    AboutBox();

    void visibilityChanged() override;
    void resized() override;

    // The text shown under the title, one line per entry with a line feed after each.
    static juce::String getAboutText();

    // The links' font, at any height of their rows.
    static juce::Font getLinkFont();

private:
    // A link button in its column (0 left, 1 right); no button is a gap.
    struct LinkRow
    {
        std::unique_ptr<juce::HyperlinkButton> button;
        int column = 0;
    };

    static constexpr int linkHeight = 22;
    static constexpr int gapHeight = 10;
    static constexpr int linkMargin = 8; // beside a link's text, so that it is never cut

    static void place (const LinkRow& link, juce::Rectangle<int>& area);
    void updateLayout();

    juce::AttributedString aboutText;
    juce::Label titleLabel;
    juce::Label textLabel;
    juce::Viewport viewport;
    // From the bottom of the page upwards, each column in its order.
    std::vector<LinkRow> links;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutBox)
};
