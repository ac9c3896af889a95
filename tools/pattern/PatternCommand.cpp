/*
 * Takes one command line from its arguments to an exit status. The arguments become an Options
 * value, which goes either to the export (preset in, MIDI file out) or to the import (MIDI file
 * in, preset out). Both check the input and the target before they convert, and write as their
 * last step. The helpers report trouble by throwing a Failure, which the entry point turns into
 * one line on the error stream and a non-zero status. Nothing is kept between calls.
 */
#include "PatternCommand.h"

#include "engine/PatternMidi.h"
#include "settings/StrictXml.h"
#include "settings/Version.h"

#include <set>

namespace
{
// Every failure the user can cause ends here: one line naming the file, option or command.
struct Failure
{
    juce::String subject;
    // Starts in lower case and has no closing full stop, because it is printed after the subject
    // and a colon.
    juce::String problem;
};

struct Options
{
    bool exporting = false;
    juce::File input;
    juce::File output;
    std::vector<int> chord;
    // Stays between 1 and PatternCommand::maxPasses, as parse refuses other values.
    int passes = 1;
};

// The quotes keep an empty or blank argument visible in a message.
juce::String quoted (const juce::String& text)
{
    return "'" + text + "'";
}

std::optional<int> parseInteger (const juce::String& text)
{
    // Only bare digits pass, so signs, spaces and empty text are refused. Nine digits reach
    // 999999999 at most, which fits a 32-bit int; ten could overflow. Leading zeros are accepted,
    // so 060 is 60.
    if (text.isEmpty() || !text.containsOnly ("0123456789") || text.length() > 9)
        return std::nullopt;

    return text.getIntValue();
}

// Gives the notes in the order typed, or nothing if a single item is bad; no partial chord is
// returned.
std::optional<std::vector<int>> parseChord (const juce::String& text)
{
    const auto items = juce::StringArray::fromTokens (text, ",", "");
    std::vector<int> chord;
    std::set<int> seen;

    for (const auto& item : items)
    {
        const auto note = parseInteger (item);
        // The set compares numbers, not text, so "60,060" is refused as a duplicate. An empty
        // item, as in "60,,64", fails in parseInteger, and so does the space in "60, 64".
        if (!note.has_value() || *note > 127 || !seen.insert (*note).second)
            return std::nullopt;

        chord.push_back (*note);
    }

    // Empty text has no items, so the loop above finds nothing to refuse in "--chord=".
    if (chord.empty())
        return std::nullopt;

    return chord;
}

// Reads the command first, because it decides which options and files are allowed. Options and
// files may then come in any order. Throws a Failure at the first mistake and does not touch the
// disk's contents.
Options parse (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    if (arguments.isEmpty())
        throw Failure { "kestrova-pattern", "needs a command, export or import (see --help)" };

    const auto command = arguments[0];
    if (command != "export" && command != "import")
        throw Failure { quoted (command), "unknown command, expected export or import (see --help)" };

    Options options;
    options.exporting = command == "export";

    juce::StringArray files;
    bool haveChord = false, havePasses = false;

    for (int i = 1; i < arguments.size(); ++i)
    {
        auto name = arguments[i];

        // A lone "-" counts as a file name, not an option. File names skip the split at "=" below,
        // so "a=b.mid" stays whole.
        if (!name.startsWith ("-") || name == "-")
        {
            if (name.isEmpty())
                throw Failure { command, "an empty file name" };

            files.add (name);
            continue;
        }

        juce::String value;
        // Both "--passes=4" and "--passes 4" work. The split is at the first "=", and an unknown
        // "--foo=1" is reported as --foo.
        if (name.contains ("="))
        {
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
        }
        else if (name == "--chord" || name == "--passes")
        {
            if (i + 1 >= arguments.size())
                throw Failure { name, "needs a value" };

            // Takes the next argument whatever it looks like and moves the index on, so that the
            // loop does not read the value again as a file.
            value = arguments[++i];
        }

        if (name != "--chord" && name != "--passes")
            throw Failure { name, "unknown option (see --help)" };

        if (!options.exporting)
            throw Failure { name, "belongs to export, not import" };

        if (name == "--chord")
        {
            const auto chord = parseChord (value);
            // Tested before the value, so a repeated option is reported as such even when its
            // second value is also bad.
            if (haveChord)
                throw Failure { name, "given more than once" };

            if (!chord.has_value())
                throw Failure { name, "expected distinct notes from 0 to 127 separated by commas, got " + quoted (value) };

            options.chord = *chord;
            haveChord = true;
        }
        else
        {
            const auto passes = parseInteger (value);
            if (havePasses)
                throw Failure { name, "given more than once" };

            if (!passes.has_value() || *passes < 1 || *passes > PatternCommand::maxPasses)
                throw Failure { name, "expected a number of loop passes from 1 to " + juce::String (PatternCommand::maxPasses) + ", got " + quoted (value) };

            options.passes = *passes;
            havePasses = true;
        }
    }

    const auto expected = options.exporting ? juce::String ("IN.kvpreset OUT.mid") : juce::String ("IN.mid OUT.kvpreset");
    if (files.size() < 2)
        throw Failure { command, "needs " + expected + " (see --help)" };

    // Names the first surplus file; for "export a b c" that is 'c'.
    if (files.size() > 2)
        throw Failure { quoted (files[2]), "one file too many: " + command + " takes " + expected };

    // An absolute path replaces the working directory, a relative one is appended to it.
    options.input = workingDirectory.getChildFile (files[0]);
    options.output = workingDirectory.getChildFile (files[1]);
    return options;
}

// The full path shows where a relative name was looked for.
juce::String describe (const juce::File& file)
{
    return file.getFullPathName();
}

void checkReadableFile (const juce::File& file)
{
    // Comes before the next test, which is also false for a folder and would report it as missing.
    if (file.isDirectory())
        throw Failure { describe (file), "is a folder, not a file" };

    if (!file.existsAsFile())
        throw Failure { describe (file), "no such file" };

    if (!file.hasReadAccess())
        throw Failure { describe (file), "cannot be read (permission denied)" };
}

void checkWritableTarget (const juce::File& file)
{
    if (file.isDirectory())
        throw Failure { describe (file), "is a folder, not a file" };

    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory())
        throw Failure { describe (file), "cannot be written: the folder " + describe (folder) + " does not exist" };

    // A new file needs only a writable folder; an existing one must be writable itself as well.
    if (!folder.hasWriteAccess() || (file.exists() && !file.hasWriteAccess()))
        throw Failure { describe (file), "cannot be written (permission denied)" };
}

Pattern readPreset (const juce::File& file)
{
    checkReadableFile (file);

    // A well-formed document of another kind would read as the default pattern; the tool says so.
    juce::String text;
    // Text that cannot be read and text that does not parse both end as a null pointer, and so
    // share one message.
    const auto xml = StrictXml::readTextFile (file, text) ? StrictXml::parse (text) : nullptr;
    if (xml == nullptr)
        throw Failure { describe (file), "is not a pattern preset (not a complete XML document)" };

    if (!xml->hasTagName (Pattern::treeType.toString()))
        throw Failure { describe (file), "is not a pattern preset (its root element is <" + xml->getTagName() + ">, not <pattern>)" };

    // Reads the file a second time, now as a pattern; the document parsed above serves only for
    // the checks.
    auto pattern = Pattern::loadFromFile (file);
    if (!pattern.has_value())
        throw Failure { describe (file), "is not a pattern preset (its notes cannot be read)" };

    // The dereferenced optional is an lvalue, so without the move the pattern would be copied.
    return std::move (*pattern);
}

// The toolbar's sentence as the rest of a line: "not a MIDI file".
juce::String asProblem (const juce::String& sentence)
{
    // Only the first letter is lowered, so that names such as MIDI keep their capitals later in
    // the sentence.
    const auto text = sentence.trimCharactersAtEnd (".");
    return text.substring (0, 1).toLowerCase() + text.substring (1);
}

void exportFigure (const Options& options)
{
    const auto pattern = readPreset (options.input);
    // Done before the engine plays the figure, so an unusable target is reported without that
    // work. A bad preset is reported first.
    checkWritableTarget (options.output);

    PatternMidi::ExportSettings settings;
    settings.chord = options.chord;
    settings.passes = options.passes;

    if (!PatternMidi::writeFile (PatternMidi::exportFigure (pattern, settings), options.output))
        throw Failure { describe (options.output), "cannot be written" };
}

void importFigure (const Options& options)
{
    checkReadableFile (options.input);
    checkWritableTarget (options.output);

    const auto result = PatternMidi::importFile (options.input);
    // An import without a pattern carries its reason in the error text, which becomes the problem
    // part of the line.
    if (!result.pattern.has_value())
        throw Failure { describe (options.input), asProblem (result.error) };

    if (!result.pattern->saveToFile (options.output))
        throw Failure { describe (options.output), "cannot be written" };
}
} // namespace

int PatternCommand::run (const juce::StringArray& arguments, const juce::File& workingDirectory,
    juce::OutputStream& out, juce::OutputStream& err)
{
    // Wherever they stand, --help and --version answer at once.
    for (const auto& argument : arguments)
    {
        if (argument == "--help" || argument == "-h")
        {
            out << usage();
            return success;
        }

        if (argument == "--version")
        {
            out << "kestrova-pattern " << Version::text << "\n";
            return success;
        }
    }

    try
    {
        const auto options = parse (arguments, workingDirectory);

        if (options.exporting)
            exportFigure (options);
        else
            importFigure (options);

        return success;
    }
    catch (const Failure& failure)
    {
        // Only a Failure is handled here; other exceptions pass on to the caller.
        err << "kestrova-pattern: " << failure.subject << ": " << failure.problem << "\n";
        return badInput;
    }
}

juce::String PatternCommand::usage()
{
    return juce::String (
        "Usage: kestrova-pattern export IN.kvpreset OUT.mid [--chord NOTES] [--passes N]\n"
        "       kestrova-pattern import IN.mid OUT.kvpreset\n"
        "\n"
        "export plays a pattern preset through the Kestrova arpeggiator's engine over a held chord\n"
        "and writes what it plays as a Standard MIDI File: 480 ticks a quarter note at 120 bpm, a\n"
        "tempo track and one track of notes, as long as the loop passes.\n"
        "\n"
        "  --chord NOTES          the keys held, MIDI note numbers separated by commas (60,64,67)\n"
        "  --passes N             loop passes to play, 1 to 1024 (1)\n"
        "\n"
        "The settings are a straight figure at the drawn lengths and velocities, with octave\n"
        "transposition.\n"
        "\n"
        "import makes a pattern preset of a MIDI file's notes (every track and channel): its distinct\n"
        "pitches sorted upward become rows 0, 1, 2, ..., times are converted to the pattern's timebase,\n"
        "velocities are kept, and the loop is the file's length rounded up to whole beats. The file's\n"
        "tempo does not matter, only its beats.\n"
        "\n"
        "  --help                 show this text\n"
        "  --version              print the version and exit\n"
        "\n"
        "The output file is replaced only once it is complete.\n"
        "Exit status: 0 on success, 2 when a file cannot be read or written or an argument is wrong\n"
        "(one line on stderr names it; no output file is written).\n");
}
