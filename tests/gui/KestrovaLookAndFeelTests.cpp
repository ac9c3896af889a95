/*
 * Draws controls through the look and feel into small in-memory images and compares single pixels
 * with colours from the palette. The fixture makes the shared instance the default, so components
 * built inside a test pick it up without being told. Most drawing tests call a draw method
 * directly and pass the hover state as an argument, so no window or real mouse is needed; the
 * value bar is painted as a whole component instead. Expected positions follow from the sizes
 * passed in, so a changed size needs its pixel table changed with it.
 */
#include "GuiTestSupport.h"

#include "gui/KestrovaLookAndFeel.h"
#include "gui/Palette.h"

namespace
{
// Installs the look and feel before the test body runs, which matters to components that look up
// their style through the default.
class KestrovaLookAndFeelTest : public ::testing::Test
{
protected:
    // There is no matching reset, so the default stays installed after the test ends.
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lf); }

    // Only a reference: destroying the fixture leaves the object alone, which the default still
    // points at.
    KestrovaLookAndFeel& lf = KestrovaLookAndFeel::getInstance();
};

TEST_F (KestrovaLookAndFeelTest, DefaultSansSerifIsTheEmbeddedOverpass)
{
    // A Font made from a height alone carries the default sans-serif name, so this goes through
    // the mapping under test. The null check has to be an ASSERT because the next lines
    // dereference the result.
    auto typeface = lf.getTypefaceForFont (juce::Font (16.0f));
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Overpass");
    EXPECT_EQ (typeface->getStyle(), "Regular");

    // Text really draws from the font data: a letter has an outline.
    juce::GlyphArrangement glyphs;
    // The position does not matter, as only the presence of an outline is tested.
    glyphs.addLineOfText (juce::Font (16.0f), "K", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    EXPECT_FALSE (outline.isEmpty());
}

TEST_F (KestrovaLookAndFeelTest, PaletteHasTheExactColours)
{
    // Values are ARGB with alpha first: 0x4c000000 is black at alpha 76 of 255, about 30 %.
    // Comparing alpha too catches a shade that has become opaque.
    const std::pair<juce::Colour, juce::uint32> cases[] = {
        { BACKGROUND_COLOUR, 0xff2a2822 },
        { BACKGROUND_LIGHT_COLOUR, 0xff3b3830 },
        { TEXT_COLOUR, 0xffa6a49b },
        { ACCENT_COLOUR, 0xffabcc29 },
        { ACCENT_LIGHT_COLOUR, 0xffe4ff7a },
        { HIGHLIGHT_COLOUR, 0xffffffff },
        { GRID_BACKGROUND_COLOUR, 0xff524e43 },
        { GRID_LINE_COLOUR, 0xff2a2822 },
        { OCTAVE_LINE_COLOUR, 0xff000000 },
        { BEAT_BAR_BACKGROUND_COLOUR, 0xff2a2822 },
        { BEAT_BAR_BORDER_COLOUR, 0xff000000 },
        { BEAT_LINE_COLOUR, 0xff6b685e },
        { BEAT_NUMBER_COLOUR, 0xff6b685e },
        { LOOP_MARKER_COLOUR, 0xff9b2424 },
        { NOTE_COLOUR, 0xffabcc29 },
        { NOTE_SELECTED_COLOUR, 0xfff5ffd1 },
        { NOTE_OUTSIDE_LOOP_COLOUR, 0xffa0a0a0 },
        { NOTE_OUTSIDE_LOOP_SELECTED_COLOUR, 0xffdcdcdc },
        { PLAYBACK_LINE_COLOUR, 0xffffffff },
        { LOOP_SHADE_COLOUR, 0x4c000000 },
        { BAR_STRIPE_COLOUR, 0x1a000000 },
        { INPUT_ROW_COLOUR, 0x1a000000 },
        { INPUT_NOTES_BAND_COLOUR, 0x1aabcc29 },
        { NOTE_OUTLINE_COLOUR, 0xb2000000 },
        { VELOCITY_SHADE_COLOUR, 0x73000000 },
        { BEYOND_RANGE_ROW_COLOUR, 0x66000000 },
        { BEYOND_RANGE_NAME_COLOUR, 0xff6b685e },
        { CURSOR_LINE_COLOUR, 0xb2ffffff },
        { CURSOR_ROW_COLOUR, 0x0dffffff },
        { SELECTION_FILL_COLOUR, 0x0dabcc29 },
        { VALUE_BAR_COLOUR, 0x59abcc29 },
        { SLOT_COLOUR, 0xff3b3830 },
        { SLOT_EDITED_COLOUR, 0xffabcc29 },
        { SLOT_PLAYING_COLOUR, 0xffffffff },
        { SLOT_QUEUED_COLOUR, 0xffe0a030 },
    };

    // Indexed so that a failure can say which row of the table it was, counting from 0.
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (cases[i].first.getARGB(), cases[i].second) << "palette entry " << i;
}

TEST_F (KestrovaLookAndFeelTest, ControlsUseThePalette)
{
    const std::pair<int, juce::Colour> cases[] = {
        { juce::ResizableWindow::backgroundColourId, BACKGROUND_LIGHT_COLOUR },
        { juce::TabbedComponent::backgroundColourId, BACKGROUND_COLOUR },
        { juce::Label::textColourId, TEXT_COLOUR },
        { juce::HyperlinkButton::textColourId, ACCENT_COLOUR },
        { juce::PopupMenu::highlightedBackgroundColourId, BACKGROUND_LIGHT_COLOUR },
        { juce::ScrollBar::trackColourId, BACKGROUND_COLOUR },
        { juce::Slider::trackColourId, VALUE_BAR_COLOUR },
    };

    // The id is printed in hex, the form JUCE's headers use, so it can be searched for there.
    for (const auto& [id, colour] : cases)
        EXPECT_EQ (lf.findColour (id), colour) << "colour id 0x" << std::hex << id;
}

TEST_F (KestrovaLookAndFeelTest, ScrollbarHasAFlatTrackAndAThumbInsetByOnePixel)
{
    struct Case
    {
        bool mouseOver;
        bool scrollbarSetsColours;
        juce::uint32 thumb;
    };

    // Hover moves each channel about a fifth of the way to 255: red 0xab (171) becomes 0xbb (187),
    // blue 0x29 (41) becomes 0x53 (83).
    const Case cases[] = {
        { false, false, 0xffabcc29 },
        { true, false, 0xffbbd653 }, // brightened on hover
        { false, true, 0xffff0000 }, // the scrollbar's thumb colour wins, its track colour does not
    };

    for (const auto& c : cases)
    {
        // A new scrollbar for each case, so colours set in one do not carry over to the next.
        juce::ScrollBar scrollbar (true);
        scrollbar.setBounds (0, 0, 10, 100);

        if (c.scrollbarSetsColours)
        {
            scrollbar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffff0000));
            // Plain blue occurs nowhere in the expected pixels, so a track that took this colour
            // would fail at once.
            scrollbar.setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff0000ff));
        }

        // Starts fully transparent, so a track pixel that was not painted fails as well.
        juce::Image image (juce::Image::ARGB, 10, 100, true);
        {
            juce::Graphics g (image);
            // The thumb starts at 40 and is 30 long, so it spans rows 40 to 69. Inset by one pixel
            // it covers rows 41 to 68 and columns 1 to 8, and rows 40 and 69 show track.
            lf.drawScrollbar (g, scrollbar, 0, 0, 10, 100, true, 40, 30, c.mouseOver, false);
        }

        const auto track = BACKGROUND_COLOUR.getARGB();

        // Thumb (x + 1, 41, 8, 28), square-cornered: its corner pixels are thumb, their outer
        // neighbours track.
        const std::tuple<int, int, juce::uint32> pixels[] = {
            { 5, 10, track },
            { 5, 90, track },
            { 1, 41, c.thumb },
            { 8, 41, c.thumb },
            { 1, 68, c.thumb },
            { 8, 68, c.thumb },
            { 0, 50, track },
            { 9, 50, track },
            { 5, 40, track },
            { 5, 69, track },
        };

        for (const auto& [x, y, argb] : pixels)
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), argb) << "at " << x << ", " << y << " hover " << c.mouseOver;
    }
}

TEST_F (KestrovaLookAndFeelTest, ButtonBackgroundInsetUnlessConnected)
{
    struct Case
    {
        // ConnectedEdgeFlags bits; 0 means a button standing alone.
        int connectedEdges;
        int leftmostOutlineX; // the first column painted in the outline colour at mid-height
        // 100 lies past the last column, 99, and means that no right-hand outline is expected.
        int rightmostOutlineX;
    };

    // A free button is drawn inside (2.5, 2.5, 95, 19); a connected edge runs to the neighbour
    // and the left one carries a 1 px separator at x = 0.
    const Case cases[] = {
        { 0, 2, 97 },
        { juce::Button::ConnectedOnLeft, 0, 97 },
        { juce::Button::ConnectedOnRight, 2, 100 },
    };

    // The half-pixel edges put a 1 px line on whole pixels: left edge 2.5 covers column 2, right
    // edge 97.5 column 97, top 2.5 row 2 and bottom 21.5 row 21.
    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setBounds (0, 0, 100, 24);
        button.setConnectedEdges (c.connectedEdges);

        juce::Image image (juce::Image::ARGB, 100, 24, true);
        {
            juce::Graphics g (image);
            lf.drawButtonBackground (g, button, BACKGROUND_COLOUR, false, false);
        }

        SCOPED_TRACE ("connected edges " + std::to_string (c.connectedEdges));
        const auto outline = TEXT_COLOUR.getARGB();

        // Runs zero times for a left-connected button, whose separator is already in column 0.
        for (int x = 0; x < c.leftmostOutlineX; ++x)
            EXPECT_EQ (image.getPixelAt (x, 12).getAlpha(), 0) << "x " << x;

        EXPECT_EQ (image.getPixelAt (c.leftmostOutlineX, 12).getARGB(), outline);
        // For 97 the column after it, 98, is still inside the image and must be empty.
        if (c.rightmostOutlineX < 100)
        {
            EXPECT_EQ (image.getPixelAt (c.rightmostOutlineX, 12).getARGB(), outline);
            EXPECT_EQ (image.getPixelAt (c.rightmostOutlineX + 1, 12).getAlpha(), 0);
        }

        // Top and bottom edges stay inset: outline on rows 2 and 21, nothing outside.
        EXPECT_EQ (image.getPixelAt (50, 1).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (50, 2).getARGB(), outline);
        EXPECT_EQ (image.getPixelAt (50, 21).getARGB(), outline);
        EXPECT_EQ (image.getPixelAt (50, 22).getAlpha(), 0);

        // Inside: the (desaturated) background, opaque and darker than the outline.
        const auto fill = image.getPixelAt (50, 12);
        EXPECT_EQ (fill.getAlpha(), 255);
        // Only brightness is compared, since the fill's saturation differs from the palette
        // colour. The tolerance is about 5 steps of 255.
        EXPECT_LT (std::abs (fill.getBrightness() - BACKGROUND_COLOUR.getBrightness()), 0.02f);
    }
}

TEST_F (KestrovaLookAndFeelTest, ValueBarFillsUpToItsValueOnTheNumberBoxGround)
{
    // A bar slider a quarter of the way along: filled up to x = 25, number-box ground beyond, the
    // outline of the number box around it all.
    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::TextBoxLeft);
    // The range comes first because setValue limits the value to it. With 0 to 100 over 100 px,
    // one unit is one pixel.
    bar.setRange (0.0, 100.0, 1.0);
    bar.setValue (25.0, juce::dontSendNotification);
    bar.setBounds (0, 0, 100, 24);

    const auto image = GuiTestSupport::render (bar);
    // The bar colour is translucent (alpha 0x59, 89 of 255), so the expected fill is a blend: red
    // is 42 + (171 - 42) * 89 / 255, about 87.
    const auto filled = BACKGROUND_COLOUR.overlaidWith (VALUE_BAR_COLOUR);

    // Columns 22 and 28 stay 3 px clear of the boundary at 25, where antialiasing may mix the
    // colours, and rows 3 and 20 stay clear of the value text at mid-height.
    const std::tuple<int, int, juce::Colour> pixels[] = {
        { 3, 3, filled },
        { 22, 20, filled },
        { 28, 3, BACKGROUND_COLOUR },
        { 96, 20, BACKGROUND_COLOUR },
        { 0, 12, TEXT_COLOUR },
        { 99, 12, TEXT_COLOUR },
        { 50, 0, TEXT_COLOUR },
        { 50, 23, TEXT_COLOUR },
    };

    for (const auto& [x, y, colour] : pixels)
    {
        const auto actual = image.getPixelAt (x, y);
        // Sums the differences of the three channels, so small rounding in the blend passes but a
        // different palette colour does not.
        EXPECT_LE (std::abs (actual.getRed() - colour.getRed()) + std::abs (actual.getGreen() - colour.getGreen())
                + std::abs (actual.getBlue() - colour.getBlue()),
            6)
            << "at " << x << ", " << y << ": " << actual.toDisplayString (true) << " expected " << colour.toDisplayString (true);
    }
}

TEST_F (KestrovaLookAndFeelTest, TabWidthsMeasuredLargeAndClampedToTheDepth)
{
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);

    // The width expected when no limit applies: the text at height 22, rounded up, less 2.
    const auto measured = [] (const juce::String& text)
    {
        return static_cast<int> (std::ceil (juce::Font (22.0f).getStringWidthFloat (text))) - 2;
    };

    struct Case
    {
        juce::String text;
        int expected;
    };

    const juce::String mid ("Global settings");
    // 60 and 240 are 2 and 8 times the depth of 30 passed below. Spaces around a name must not
    // lift it above the lower limit.
    const Case cases[] = {
        { "About", 60 },
        { "  About  ", 60 },
        { juce::String::repeatedString ("Pattern Editor ", 6), 240 },
        { mid, measured (mid) },
    };

    // Depends on the font in use: if this text fell outside the limits, the last case would only
    // test a limit again.
    ASSERT_GT (measured (mid), 60);
    ASSERT_LT (measured (mid), 240);

    for (const auto& c : cases)
    {
        juce::TabBarButton button (c.text, bar);
        EXPECT_EQ (lf.getTabButtonBestWidth (button, 30), c.expected) << c.text;
    }
}

TEST_F (KestrovaLookAndFeelTest, TabTextColourFollowsState)
{
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    // The bar needs a size before its buttons are drawn, because the images below take their size
    // from the laid-out buttons.
    bar.setBounds (0, 0, 400, 30);
    bar.addTab ("Behaviour", BACKGROUND_LIGHT_COLOUR, -1);
    bar.addTab ("About", BACKGROUND_LIGHT_COLOUR, -1);
    bar.setCurrentTabIndex (0);

    // Draws one tab and returns its corner pixel and its strongest text pixel.
    const auto brightestTextPixel = [&] (int tab, bool enabled, bool mouseOver)
    {
        auto& button = *bar.getTabButton (tab);
        // The enabled state stays on the button after the call, so it is set on each call.
        button.setEnabled (enabled);

        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        {
            juce::Graphics g (image);
            lf.drawTabButton (button, g, mouseOver, false);
        }

        // The corner is the tab's background (filled only for the front tab); the text is the
        // most opaque, brightest pixel elsewhere.
        juce::Colour brightest { 0x00000000 };
        // Alpha decides first, then brightness. On the opaque front tab all alphas are equal and
        // the light text wins by brightness; on a tab without background the text wins by alpha,
        // even when it reaches only 0x4c.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (auto p = image.getPixelAt (x, y); p.getAlpha() > brightest.getAlpha()
                    || (p.getAlpha() == brightest.getAlpha() && p.getBrightness() > brightest.getBrightness()))
                    brightest = p;

        return std::pair { image.getPixelAt (1, 1), brightest };
    };

    // Front tab: filled with its colour; text in the text colour.
    auto [frontCorner, frontText] = brightestTextPixel (0, true, false);
    EXPECT_EQ (frontCorner, BACKGROUND_LIGHT_COLOUR);
    EXPECT_EQ (frontText.getARGB(), TEXT_COLOUR.getARGB());

    // Other tabs: no background; text brighter when hovered, alpha 0x4c when disabled.
    auto [backCorner, backText] = brightestTextPixel (1, true, false);
    EXPECT_EQ (backCorner.getAlpha(), 0);
    EXPECT_EQ (backText.getARGB(), TEXT_COLOUR.getARGB());

    // Hover comes from the argument alone; the button itself has seen no mouse.
    EXPECT_EQ (brightestTextPixel (1, true, true).second.getARGB(), TEXT_COLOUR.brighter (0.4f).getARGB());
    EXPECT_EQ (brightestTextPixel (1, false, false).second.getAlpha(), 0x4c);
}
} // namespace
