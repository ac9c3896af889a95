#include "StrictXml.h"

namespace
{
bool endsWithClosingTagOf (const juce::String& trimmed, const juce::String& name)
{
    // "</name>" with optional white space before the '>'.
    if (! trimmed.endsWithChar ('>'))
        return false;

    const auto body = trimmed.dropLastCharacters (1).trimEnd();
    return body.endsWith ("</" + name);
}

bool endsWithEmptyElement (const juce::String& trimmed)
{
    return trimmed.endsWith ("/>");
}
} // namespace

namespace StrictXml
{
std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();

    if (element == nullptr || document.getLastParseError().isNotEmpty())
        return nullptr;

    // The document must really end with the root element: its closing tag, or the end of an
    // empty root element that has no children.
    const auto trimmed = text.trimEnd();
    const bool complete = endsWithClosingTagOf (trimmed, element->getTagName())
                          || (element->getNumChildElements() == 0 && endsWithEmptyElement (trimmed));

    if (! complete)
        return nullptr;

    return element;
}

bool readTextFile (const juce::File& file, juce::String& text)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return false;

    text = stream.readEntireStreamAsString();
    return true;
}
} // namespace StrictXml
