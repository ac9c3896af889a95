// Texts that crashed or hung JUCE's XML reader when fuzzing: each is refused by every reader of
// outside input (state block, preset file, settings file) without crashing, hanging or changing
// anything, while the documents Kestrova writes still read.
#include "engine/Kestrova.h"
#include "settings/StrictXml.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The raw bytes of a text, as a host or a file hands them over.
size_t byteCount (const juce::String& text)
{
    return std::strlen (text.toRawUTF8());
}

class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray messages;

private:
    void logMessage (const juce::String& message) override { messages.add (message); }
};

struct HostileText
{
    const char* what;
    std::function<juce::String (const juce::String& root)> make;
};

juce::String fromBytes (const char* bytes, size_t size)
{
    // As the stream readers of the plug-in build their strings: the raw bytes, unchecked.
    juce::MemoryInputStream stream (bytes, size, false);
    return stream.readEntireStreamAsString();
}

const std::vector<HostileText>& hostileTexts()
{
    static const std::vector<HostileText> texts {
        { "a UTF-8 sequence cut off at the end",
            [] (const juce::String& root)
            { return fromBytes ("<", 1) + root + fromBytes (" h=\"\xe8", 5); } },
        { "a byte that starts no UTF-8 sequence",
            [] (const juce::String& root)
            { return "<" + root + fromBytes (" h=\"\xff\xff\"/>", 8); } },
        { "a processing instruction inside an element, before text",
            [] (const juce::String& root)
            { return "<?xml version=\"1.0\"?><" + root + ">x<?x y?>z</" + root + ">"; } },
        // JUCE's reader takes everything up to the next ';' as a reference, so these hide the
        // start of a comment from it, and the processing instruction inside becomes its content.
        { "an unknown entity that swallows a comment's start",
            [] (const juce::String& root)
            { return "<" + root + ">&<!--;<?x?>y--></" + root + ">"; } },
        { "a decimal reference that swallows a comment's start",
            [] (const juce::String& root)
            { return "<" + root + ">&#1<!--;<?x?>y--></" + root + ">"; } },
        { "a hex reference that swallows a comment's start",
            [] (const juce::String& root)
            { return "<" + root + ">&#x<!--;<?x?>y--></" + root + ">"; } },
        { "a declaration \"<?>\" that ends only after a comment's start",
            [] (const juce::String& root)
            { return "<?><!--?><" + root + "><?x?>y</" + root + ">--><" + root + "/>"; } },
        { "an entity that names itself",
            [] (const juce::String& root)
            { return "<!DOCTYPE " + root + " [<!ENTITY e \"&e;\">]><" + root + ">&e;</" + root + ">"; } },
        { "elements nested a hundred thousand deep",
            [] (const juce::String& root)
            {
                juce::String text ("<" + root + ">");
                text << juce::String::repeatedString ("<pattern>", 100000) << juce::String::repeatedString ("</pattern>", 100000);
                return text + "</" + root + ">";
            } },
    };
    return texts;
}

TEST (HostileXml, StrictParseRefusesWhatJuceCannotReadSafely)
{
    for (const auto& hostile : hostileTexts())
    {
        SCOPED_TRACE (hostile.what);
        EXPECT_EQ (StrictXml::parse (hostile.make ("pattern")), nullptr);
    }
}

TEST (HostileXml, StrictParseStillReadsWhatKestrovaAndEditorsWrite)
{
    const char* const documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<pattern timebase=\"96\">\r\n  <notes/>\r\n</pattern>\r\n",
        "<?xml version='1.0'?>\n<!-- hand-edited -->\n<pattern timebase = '48'\tloopEnd=\"96\" />\n",
        "<pattern name=\"Gr\xc3\xbc\xc3\x9f\x65 \xe2\x99\xab\" note=\"a/>b\"><!-- a comment <?x?> --><notes/></pattern>",
        "<pattern><notes><![CDATA[<?x?> <not a tag>]]></notes></pattern>",
        "<pattern name=\"&amp;&QUOT;&apos;&#233;&#x266B;\">a &lt; b &GT; c<notes/></pattern>",
    };

    for (const auto* document : documents)
    {
        SCOPED_TRACE (document);
        const auto xml = StrictXml::parse (juce::String::fromUTF8 (document));
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("pattern"));
    }

    juce::String deep ("<pattern>");
    deep << juce::String::repeatedString ("<a>", 200) << juce::String::repeatedString ("</a>", 200) << "</pattern>";
    EXPECT_NE (StrictXml::parse (deep), nullptr) << "nesting that JUCE reads safely is accepted";
}

TEST (HostileXml, StateBlocksOfTheseShapesChangeNothing)
{
    Kestrova processor;
    processor.setLoopReset (2.0);
    juce::MemoryBlock before;
    processor.getStateInformation (before);

    for (const auto& hostile : hostileTexts())
    {
        SCOPED_TRACE (hostile.what);
        const auto text = hostile.make (Kestrova::stateType.toString());
        processor.setStateInformation (text.toRawUTF8(), static_cast<int> (byteCount (text)));

        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_TRUE (after == before);
    }
}

TEST (HostileXml, PresetAndSettingsFilesOfTheseShapesAreRefused)
{
    const juce::TemporaryFile preset (".kvpreset");

    for (const auto& hostile : hostileTexts())
    {
        SCOPED_TRACE (hostile.what);
        const auto text = hostile.make (Pattern::treeType.toString());
        ASSERT_TRUE (preset.getFile().replaceWithData (text.toRawUTF8(), byteCount (text)));
        EXPECT_FALSE (Pattern::loadFromFile (preset.getFile()).has_value());
    }

    GlobalSettings settings;
    const auto file = settings.getSettingsFile();

    for (const auto& hostile : hostileTexts())
    {
        SCOPED_TRACE (hostile.what);
        // A hand-edited file that would otherwise change a value, so a read that went through shows.
        const auto text = hostile.make (GlobalSettings::treeType.toString()).replace ("<globalSettings", "<globalSettings checkForUpdates=\"1\"");
        ASSERT_TRUE (file.replaceWithData (text.toRawUTF8(), byteCount (text)));
        settings.load();
        EXPECT_FALSE (settings.getCheckForUpdates());
    }
}
// The files the fuzzers found: each kept JUCE's reader busy for ever.
TEST (HostileXml, FuzzedFilesThatHungTheReaderAreRefused)
{
    const juce::File corpus (KESTROVA_FUZZ_CORPUS_DIR);

    const auto preset = corpus.getChildFile ("preset/entity-hides-comment-start.kvpreset");
    ASSERT_TRUE (preset.existsAsFile());
    EXPECT_FALSE (Pattern::loadFromFile (preset).has_value());

    // As a host scanning plug-ins meets it: the instance comes up with the default settings, as
    // with any other unusable settings file, and replaces the file with its own as it goes.
    const auto settingsFile = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("Kestrova/settings.xml");
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (corpus.getChildFile ("settings/entity-hides-comment-start.xml").copyFileTo (settingsFile));
    {
        CapturingLogger logger;
        Kestrova processor;
        EXPECT_EQ (logger.messages, juce::StringArray (GlobalSettings::invalidSettingsMessage));

        GlobalSettings defaults;
        defaults.resetToDefaults();
        EXPECT_TRUE (processor.getGlobalSettings().toValueTree().isEquivalentTo (defaults.toValueTree()));
    }

    CapturingLogger logger;
    const GlobalSettings reread;
    EXPECT_TRUE (logger.messages.isEmpty()) << logger.messages.joinIntoString ("\n");
}
} // namespace
