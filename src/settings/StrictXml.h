#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// XML reading for files and state blocks that come from outside. juce::parseXML accepts some
// texts that stop inside the root's start tag or inside a closing tag, so a cut-off file would
// read as a smaller document; here such a text is rejected.
namespace StrictXml
{
// The document element, or nullptr unless the text is one complete, well-formed document.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

// Reads a whole file as text; false when it cannot be opened or read.
bool readTextFile (const juce::File& file, juce::String& text);
} // namespace StrictXml
