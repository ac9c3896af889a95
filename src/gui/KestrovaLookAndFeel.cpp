/*
 * Gives the editor's widgets their font, colours and flat shapes. The constructor installs the
 * embedded typeface and fills the table of default colours; the drawing methods then ask for
 * colours by id, mostly through the widget, so that a widget's own setting wins. Scrollbars,
 * buttons and tabs are drawn here in full, while sliders get at most a ground here and leave the
 * rest to the base class. Tab widths are measured in one method and the labels drawn in another,
 * so the two font sizes have to be changed together.
 */
#include "KestrovaLookAndFeel.h"

#include "Palette.h"

#include <KestrovaFontData.h>

#include <cmath>

KestrovaLookAndFeel& KestrovaLookAndFeel::getInstance()
{
    // Built on the first call and destroyed at process exit; C++ makes this first construction
    // happen once even when threads meet here.
    static KestrovaLookAndFeel instance;
    return instance;
}

KestrovaLookAndFeel::KestrovaLookAndFeel()
    : typeface (juce::Typeface::createSystemTypefaceFor (KestrovaFontData::overpassregular_woff,
                                                         static_cast<size_t> (KestrovaFontData::overpassregular_woffSize)))
{
    // While this is the default look and feel, fonts that name no typeface, such as those made
    // below from a height alone, resolve to this one.
    setDefaultSansSerifTypeface (typeface);

    // Load one glyph now: JUCE's leak counter for glyphs is then created before this process-wide
    // object is complete, so it is destroyed after it and does not report the glyphs cached here.
    if (typeface != nullptr)
        typeface->getStringWidth ("K");

    using namespace juce;

    // These are fallbacks: findColour on a component prefers a colour the component has set for
    // itself. The combo box outline also serves the buttons drawn below, so changing it changes
    // both.
    const std::pair<int, Colour> colours[] = {
        { ResizableWindow::backgroundColourId, BACKGROUND_LIGHT_COLOUR },
        { TooltipWindow::backgroundColourId, BACKGROUND_COLOUR },
        { TooltipWindow::outlineColourId, TEXT_COLOUR },
        { TooltipWindow::textColourId, TEXT_COLOUR },
        { AlertWindow::outlineColourId, TEXT_COLOUR },
        { AlertWindow::backgroundColourId, BACKGROUND_COLOUR },
        { AlertWindow::textColourId, TEXT_COLOUR },
        { TextEditor::backgroundColourId, BACKGROUND_LIGHT_COLOUR },
        { TextEditor::textColourId, TEXT_COLOUR },
        { TextEditor::highlightColourId, ACCENT_COLOUR },
        { TextEditor::highlightedTextColourId, HIGHLIGHT_COLOUR },
        { TabbedComponent::backgroundColourId, BACKGROUND_COLOUR },
        { TabbedComponent::outlineColourId, BACKGROUND_LIGHT_COLOUR },
        { Label::textColourId, TEXT_COLOUR },
        { ToggleButton::textColourId, TEXT_COLOUR },
        { TextButton::textColourOnId, TEXT_COLOUR },
        { TextButton::textColourOffId, TEXT_COLOUR },
        { TextButton::buttonColourId, BACKGROUND_COLOUR },
        { ComboBox::outlineColourId, TEXT_COLOUR },
        { HyperlinkButton::textColourId, ACCENT_COLOUR },
        { Slider::textBoxTextColourId, TEXT_COLOUR },
        { Slider::textBoxOutlineColourId, TEXT_COLOUR },
        { Slider::textBoxBackgroundColourId, BACKGROUND_COLOUR },
        { Slider::trackColourId, VALUE_BAR_COLOUR },
        { ComboBox::textColourId, TEXT_COLOUR },
        { ComboBox::focusedOutlineColourId, TEXT_COLOUR },
        { ComboBox::arrowColourId, TEXT_COLOUR },
        { ComboBox::buttonColourId, BACKGROUND_COLOUR },
        { ComboBox::backgroundColourId, BACKGROUND_COLOUR },
        { PopupMenu::headerTextColourId, TEXT_COLOUR },
        { PopupMenu::textColourId, TEXT_COLOUR },
        { PopupMenu::highlightedTextColourId, HIGHLIGHT_COLOUR },
        { PopupMenu::backgroundColourId, BACKGROUND_COLOUR },
        { PopupMenu::highlightedBackgroundColourId, BACKGROUND_LIGHT_COLOUR },
        { ScrollBar::thumbColourId, ACCENT_COLOUR },
        { ScrollBar::trackColourId, BACKGROUND_COLOUR },
    };

    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}

void KestrovaLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                                         bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                         bool isMouseOver, bool /*isMouseDown*/)
{
    // The track colour is this look and feel's own, so the track stays flat whatever a scrollbar sets.
    g.setColour (findColour (juce::ScrollBar::trackColourId));
    g.fillRect (scrollbar.getLocalBounds());

    // The thumb's start and size run along the bar, while x or y and the thickness come from the
    // bar itself. One pixel of track stays visible on every side: a vertical bar 12 wide with a
    // thumb at 30 of size 50 gets a rectangle at 1, 31 that measures 10 by 48.
    const auto thumb = (isScrollbarVertical ? juce::Rectangle<int> (x, thumbStartPosition, width, thumbSize)
                                            : juce::Rectangle<int> (thumbStartPosition, y, thumbSize, height))
                           .reduced (1);

    // Unlike the track, the thumb takes its colour from the scrollbar, so a single bar can choose
    // its own.
    const auto thumbColour = scrollbar.findColour (juce::ScrollBar::thumbColourId);
    g.setColour (isMouseOver ? thumbColour.brighter (0.25f) : thumbColour);
    g.fillRect (thumb.toFloat());
}

void KestrovaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    constexpr float cornerSize = 2.0f;
    constexpr float margin = 3.0f;

    // The extra half pixel puts the edges in the middle of pixels once the margin is off. A button
    // 100 wide first runs from -0.5 to 100.5, then from 2.5 to 97.5, and a 1-pixel outline centred
    // on 2.5 fills exactly the pixel from 2 to 3. Without it the outline would blur over two
    // pixels.
    auto bounds = button.getLocalBounds().toFloat().expanded (0.5f);

    // Keyboard focus shows as stronger saturation, which also counts focus on a child of the
    // button; a disabled button is drawn at half opacity.
    auto baseColour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                          .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // Down is tested first, because a pressed button usually has the mouse over it too and would
    // otherwise get only the weaker change. contrasting moves towards black or white, whichever
    // stands out, so it works on light and dark grounds.
    if (shouldDrawButtonAsDown)
        baseColour = baseColour.contrasting (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        baseColour = baseColour.contrasting (0.05f);

    g.setColour (baseColour);

    const auto connectedLeft = button.isConnectedOnLeft();
    const auto connectedRight = button.isConnectedOnRight();

    // Free edges keep a margin; connected edges run to the neighbour.
    if (! connectedLeft)
        bounds.removeFromLeft (margin);
    if (! button.isConnectedOnTop())
        bounds.removeFromTop (margin);
    if (! connectedRight)
        bounds.removeFromRight (margin);
    if (! button.isConnectedOnBottom())
        bounds.removeFromBottom (margin);

    const auto outlineColour = button.findColour (juce::ComboBox::outlineColourId);

    // Only neighbours to the left or right square off corners. A button joined just above or below
    // still comes through here with four round corners and merely loses the margin on that side.
    if (! connectedLeft && ! connectedRight)
    {
        g.fillRoundedRectangle (bounds, cornerSize);
        g.setColour (outlineColour);
        g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
        return;
    }

    juce::Path path;
    // The flags run top left, top right, bottom left, bottom right, so a neighbour on the left
    // squares both left corners and one on the right squares both right ones.
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                              cornerSize, cornerSize,
                              ! connectedLeft, ! connectedRight, ! connectedLeft, ! connectedRight);
    g.fillPath (path);

    g.setColour (outlineColour);
    g.strokePath (path, juce::PathStrokeType (1.0f));

    // A connected edge stays half a pixel outside the button, where its outline is clipped away.
    // The dividing line is therefore drawn here, at -0.5 rounded to 0, and only by the button on
    // the right of the joint, so that two neighbours share one line and not two.
    if (connectedLeft)
        g.fillRect (juce::roundToInt (bounds.getX()), juce::roundToInt (bounds.getY()),
                    1, juce::roundToInt (bounds.getHeight()));
}

void KestrovaLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float minSliderPos, float maxSliderPos,
                                            juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // A bar stands on the ground of the other sliders' number boxes, so that every number of a
    // toolbar sits in the same kind of box; its text box draws the outline.
    if (slider.isBar())
    {
        g.setColour (slider.findColour (juce::Slider::textBoxBackgroundColourId));
        g.fillRect (x, y, width, height);
    }

    // Called after the ground is filled, or the ground would hide the value. For a bar the base
    // class fills the part up to the value with the slider's trackColourId.
    LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

int KestrovaLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // Measured larger than the text is drawn, which leaves room around it in each tab.
    auto width = static_cast<int> (std::ceil (juce::Font (22.0f).getStringWidthFloat (button.getButtonText().trim())))
                 + getTabButtonOverlap (36) * 2;

    // Only the extent along the bar counts: tabs on a vertical bar follow one another downwards,
    // so there the extra component's height adds to the length.
    if (auto* extra = button.getExtraComponent())
        width += button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();

    // The length stays between two and eight times the depth: at a depth of 30, between 60 and
    // 240, however short or long the name is.
    return juce::jlimit (tabDepth * 2, tabDepth * 8, width);
}

void KestrovaLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto activeArea = button.getActiveArea();

    // Only the front tab gets a ground of its own; behind the others the bar shows through.
    if (button.getToggleState())
    {
        g.setColour (button.getTabBackgroundColour());
        g.fillRect (activeArea);
    }

    auto textColour = TEXT_COLOUR;

    // Disabled is tested first, so such a tab does not brighten under the mouse.
    if (! button.isEnabled())
        textColour = TEXT_COLOUR.withAlpha (0.3f);
    else if (isMouseOver || isMouseDown)
        textColour = TEXT_COLOUR.brighter (0.4f);

    const auto area = button.getTextArea().toFloat();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const auto vertical = button.getTabbedButtonBar().isVertical();
    // Length runs along the text and depth across it, so on a vertical bar height and width change
    // places. The label is laid out as if horizontal and turned afterwards.
    const auto length = vertical ? area.getHeight() : area.getWidth();
    const auto depth = vertical ? area.getWidth() : area.getHeight();

    // Keep this height below the 22 used in getTabButtonBestWidth, or labels may no longer fit the
    // width measured for them.
    juce::Font font (18.0f);
    // The underline marks the tab that has the keyboard focus.
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.append (button.getButtonText().trim(), font, textColour);

    juce::TextLayout layout;
    layout.createLayout (text, length);

    juce::AffineTransform transform;

    // Rotation is about the origin, so each case then moves the text to the corner where it
    // starts. On the left it starts at the bottom and reads upwards; on the right it starts at the
    // top right and reads downwards. In an area 30 wide and 100 high at 0, 0, a left tab's text
    // runs from y 100 up to y 0.
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            transform = transform.rotated (-juce::MathConstants<float>::halfPi).translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            transform = transform.rotated (juce::MathConstants<float>::halfPi).translated (area.getRight(), area.getY());
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
            transform = transform.translated (area.getX(), area.getY());
            break;
    }

    // The transform stays on g from here on, so the ground had to be filled before it, and
    // anything added after it would be turned as well.
    g.addTransform (transform);
    layout.draw (g, { 0.0f, 0.0f, length, depth });
}

// Replaces the base class's shading behind the front tab with nothing, which keeps the bar flat.
void KestrovaLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int)
{
}
