/*
 * Turns the command-line arguments into a RenderOptions value, or into one line of text that names
 * the option at fault. parse walks the arguments once, splits or fetches each option's value, and
 * hands the text to small parsers that return nullopt for anything they can't take in full. The
 * first problem found ends the walk. Checks that concern several options, such as a missing input,
 * wait until the walk is over, so the order of the options doesn't matter to them. Settings that
 * were not given stay empty optionals, which a reader of the result can tell from a value given
 * explicitly.
 */
#include "RenderOptions.h"

#include "engine/Kestrova.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
// Takes the whole text as one finite number or nothing, so 120 and 1.5 pass while 120bpm, an empty
// text and inf do not. Callers can then compare the result against a range without thinking about
// NaN.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    // strtod skips leading white space by itself, so padded text has to be turned away before the
    // call.
    if (trimmed.isEmpty() || trimmed != text)
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtod sets errno on a range error but doesn't clear it on success; without this reset an
    // older error would make a good number fail.
    errno = 0;
    const auto value = std::strtod (utf8.c_str(), &end);

    // The end pointer must reach the last byte, or else text was left over after the number.
    // isfinite is needed as well because strtod reads the words inf and nan without reporting an
    // error.
    if (errno != 0 || end != utf8.c_str() + utf8.size() || !std::isfinite (value))
        return std::nullopt;

    return value;
}

// Reads an unsigned whole number from digits alone: a sign, a space or a decimal point gives
// nullopt. The result is therefore zero or more, and callers with a lower limit of 0 need no check
// for it.
std::optional<int> parseInteger (const juce::String& text)
{
    // Nine digits at most keeps the largest value, 999999999, below the int limit of 2147483647,
    // so the conversion can't overflow. The empty test comes first because containsOnly is also
    // true of an empty text.
    if (text.isEmpty() || !text.containsOnly ("0123456789") || text.length() > 9)
        return std::nullopt;

    return text.getIntValue();
}

// The match is exact, so On or 1 gives nullopt. Test has_value before using the result: an
// optional that holds false is a valid answer, not a failure.
std::optional<bool> parseSwitch (const juce::String& text)
{
    if (text == "on")
        return true;

    if (text == "off")
        return false;

    return std::nullopt;
}

juce::String quoted (const juce::String& text)
{
    return "'" + text + "'";
}

// A slot letter, A to H; lower case is taken too, as a shell user may type it.
std::optional<int> parseSlot (const juce::String& text)
{
    if (text.length() != 1)
        return std::nullopt;

    // The distance from 'A' is the slot index: c becomes C and gives 2. Characters before 'A',
    // such as digits, come out negative, and those past the last slot fail the upper check.
    const auto slot = static_cast<int> (juce::CharacterFunctions::toUpperCase (text[0])) - 'A';
    if (slot < 0 || slot >= Kestrova::numSlots)
        return std::nullopt;

    return slot;
}

// ROOT:MODE, such as D:dorian; a mode of two words with a space (quoted) or a hyphen.
std::optional<std::pair<int, int>> parseScale (const juce::String& text)
{
    if (! text.contains (":"))
        return std::nullopt;

    // The root is matched without regard to case, so d:dorian works like D:dorian.
    const auto root = Scale::rootNames().indexOf (text.upToFirstOccurrenceOf (":", false, false), true);
    // The mode has to match in case. Hyphens become spaces before the lookup, so harmonic-minor
    // finds "harmonic minor"; a mode name listed with a hyphen could not be found this way.
    const auto mode = Scale::modeNames().indexOf (text.fromFirstOccurrenceOf (":", false, false).replaceCharacter ('-', ' '));
    if (root < 0 || mode < 0)
        return std::nullopt;

    return std::pair { root, mode };
}
} // namespace

// Returns at the first problem, so a caller sees one message even if several arguments are wrong.
// The variant holds either the options or that message, and the caller must check which before
// reading it.
std::variant<RenderOptions, juce::String> RenderOptions::parse (const juce::StringArray& arguments,
    const juce::File& workingDirectory)
{
    RenderOptions options;
    // These flags serve two purposes: they catch a file option given twice, and they tell the
    // checks after the loop what is missing. Other options, apart from --slot, may be repeated and
    // the last one counts: --gate 50 --gate 80 leaves 80.
    bool haveInput = false;
    bool haveOutput = false;
    bool havePreset = false;
    bool haveState = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto name = arguments[i];
        juce::String value;
        bool hasInlineValue = false;

        // Splits at the first equals sign, so later ones stay in the value: --slot=B=lead.kvpreset
        // gives the name --slot and the value B=lead.kvpreset. An argument fetched further down as
        // a value doesn't pass through here and keeps its equals signs.
        if (name.startsWith ("--") && name.contains ("="))
        {
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        // Returning here skips the checks for required files, so --help works by itself. Arguments
        // after it are not looked at, but a problem in one before it has already been returned.
        if (name == "--help" || name == "-h")
        {
            options.help = true;
            return options;
        }

        // Leaves early for the same reason as --help: no preset, input or output is needed to
        // print a version.
        if (name == "--version")
        {
            options.version = true;
            return options;
        }

        // A flag without a value has to be dealt with before the value is fetched below, or it
        // would swallow the next argument.
        if (name == "--summary")
        {
            if (hasInlineValue)
                return name + ": takes no value";

            options.summary = true;
            continue;
        }

        // An option that takes a value needs an entry here and a branch in the chain below.
        // Without the entry it is reported as unknown; with the entry but no branch, its value
        // would be read and silently dropped.
        static const juce::StringArray valued { "--preset", "--state", "--in", "--out", "--octaves",
            "--input-velocity", "--input-channel", "--output-channel",
            "--loop-reset", "--swing", "--swing-grid", "--gate", "--latch", "--sustain", "--pattern",
            "--program-change", "--switch-at", "--rate", "--retrigger", "--catch", "--row-order", "--beyond", "--scale", "--slot",
            "--mpe", "--pressure-velocity",
            "--sample-rate", "--block-size", "--bpm" };

        // A stray argument that is no option ends up here too, such as a file name without --in
        // before it.
        if (!valued.contains (name))
            return name + ": unknown option (see --help)";

        // hasInlineValue decides this rather than an empty value, so --in= counts as given but
        // empty and is refused later as lacking a file name, instead of taking the next argument.
        if (!hasInlineValue)
        {
            if (i + 1 >= arguments.size())
                return name + ": needs a value";

            // Moving i on makes the loop step over the value. The next argument is taken as it
            // stands, even if it begins with dashes.
            value = arguments[++i];
        }

        // Shared by the four options that name one file. It captures name and value by reference
        // and returns the problem, or nullopt once the file and its flag are both set. The file's
        // existence is not checked here.
        auto fileValue = [&] (juce::File& file, bool& seen) -> std::optional<juce::String>
        {
            if (seen)
                return name + ": given more than once";

            if (value.isEmpty())
                return name + ": needs a file name";

            // getChildFile resolves a relative path against the directory passed in, not the
            // process's current one; an absolute path is used as it is.
            file = workingDirectory.getChildFile (value);
            seen = true;
            return std::nullopt;
        };

        // Filled by the file options alone; the other branches return their message directly. It
        // is looked at once, after the chain.
        std::optional<juce::String> problem;

        if (name == "--preset")
            problem = fileValue (options.preset, havePreset);
        else if (name == "--state")
            problem = fileValue (options.state, haveState);
        else if (name == "--in")
            problem = fileValue (options.input, haveInput);
        else if (name == "--out")
            problem = fileValue (options.output, haveOutput);
        else if (name == "--octaves" || name == "--input-velocity" || name == "--mpe" || name == "--pressure-velocity")
        {
            // Four switches share one check and one message, and the inner chain picks the field.
            // A new switch added to the outer condition needs its own case there, because the last
            // else stores whatever is left as pressureToVelocity.
            const auto on = parseSwitch (value);
            if (!on.has_value())
                return name + ": expected on or off, got " + quoted (value);

            if (name == "--octaves")
                options.octaves = on;
            else if (name == "--input-velocity")
                options.usingInputVelocity = on;
            else if (name == "--mpe")
                options.mpe = on;
            else
                options.pressureToVelocity = on;
        }
        else if (name == "--input-channel")
        {
            // 0 stands for any channel inside the options, but a typed 0 is refused: the range
            // check is skipped for the word any and nothing else. Thus any stores 0, 16 stores 16,
            // and 0 or 17 gives the message.
            const auto channel = value == "any" ? std::optional<int> (0) : parseInteger (value);
            if (!channel.has_value() || (value != "any" && (*channel < 1 || *channel > 16)))
                return name + ": expected any or a channel from 1 to 16, got " + quoted (value);

            options.inputMidiChannel = channel;
        }
        else if (name == "--output-channel")
        {
            // There is no any here, so the stored channel lies between 1 and 16.
            const auto channel = parseInteger (value);
            if (!channel.has_value() || *channel < 1 || *channel > 16)
                return name + ": expected a channel from 1 to 16, got " + quoted (value);

            options.outputMidiChannel = channel;
        }
        else if (name == "--loop-reset")
        {
            // Fractions are allowed, so 1.5 beats is accepted. 0 is in range and stands for no
            // restart.
            const auto beats = parseNumber (value);
            if (!beats.has_value() || *beats < 0.0 || *beats > maxLoopReset)
                return name + ": expected a number of beats from 0 to " + juce::String (maxLoopReset) + ", got " + quoted (value);

            options.loopReset = beats;
        }
        else if (name == "--swing" || name == "--gate")
        {
            // The plug-in's parameters take whole percentages; a fraction would be rounded unseen.
            const bool isSwing = name == "--swing";
            // Limits, message and target field all follow from isSwing, so the two options differ
            // in nothing else. By the ranges in the usage text, 80 is refused as a swing but
            // accepted as a gate.
            const auto low = isSwing ? Kestrova::minSwing : Kestrova::minGate;
            const auto high = isSwing ? Kestrova::maxSwing : Kestrova::maxGate;
            const auto percent = parseInteger (value);
            if (!percent.has_value() || *percent < low || *percent > high)
                return name + ": expected a whole percentage from " + juce::String (low) + " to " + juce::String (high)
                    + ", got " + quoted (value);

            (isSwing ? options.swing : options.gate) = percent;
        }
        else if (name == "--swing-grid")
        {
            // The text itself is compared, so 08 is refused. What gets stored is the note value, 8
            // or 16, and not an index.
            if (value != "8" && value != "16")
                return name + ": expected 8 (eighths) or 16 (sixteenths), got " + quoted (value);

            options.swingGrid = value.getIntValue();
        }
        else if (name == "--latch")
        {
            // The position in this list is cast straight to the enum, so the words must stay in
            // the order of the values of Kestrova::LatchMode: transpose, for one, becomes 3. The
            // words in the message are written out separately and need the same care.
            static const juce::StringArray modes { "off", "latch", "add", "transpose" };
            const auto index = modes.indexOf (value);
            if (index < 0)
                return name + ": expected off, latch, add or transpose, got " + quoted (value);

            options.latch = static_cast<Kestrova::LatchMode> (index);
        }
        else if (name == "--sustain")
        {
            // Both words are tested, so that a misspelt hold is reported instead of being taken
            // for pass.
            if (value != "pass" && value != "hold")
                return name + ": expected pass or hold, got " + quoted (value);

            options.sustainHoldsKeys = value == "hold";
        }
        else if (name == "--pattern")
        {
            // Slot A is allowed here, unlike with --slot, and is stored as 0; c and C both store
            // 2.
            const auto slot = parseSlot (value);
            if (!slot.has_value())
                return name + ": expected a slot from A to H, got " + quoted (value);

            options.patternSlot = slot;
        }
        else if (name == "--program-change")
        {
            if (value != "pass" && value != "select")
                return name + ": expected pass or select, got " + quoted (value);

            options.programChangeSelects = value == "select";
        }
        else if (name == "--switch-at")
        {
            // As with --latch, the order here must match the enum's values; bar, for one, is cast
            // from 2.
            static const juce::StringArray points { "now", "beat", "bar", "pass" };
            const auto index = points.indexOf (value);
            if (index < 0)
                return name + ": expected now, beat, bar or pass, got " + quoted (value);

            options.switchAt = static_cast<Kestrova::SwitchAt> (index);
        }
        else if (name == "--rate")
        {
            // The names the host shows, so that a render reads like the plug-in's settings.
            juce::StringArray names;
            // Names come from the plug-in's own table, so the index found is an index of that
            // table and the message lists what it holds. The list in the usage text is typed by
            // hand and has to be changed along with the table.
            for (const auto& r : Kestrova::rates)
                names.add (r.name);

            const auto index = names.indexOf (value);
            if (index < 0)
                return name + ": expected one of " + names.joinIntoString (", ") + ", got " + quoted (value);

            options.rate = index;
        }
        else if (name == "--retrigger")
        {
            // The order must match the values of Kestrova::Retrigger, since the index is cast to
            // it: off is 0, beat 1 and key 2.
            static const juce::StringArray modes { "off", "beat", "key" };
            const auto index = modes.indexOf (value);
            if (index < 0)
                return name + ": expected off, beat or key, got " + quoted (value);

            options.retrigger = static_cast<Kestrova::Retrigger> (index);
        }
        else if (name == "--catch")
        {
            // No lower check is needed, because parseInteger refuses a minus sign.
            const auto ms = parseInteger (value);
            if (!ms.has_value() || *ms > Kestrova::maxCatchMs)
                return name + ": expected a whole number of milliseconds from 0 to " + juce::String (Kestrova::maxCatchMs)
                    + ", got " + quoted (value);

            options.catchMs = ms;
        }
        else if (name == "--row-order")
        {
            // The index is cast to Kestrova::RowOrder, so pitch must stay at 0 and played at 1 as
            // long as the enum has them so.
            static const juce::StringArray orders { "pitch", "played" };
            const auto index = orders.indexOf (value);
            if (index < 0)
                return name + ": expected pitch or played, got " + quoted (value);

            options.rowOrder = static_cast<Kestrova::RowOrder> (index);
        }
        else if (name == "--beyond")
        {
            if (value != "octaves" && value != "scale")
                return name + ": expected octaves or scale, got " + quoted (value);

            options.scaleRows = value == "scale";
        }
        else if (name == "--scale")
        {
            // Sets root and mode together, so one is not given without the other. It leaves
            // scaleRows alone: choosing a scale doesn't switch the rows to it, which takes
            // --beyond scale.
            const auto scale = parseScale (value);
            if (! scale.has_value())
                return name + ": expected ROOT:MODE, a root from C to B (sharps as C#) and one of "
                    + Scale::modeNames().joinIntoString (", ") + ", got " + quoted (value);

            options.scaleRoot = scale->first;
            options.scaleMode = scale->second;
        }
        else if (name == "--slot")
        {
            // SLOT=FILE for B to H: slot A is what --preset or --state gives.
            const auto slot = parseSlot (value.upToFirstOccurrenceOf ("=", false, false));
            // The equals sign needs its own test: a bare B would otherwise pass as slot 1, because
            // the text before a missing separator is the whole text. has_value is tested before
            // the slot is dereferenced.
            if (!value.contains ("=") || !slot.has_value() || *slot == 0)
                return name + ": expected a slot from B to H, '=' and a preset file, got " + quoted (value);

            // An entry equal to a default File marks a free slot, so the array doubles as the
            // record of what was given. Since parseSlot ignores case, b=x after B=y is caught as a
            // repeat.
            if (options.slotPresets[(size_t) *slot] != juce::File())
                return name + ": slot " + Kestrova::slotName (*slot) + " given more than once";

            // Everything after the first equals sign is the file name, so it may contain more of
            // them.
            const auto file = value.fromFirstOccurrenceOf ("=", false, false);
            if (file.isEmpty())
                return name + ": needs a file name after " + quoted (Kestrova::slotName (*slot) + "=");

            options.slotPresets[(size_t) *slot] = workingDirectory.getChildFile (file);
        }
        else if (name == "--sample-rate")
        {
            // Stored as a plain number, not an optional: without the option the default in the
            // header stands.
            const auto rate = parseNumber (value);
            if (!rate.has_value() || *rate < minSampleRate || *rate > maxSampleRate)
                return name + ": expected a rate in Hz from " + juce::String (minSampleRate) + " to "
                    + juce::String (maxSampleRate) + ", got " + quoted (value);

            options.sampleRate = *rate;
        }
        else if (name == "--block-size")
        {
            // The lower limit matters because parseInteger lets 0 through, and a block of 0
            // samples would not advance a render.
            const auto size = parseInteger (value);
            if (!size.has_value() || *size < 1 || *size > maxBlockSize)
                return name + ": expected a number of samples from 1 to " + juce::String (maxBlockSize) + ", got " + quoted (value);

            options.blockSize = *size;
        }
        else if (name == "--bpm")
        {
            const auto bpm = parseNumber (value);
            if (!bpm.has_value() || *bpm < minBpm || *bpm > maxBpm)
                return name + ": expected a tempo from " + juce::String (minBpm) + " to " + juce::String (maxBpm)
                    + " bpm, got " + quoted (value);

            // Kept as an optional so that an empty one can mean the file's own tempo map.
            options.bpm = bpm;
        }

        // A file option's problem is returned before the next argument is read, like those of the
        // other branches.
        if (problem.has_value())
            return *problem;
    }

    // These checks run in a fixed order, and the first that fails is the one reported. With
    // nothing given at all, the message is about --preset.
    if (havePreset && haveState)
        return juce::String ("--preset, --state: give one of them, not both");

    if (!havePreset && !haveState)
        return juce::String ("--preset: missing (or --state; see --help)");

    if (!haveInput)
        return juce::String ("--in: missing (see --help)");

    if (!haveOutput)
        return juce::String ("--out: missing (see --help)");

    return options;
}

// The text is kept in step with parse by hand. Defaults and ranges here, such as 8000 to 768000
// Hz, are typed out, whereas the error messages take many of theirs from the constants; changing a
// limit means changing both.
juce::String RenderOptions::usage()
{
    // Adjacent literals join into one string, so each line needs its own newline. Keep the text
    // plain ASCII, which is what juce::String expects from a char pointer.
    return juce::String (
        "Usage: kestrova-render (--preset PATTERN.kvpreset | --state STATE) --in CHORDS.mid --out ARP.mid [options]\n"
        "\n"
        "Plays a Standard MIDI File through the Kestrova arpeggiator, as a host would play it on a\n"
        "track, and writes what the plug-in puts out as a new MIDI file.\n"
        "\n"
        "  --preset FILE          pattern preset (.kvpreset) to play\n"
        "  --state FILE           saved plug-in state block instead of a preset: pattern and settings\n"
        "  --in FILE              input MIDI file; every track is played as one stream\n"
        "  --out FILE             output MIDI file, replaced only once it is complete\n"
        "  --slot B=FILE          pattern preset for slot B (C to H the same way; repeat for each);\n"
        "                         slot A holds --preset's pattern, or the state's\n"
        "\n"
        "Plug-in settings (a new instance's value, or the saved state's, when not given):\n"
        "  --octaves on|off       rows beyond the held notes move by octaves (on)\n"
        "  --input-velocity on|off\n"
        "                         scale the pattern velocity by the played velocity (on)\n"
        "  --input-channel any|1..16\n"
        "                         channel whose notes are arpeggiated (any); other notes pass through\n"
        "  --output-channel 1..16 channel of the generated notes (1)\n"
        "  --loop-reset BEATS     restart the pattern every this many beats, 0 = never (0)\n"
        "  --swing PERCENT        delay every second step of the swing grid: 50 plays straight,\n"
        "                         66 a triplet feel, 75 a dotted one; 50 to 75 (50)\n"
        "  --swing-grid 8|16      the steps that swing: eighths or sixteenths (16)\n"
        "  --gate PERCENT         each note's share of its drawn length, 10 to 200 (100); a longer\n"
        "                         note ends where the next one of its row starts, or at the loop end\n"
        "  --latch off|latch|add|transpose\n"
        "                         what releasing keys does (off): off releases them; latch keeps the\n"
        "                         chord until the next first key; add toggles each key in and out of\n"
        "                         the chord; transpose moves the latched chord to a single key\n"
        "  --sustain pass|hold    the sustain pedal (controller 64 on the input channel): pass it to\n"
        "                         the instrument, or hold released keys while it is down (pass)\n"
        "  --pattern A..H         the slot that plays from the start (A)\n"
        "  --program-change pass|select\n"
        "                         program changes on the input channel: pass them to the instrument,\n"
        "                         or let programs 0 to 7 (1 to 8 counted from one) select slots A to\n"
        "                         H and swallow the rest (pass)\n"
        "  --switch-at now|beat|bar|pass\n"
        "                         where a selected slot takes over: at once, on the next beat or bar,\n"
        "                         or where the playing slot's loop next starts a pass (bar)\n"
        "  --rate 1/4x|1/3x|1/2x|2/3x|3/4x|1x|4/3x|3/2x|2x|3x|4x\n"
        "                         the pattern's speed against the song's tempo (1x)\n"
        "  --retrigger off|beat|key\n"
        "                         what the first key after all were up does while the transport\n"
        "                         plays: nothing, or start the pattern again from its loop start on\n"
        "                         the song's grid or on the key itself (off)\n"
        "  --catch MS             how late a key may come for the beat it was meant for, 0 to 60 (0)\n"
        "  --row-order pitch|played\n"
        "                         which held note row 0 plays: the lowest, or the one pressed first;\n"
        "                         the rows above take the next ones up or pressed next (pitch)\n"
        "  --beyond octaves|scale what the rows beyond the held notes play: the held notes again, by\n"
        "                         octaves with --octaves on, or the next notes of --scale above the\n"
        "                         highest held note and below the lowest (octaves)\n"
        "  --scale ROOT:MODE      the scale of --beyond scale (C:major): ROOT is C, C#, D, ... B;\n"
        "                         MODE is major, minor, dorian, phrygian, lydian, mixolydian, locrian,\n"
        "                         harmonic-minor, melodic-minor, major-pentatonic, minor-pentatonic,\n"
        "                         blues or chromatic, a hyphen or (quoted) a space between two words\n"
        "  --mpe on|off           MPE: the keys are the notes on the member channels of the zone\n"
        "                         (lower, channels 2 to 16, unless a configuration message in the\n"
        "                         file sets another), and each note goes out on a member channel of\n"
        "                         its own with its key's pitch bend, pressure and slide (off)\n"
        "  --pressure-velocity on|off\n"
        "                         with --mpe on, a note's velocity is its key's pressure (off)\n"
        "\n"
        "Host settings:\n"
        "  --sample-rate HZ       8000 to 768000 (48000)\n"
        "  --block-size SAMPLES   1 to 65536 (512); blocks also start at every tempo and time\n"
        "                         signature change\n"
        "  --bpm BPM              1 to 999: play at this tempo instead of the file's tempo map;\n"
        "                         the output then carries this tempo\n"
        "\n"
        "  --summary              print how many notes went in and came out\n"
        "  --help                 show this text\n"
        "  --version              print the version and exit\n"
        "\n"
        "The transport reports the file's tempo map, time signatures and position, and plays from the\n"
        "start to the input's last event plus one loop of the pattern (the longest of the slots'),\n"
        "but at most 32 beats (eight bars of 4/4) past it however long the loop; then it stops,\n"
        "which ends the notes still sounding. The output has the input's time division: track 1 holds the input's tempo map and\n"
        "other meta events, track 2 the generated notes and the events the plug-in passes through,\n"
        "each at the tick of its sample position.\n"
        "\n"
        "Exit status: 0 on success, 2 when a file cannot be read or written or an option is wrong\n"
        "(one line on stderr names it; no output file is written).\n");
}
