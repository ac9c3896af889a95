#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>

// XML reading for files and state blocks that come from outside. juce::parseXML accepts some
// texts that stop inside the root's start tag or inside a closing tag, so a cut-off file would
// read as a smaller document; here such a text is rejected.
namespace StrictXml
{
// The one message of every reader that is handed a tree of the wrong type.
inline constexpr const char* wrongTreeMessage = "Input tree must be valid and of the correct type!";

// Whether the text's bytes are well-formed UTF-8: JUCE's text readers must not see anything else.
bool isValidUtf8 (const juce::String& text);

// The document element, or nullptr unless the text is one complete, well-formed document in
// valid UTF-8.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

// A number read from a tree that came from outside. Text such as "nan" reads as NaN, which JUCE
// cannot write back (its double-to-text conversion is undefined for NaN): that gives the fallback.
inline double doubleOf (const juce::var& value, double fallback) noexcept
{
    const auto number = static_cast<double> (value);
    return std::isnan (number) ? fallback : number;
}

// A number to store in a tree that is saved as XML. JUCE writes some doubles with too few digits
// to read back the same (0.00009918212894888199 reads back as ...8101), so a state would change
// with every save and restore: those are written with 17 significant digits, which read back
// exactly, and every other value as JUCE writes it. An infinity is held as its text, so that
// the tree equals its copies.
juce::var exactNumber (double value);

// Reads a whole file as text; false when it cannot be opened or read.
bool readTextFile (const juce::File& file, juce::String& text);

// Writes the text as UTF-8 without a byte-order mark, with the given line ends, to a temporary
// sibling and moves that over the file only once every byte has reached the disk: readers and a
// crash mid-write see the old file or the new one, whole. (File::replaceWithText moves the
// temporary file in even when writing it failed part-way, e.g. on a full disk.)
bool writeTextFile (const juce::File& file, const juce::String& text, const char* lineEnd = "\r\n");
} // namespace StrictXml
