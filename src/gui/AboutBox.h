#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <list>
#include <memory>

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

private:
    void updateLayout();

    juce::AttributedString aboutText;
    juce::Label titleLabel;
    juce::Label textLabel;
    juce::Viewport viewport;
    // Link buttons from the bottom of the page upwards; an empty pointer is a gap.
    std::list<std::shared_ptr<juce::Component>> links;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutBox)
};
