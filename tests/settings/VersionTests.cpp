/*
 * Checks the version in the forms the program uses: plain text, six-digit code, about box line and
 * update check. The first tests use fixed tables to pin down how a code is built and that codes
 * read as hexadecimal sort like the versions they stand for. The later ones start from the project
 * version and the built-in code, and compare what is shown or offered with them.
 */
#include "gui/AboutBox.h"
#include "settings/UpdateChecker.h"
#include "settings/Version.h"

#include <gtest/gtest.h>

namespace
{
struct CodeCase
{
    int major, minor, patch;
    const char* code;
};

TEST (VersionCode, HasTwoDecimalDigitsForEachPart)
{
    const CodeCase cases[] = {
        { 2, 2, 0, "020200" },
        { 0, 0, 1, "000001" },
        { 1, 10, 3, "011003" },
        { 10, 0, 99, "100099" },
        { 99, 99, 99, "999999" },
    };

    for (const auto& c : cases)
        EXPECT_STREQ (Version::makeCode (c.major, c.minor, c.patch).digits, c.code)
            << c.major << "." << c.minor << "." << c.patch;
}

// Two padded digits for each part make this work: 1.9.9 gives 0x010909 and 1.10.0 gives 0x011000,
// which is larger.
TEST (VersionCode, ReadAsHexadecimalKeepsTheOrderOfVersions)
{
    // Ascending, with the steps where a decimal part gains a digit.
    const CodeCase versions[] = { { 1, 9, 9, "" }, { 1, 10, 0, "" }, { 2, 2, 0, "" }, { 2, 2, 10, "" },
                                  { 2, 9, 0, "" }, { 2, 10, 0, "" }, { 10, 0, 0, "" } };

    for (size_t i = 1; i < std::size (versions); ++i)
    {
        const auto& a = versions[i - 1];
        const auto& b = versions[i];
        EXPECT_LT (juce::String (Version::makeCode (a.major, a.minor, a.patch).digits).getHexValue32(),
                   juce::String (Version::makeCode (b.major, b.minor, b.patch).digits).getHexValue32())
            << b.major << "." << b.minor << "." << b.patch;
    }
}

// Everything that shows or compares the version follows the CMake project's VERSION.
TEST (Version, EveryPlaceFollowsTheProjectVersion)
{
    const juce::String projectVersion (KESTROVA_PROJECT_VERSION);
    const auto parts = juce::StringArray::fromTokens (projectVersion, ".", "");
    // Stops the test here, since a missing part would read as an empty string and count as 0
    // below.
    ASSERT_EQ (parts.size(), 3) << projectVersion;

    const auto expectedCode = juce::String::formatted ("%02d%02d%02d", parts[0].getIntValue(), parts[1].getIntValue(), parts[2].getIntValue());
    const auto majorMinor = parts[0] + "." + parts[1];

    EXPECT_EQ (juce::String (Version::text), projectVersion);
    EXPECT_EQ (juce::String (Version::shortText), majorMinor);
    EXPECT_EQ (juce::String (UpdateChecker::builtInVersionCode), expectedCode);

    // What hosts see comes from juce_add_plugin's VERSION.
    EXPECT_EQ (juce::String (JucePlugin_VersionString), projectVersion);

    const auto aboutLines = juce::StringArray::fromLines (AboutBox::getAboutText());
    // Matches a whole line, so extra text around the version fails too.
    EXPECT_TRUE (aboutLines.contains ("Version: " + majorMinor + " (" + expectedCode + ")")) << AboutBox::getAboutText();
}

TEST (Version, UpdateCheckOffersOnlyNewerCodesThanThisBuild)
{
    const auto builtIn = juce::String (UpdateChecker::builtInVersionCode);
    // Hexadecimal text drops leading zeros, so the padding restores six digits: 020200 becomes
    // 20201, then 020201. After a final 9 comes a letter, as in 02020a, which is still the next
    // higher value.
    const auto next = juce::String::toHexString (builtIn.getHexValue32() + 1).paddedLeft ('0', 6);
    const auto document = [] (const juce::String& code)
    { return "[{\"code\": \"" + code + "\", \"name\": \"n\", \"url\": \"https://n.invalid\"}]"; };

    EXPECT_FALSE (UpdateChecker::evaluateUpdateDocument (document (builtIn)).found);
    EXPECT_TRUE (UpdateChecker::evaluateUpdateDocument (document (next)).found) << next;
}
} // namespace
