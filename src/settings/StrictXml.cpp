#include "StrictXml.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
bool endsWithClosingTagOf (const juce::String& trimmed, const juce::String& name)
{
    // "</name>" with optional white space before the '>'.
    if (!trimmed.endsWithChar ('>'))
        return false;

    const auto body = trimmed.dropLastCharacters (1).trimEnd();
    return body.endsWith ("</" + name);
}

bool endsWithEmptyElement (const juce::String& trimmed)
{
    return trimmed.endsWith ("/>");
}

// Deeper than anything Kestrova writes by far, and far below what JUCE's recursive reader (and
// ValueTree::fromXml after it) can take on a thread's stack.
constexpr size_t maxNestingDepth = 256;

// JUCE's XML reader trusts its input: it loops for ever on a processing instruction inside an
// element when text follows it, expands a DOCTYPE's entities without limit (one that names itself
// recurses until the stack runs out), recurses once per level of nesting, and on a malformed tag
// carries on in ways that are hard to foresee. So before JUCE sees a text, this reads its
// structure strictly: an optional declaration, then one element tree of well-formed tags with
// quoted attributes, text, character references, comments and CDATA, nested at most
// maxNestingDepth deep. Everything Kestrova writes has this shape; anything else is refused.
// Where this check and JUCE split the text differently, a processing instruction that is inside a
// comment here can be in an element there: so every delimiter is found exactly where JUCE finds it.
class ShapeCheck
{
public:
    explicit ShapeCheck (const char* text)
        : c (text)
    {
    }

    bool isReadable()
    {
        if (std::strncmp (c, "\xef\xbb\xbf", 3) == 0) // a byte-order mark
            c += 3;

        skipWhitespace();
        if (startsWith ("<?"))
        {
            // JUCE looks for the end after the "<?", so "<?>" does not end it.
            c += 2;
            if (!skipPast ("?>"))
                return false;
        }

        if (!skipMisc())
            return false;

        if (*c != '<' || !readElement())
            return false;

        return skipMisc() && *c == 0;
    }

private:
    static bool isNameChar (char ch) noexcept
    {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
            || ch == '_' || ch == '-' || ch == ':' || ch == '.';
    }

    static bool isSpace (char ch) noexcept { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

    static bool isDigit (char ch) noexcept { return ch >= '0' && ch <= '9'; }

    static bool isHexDigit (char ch) noexcept
    {
        return isDigit (ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    }

    static char toLowerAscii (char ch) noexcept { return ch >= 'A' && ch <= 'Z' ? static_cast<char> (ch - 'A' + 'a') : ch; }

    bool startsWithIgnoringCase (const char* prefix) const noexcept
    {
        for (size_t i = 0; prefix[i] != 0; ++i)
            if (toLowerAscii (c[i]) != prefix[i])
                return false;

        return true;
    }

    bool startsWith (const char* prefix) const noexcept { return std::strncmp (c, prefix, std::strlen (prefix)) == 0; }

    void skipWhitespace() noexcept
    {
        while (isSpace (*c))
            ++c;
    }

    bool skipPast (const char* terminator) noexcept
    {
        const auto* found = std::strstr (c, terminator);
        if (found == nullptr)
            return false;

        c = found + std::strlen (terminator);
        return true;
    }

    // White space and comments, outside the root element.
    bool skipMisc() noexcept
    {
        for (;;)
        {
            skipWhitespace();
            if (!startsWith ("<!--"))
                return true;

            c += 4;
            if (!skipPast ("-->"))
                return false;
        }
    }

    std::string_view readName() noexcept
    {
        const auto* start = c;
        while (isNameChar (*c))
            ++c;
        return { start, static_cast<size_t> (c - start) };
    }

    // A reference, from its '&'. JUCE takes anything up to the next ';' as an entity's name, '<'
    // and quotes included, and refuses the names it does not know only after it has read past
    // them: "&<!--;" there hides the start of a comment that this check would see. So only what
    // JUCE reads without complaint passes, each as long as JUCE reads it: the five named
    // references in any case, "&#" with up to 12 decimal digits and "&#x" with up to 8 hex digits.
    bool skipReference() noexcept
    {
        ++c;
        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithIgnoringCase (name))
            {
                c += std::strlen (name);
                return true;
            }
        }

        if (*c++ != '#')
            return false;

        const bool hex = *c == 'x' || *c == 'X';
        if (hex)
            ++c;

        size_t digits = 0;
        while (hex ? isHexDigit (*c) : isDigit (*c))
        {
            ++c;
            ++digits;
        }

        const bool lengthFits = hex ? digits <= 8 : digits >= 1 && digits <= 12;
        return lengthFits && *c++ == ';';
    }

    // The root element with everything inside it, without recursion.
    bool readElement()
    {
        std::vector<std::string_view> open;

        for (;;)
        {
            if (*c == 0)
                return false;

            if (*c == '&')
            {
                if (!skipReference())
                    return false;
                continue;
            }

            if (*c != '<')
            {
                ++c; // text
                continue;
            }

            if (startsWith ("<!--"))
            {
                c += 4;
                if (!skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                c += 9;
                if (!skipPast ("]]>"))
                    return false;
            }
            else if (c[1] == '/')
            {
                c += 2;
                if (open.empty() || readName() != open.back())
                    return false;

                skipWhitespace();
                if (*c++ != '>')
                    return false;

                open.pop_back();
                if (open.empty())
                    return true;
            }
            else
            {
                ++c;
                const auto name = readName();
                if (name.empty())
                    return false;

                bool selfClosing = false;
                if (!readAttributes (selfClosing))
                    return false;

                if (selfClosing)
                {
                    if (open.empty())
                        return true;
                }
                else
                {
                    if (open.size() >= maxNestingDepth)
                        return false;
                    open.push_back (name);
                }
            }
        }
    }

    // Attributes up to the end of a start tag, each name="value" or name='value'.
    bool readAttributes (bool& selfClosing) noexcept
    {
        for (;;)
        {
            const bool spaced = isSpace (*c);
            skipWhitespace();

            if (*c == '>')
            {
                ++c;
                return true;
            }

            if (c[0] == '/' && c[1] == '>')
            {
                c += 2;
                selfClosing = true;
                return true;
            }

            if (!spaced || readName().empty())
                return false;

            skipWhitespace();
            if (*c++ != '=')
                return false;

            skipWhitespace();
            const auto quote = *c++;
            if (quote != '"' && quote != '\'')
                return false;

            while (*c != quote)
            {
                if (*c == '&')
                {
                    if (!skipReference())
                        return false;
                }
                else if (*c == 0 || *c++ == '<')
                {
                    return false;
                }
            }
            ++c;
        }
    }

    const char* c;
};
} // namespace

namespace StrictXml
{
bool isValidUtf8 (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (std::strlen (bytes)));
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    // juce::XmlDocument reads past the end of, or loops for ever on, text with byte sequences
    // that are not UTF-8, and a juce::String made from such bytes can still hold them.
    if (!isValidUtf8 (text) || !ShapeCheck (text.toRawUTF8()).isReadable())
        return nullptr;

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();

    if (element == nullptr || document.getLastParseError().isNotEmpty())
        return nullptr;

    // The document must really end with the root element: its closing tag, or the end of an
    // empty root element that has no children.
    const auto trimmed = text.trimEnd();
    const bool complete = endsWithClosingTagOf (trimmed, element->getTagName())
        || (element->getNumChildElements() == 0 && endsWithEmptyElement (trimmed));

    if (!complete)
        return nullptr;

    return element;
}

juce::var exactNumber (double value)
{
    const juce::var number (value);

    // A var compares doubles by their difference, which is never 0 for an infinity: a pattern
    // holding one would differ from its own copy, and a gesture that changes nothing would still
    // be a step of the history. Its text writes the same and compares equal.
    if (std::isinf (value))
        return number.toString();

    if (std::isnan (value) || static_cast<double> (juce::var (number.toString())) == value)
        return number;

    char text[32];
    std::snprintf (text, sizeof (text), "%.17g", value);
    return juce::String (text);
}

bool readTextFile (const juce::File& file, juce::String& text)
{
    juce::FileInputStream stream (file);
    if (!stream.openedOk())
        return false;

    text = stream.readEntireStreamAsString();
    return true;
}

bool writeTextFile (const juce::File& file, const juce::String& text, const char* lineEnd)
{
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, lineEnd);

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (!out.openedOk())
            return false;

        const bool written = out.write (bytes.getData(), bytes.getDataSize());
        out.flush();
        if (!written || out.getStatus().failed())
            return false;
    }

    // A short write (file size limit, full disk) leaves no error status behind: compare what is
    // on the disk with what should be there.
    juce::MemoryBlock onDisk;
    if (!temporary.getFile().loadFileAsData (onDisk) || onDisk != bytes.getMemoryBlock())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace StrictXml
