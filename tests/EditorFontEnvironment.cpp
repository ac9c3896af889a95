#include "gui/KestrovaLookAndFeel.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Components tested outside the editor draw with JUCE's default look and feel, and TestHome hides
// the machine's fonts from it: it gets the editor's own font, so that text is measured and drawn
// as in the plug-in. The editor still has to make its own look and feel the default.
class EditorFontEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        lookAndFeel = std::make_unique<juce::LookAndFeel_V4>();
        lookAndFeel->setDefaultSansSerifTypeface (KestrovaLookAndFeel::getInstance().getTypefaceForFont (juce::Font (16.0f)));
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    }

    void TearDown() override
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == lookAndFeel.get())
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
    }

private:
    std::unique_ptr<juce::LookAndFeel_V4> lookAndFeel;
};

[[maybe_unused]] const auto* const editorFont = ::testing::AddGlobalTestEnvironment (new EditorFontEnvironment);

TEST (EditorFontEnvironment, TextOutsideTheEditorUsesTheEditorsFontAndNoneOfTheMachines)
{
    EXPECT_EQ (juce::Font::findAllTypefaceNames().joinIntoString (", "), juce::String());
    EXPECT_EQ (juce::Font (16.0f).getTypefacePtr()->getName(), "Overpass");
}
} // namespace
