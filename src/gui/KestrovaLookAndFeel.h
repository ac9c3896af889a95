#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's one visual style: dark warm greys with a yellow-green accent, the Overpass
// typeface, flat buttons, scrollbars and tabs.
class KestrovaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // One instance for the whole process; it stays the default look and feel after the last
    // editor has closed.
    static KestrovaLookAndFeel& getInstance();

    KestrovaLookAndFeel();

    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    int getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth) override;
    void drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar& bar, juce::Graphics& g, int w, int h) override;

private:
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrovaLookAndFeel)
};
