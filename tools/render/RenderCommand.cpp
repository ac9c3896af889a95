#include "RenderCommand.h"

#include "MidiFileRenderer.h"
#include "engine/Kestrova.h"
#include "settings/StrictXml.h"
#include "settings/Version.h"

namespace
{
// Every failure the user can cause ends here: one line naming the file or option.
using RenderFailure = RenderCommand::Failure;

juce::String describe (const juce::File& file)
{
    return file.getFullPathName();
}

void checkReadableFile (const juce::File& file)
{
    // A folder also fails existsAsFile, so it is tested first to get its own message instead of
    // "no such file".
    if (file.isDirectory())
        throw RenderFailure { describe (file), "is a folder, not a file" };

    if (!file.existsAsFile())
        throw RenderFailure { describe (file), "no such file" };

    if (!file.hasReadAccess())
        throw RenderFailure { describe (file), "cannot be read (permission denied)" };
}

juce::MidiFile readMidiFile (const juce::File& file)
{
    checkReadableFile (file);

    juce::FileInputStream stream (file);
    if (!stream.openedOk())
        throw RenderFailure { describe (file), "cannot be opened: " + stream.getStatus().getErrorMessage() };

    // Read as it stands: the plug-in sees the file's messages, not ones the reader makes up.
    juce::MidiFile midi;
    if (!midi.readFrom (stream, false))
        throw RenderFailure { describe (file), "is not a Standard MIDI File" };

    // JUCE gives ticks per quarter note as a positive number and SMPTE formats as a negative one.
    // The renderer and the length estimate in run both rely on a positive value.
    if (midi.getTimeFormat() <= 0)
        throw RenderFailure { describe (file), "uses SMPTE time, which has no beats to arpeggiate to" };

    return midi;
}

void loadPreset (Kestrova& processor, const juce::File& file, int slot = 0)
{
    checkReadableFile (file);

    // A well-formed document of another kind reads as the default pattern; the tool says so.
    juce::String text;
    const auto xml = StrictXml::readTextFile (file, text) ? StrictXml::parse (text) : nullptr;
    if (xml == nullptr)
        throw RenderFailure { describe (file), "is not a pattern preset (not a complete XML document)" };

    if (!xml->hasTagName (Pattern::treeType.toString()))
        throw RenderFailure { describe (file), "is not a pattern preset (its root element is <" + xml->getTagName() + ">, not <pattern>)" };

    const auto pattern = Pattern::loadFromFile (file);
    if (!pattern.has_value())
        throw RenderFailure { describe (file), "is not a pattern preset (its notes cannot be read)" };

    processor.setPattern (slot, *pattern);
}

void loadState (Kestrova& processor, const juce::File& file)
{
    checkReadableFile (file);

    juce::MemoryBlock block;
    if (!file.loadFileAsData (block))
        throw RenderFailure { describe (file), "cannot be read" };

    // The processor ignores a block it cannot use; the tool checks first so that it can say why.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()),
        static_cast<int> (strnlen (static_cast<const char*> (block.getData()), block.getSize())));
    // The text ends at the first zero byte or at the end of the block, whichever comes first, so a
    // stored terminator is not parsed and a block without one is not read past its end.
    const auto xml = StrictXml::parse (text);
    if (xml == nullptr)
        throw RenderFailure { describe (file), "is not a plug-in state (not a complete XML document)" };

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.hasType (Kestrova::stateType))
        throw RenderFailure { describe (file), "is not a plug-in state (its root element is <" + xml->getTagName() + ">, not <" + Kestrova::stateType.toString() + ">)" };

    try
    {
        // The result is dropped: the call is made only to learn whether the pattern throws.
        Pattern::fromValueTree (tree.getChildWithName (Pattern::treeType));
    }
    catch (const std::invalid_argument&)
    {
        throw RenderFailure { describe (file), "is not a plug-in state (its pattern cannot be read)" };
    }

    // The processor gets the block as it was read, not the tree built for the checks.
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Called twice: before the render, so that a bad target is reported early, and again just before
// writing, since the disk may have changed in between. It creates nothing, and a missing folder is
// an error.
void checkWritableTarget (const juce::File& file)
{
    if (file.isDirectory())
        throw RenderFailure { describe (file), "is a folder, not a file" };

    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory())
        throw RenderFailure { describe (file), "cannot be written: the folder " + describe (folder) + " does not exist" };

    // The folder must be writable even when the target exists, because the temporary file is
    // created beside it. A target that does not exist yet needs only the folder's permission.
    if (!folder.hasWriteAccess() || (file.exists() && !file.hasWriteAccess()))
        throw RenderFailure { describe (file), "cannot be written (permission denied)" };
}

// The output appears complete or not at all: written next to the target, then renamed over it.
void writeMidiFile (const juce::MidiFile& midi, const juce::File& file)
{
    checkWritableTarget (file);

    // Its destructor deletes the temporary file, so a throw below leaves the old target as it was
    // and no partial file next to it.
    juce::TemporaryFile temporary (file);
    {
        // The inner scope closes the stream before the rename; an open file cannot be replaced on
        // every platform.
        juce::FileOutputStream stream (temporary.getFile());
        if (!stream.openedOk())
            throw RenderFailure { describe (file), "cannot be written: " + stream.getStatus().getErrorMessage() };

        // Type 1 is the MIDI format for several tracks that play together, which suits the meta
        // track and the processed track.
        if (!midi.writeTo (stream, 1))
            throw RenderFailure { describe (file), "cannot be written" };

        // Buffered bytes may reach the disk only now, so a full disk can show up here after
        // writeTo has succeeded.
        stream.flush();
        if (stream.getStatus().failed())
            throw RenderFailure { describe (file), "cannot be written: " + stream.getStatus().getErrorMessage() };
    }

    if (!temporary.overwriteTargetFileWithTemporary())
        throw RenderFailure { describe (file), "cannot be written (the finished file could not be moved into place)" };
}

// One loop lets a latched or held figure play once more after the input's last event, but a
// state may hold a loop of years: the tail stops after eight bars of 4/4 however long the loop.
constexpr double maxTailQuarterNotes = 32.0;

double loopInQuarterNotes (Kestrova& processor, int slot)
{
    auto& pattern = processor.getPattern (slot);
    const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());

    const auto timebase = pattern.getTimebase();
    const auto length = pattern.getLoopLength();
    return timebase > 0 && length > 0 ? static_cast<double> (length) / timebase : 0.0;
}

// Program changes may leave any slot playing at the end: the longest loop of those that can play.
double tailInQuarterNotes (Kestrova& processor)
{
    auto loopQuarterNotes = loopInQuarterNotes (processor, 0);
    for (int slot = 1; slot < Kestrova::numSlots; ++slot)
        if (processor.slotHasNotes (slot))
            loopQuarterNotes = juce::jmax (loopQuarterNotes, loopInQuarterNotes (processor, slot));

    return juce::jmin (loopQuarterNotes, maxTailQuarterNotes);
}
} // namespace

void RenderCommand::configure (Kestrova& processor, const RenderOptions& options)
{
    if (options.state != juce::File())
        loadState (processor, options.state);
    else
        loadPreset (processor, options.preset);

    // A MIDI file carries no clock to follow, and what is written is the notes: a state's clock
    // settings play no part.
    processor.setFollowMidiClock (false);
    processor.setSendMidiClock (false);

    if (options.octaves.has_value())
        processor.setOctaves (*options.octaves);

    if (options.usingInputVelocity.has_value())
        processor.setUsingInputVelocity (*options.usingInputVelocity);

    if (options.inputMidiChannel.has_value())
        processor.setInputMidiChannel (*options.inputMidiChannel);

    if (options.outputMidiChannel.has_value())
        processor.setOutputMidiChannel (*options.outputMidiChannel);

    if (options.loopReset.has_value())
        processor.setLoopReset (*options.loopReset);

    if (options.swing.has_value())
        processor.setSwing (*options.swing);

    if (options.swingGrid.has_value())
        processor.setSwingGrid (*options.swingGrid == 8 ? Kestrova::SwingGrid::eighths : Kestrova::SwingGrid::sixteenths);

    if (options.gate.has_value())
        processor.setGate (*options.gate);

    if (options.latch.has_value())
        processor.setLatchMode (*options.latch);

    if (options.sustainHoldsKeys.has_value())
        processor.setSustainHoldsKeys (*options.sustainHoldsKeys);

    for (int slot = 1; slot < Kestrova::numSlots; ++slot)
        if (options.slotPresets[(size_t) slot] != juce::File())
            loadPreset (processor, options.slotPresets[(size_t) slot], slot);

    if (options.programChangeSelects.has_value())
        processor.setProgramChangeSelects (*options.programChangeSelects);

    if (options.switchAt.has_value())
        processor.setSwitchAt (*options.switchAt);

    if (options.rate.has_value())
    {
        auto& parameter = processor.getRateParameter();
        parameter = *options.rate;
    }

    if (options.retrigger.has_value())
    {
        auto& parameter = processor.getRetriggerParameter();
        parameter = static_cast<int> (*options.retrigger);
    }

    if (options.catchMs.has_value())
        processor.setCatchMs (*options.catchMs);

    if (options.rowOrder.has_value())
        processor.setRowOrder (*options.rowOrder);

    if (options.scaleRows.has_value())
        processor.setScaleRows (*options.scaleRows);

    if (options.scaleRoot.has_value())
        processor.setScaleRoot (*options.scaleRoot);

    if (options.scaleMode.has_value())
        processor.setScaleMode (*options.scaleMode);

    if (options.mpe.has_value())
        processor.setMpe (*options.mpe);

    if (options.pressureToVelocity.has_value())
        processor.setPressureToVelocity (*options.pressureToVelocity);

    // Set before the first block, the slot plays from the start, as a restored state's does.
    if (options.patternSlot.has_value())
    {
        auto& parameter = processor.getPatternSlotParameter();
        parameter = *options.patternSlot;
    }

    // The transport plays throughout and stops once at the end. A stopped transport must then
    // silence the plug-in, whatever the user's settings say it does while stopped.
    processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE);
}

int RenderCommand::run (const juce::StringArray& arguments, const juce::File& workingDirectory,
    juce::OutputStream& out, juce::OutputStream& err, bool showProgress)
{
    const auto parsed = RenderOptions::parse (arguments, workingDirectory);

    if (const auto* problem = std::get_if<juce::String> (&parsed))
    {
        err << "kestrova-render: " << *problem << "\n";
        return badInput;
    }

    const auto& options = std::get<RenderOptions> (parsed);

    if (options.help)
    {
        out << RenderOptions::usage();
        return success;
    }

    if (options.version)
    {
        out << "kestrova-render " << Version::text << "\n";
        return success;
    }

    try
    {
        const auto input = readMidiFile (options.input);
        checkWritableTarget (options.output);

        Kestrova processor;
        configure (processor, options);

        MidiFileRenderer::Settings settings;
        settings.sampleRate = options.sampleRate;
        settings.blockSize = options.blockSize;
        settings.bpm = options.bpm;
        settings.tailQuarterNotes = tailInQuarterNotes (processor);

        // Only long renders show progress, and only to a person watching a terminal.
        const auto lastTick = juce::jmax (0.0, input.getLastTimestamp());
        // Ticks divided by ticks per quarter note: at 480, a file counts as long beyond tick
        // 245760, which is 128 bars of 4/4.
        const bool longFile = lastTick / input.getTimeFormat() > 512.0;

        if (showProgress && longFile)
        {
            // The last percentage lives inside the callback and starts at -1 so that 0% is printed
            // too. The carriage return rewrites the same line, and the line break comes once, at
            // 100%: if a block already brought the fraction to 1, the renderer's closing call
            // repeats the number and is ignored.
            settings.onProgress = [&err, lastPercent = -1] (double fraction) mutable
            {
                const auto percent = juce::jlimit (0, 100, static_cast<int> (fraction * 100.0));
                if (percent == lastPercent)
                    return;

                lastPercent = percent;
                err << "\rkestrova-render: rendering " << percent << "%" << (percent == 100 ? "\n" : "");
                err.flush();
            };
        }

        const auto result = MidiFileRenderer::render (processor, input, settings);
        writeMidiFile (result.output, options.output);

        if (options.summary)
            out << options.input.getFileName() << ": " << result.notesIn << " notes in, " << result.notesOut
                << " notes out, written to " << options.output.getFullPathName() << "\n";

        return success;
    }
    catch (const RenderFailure& failure)
    {
        err << "kestrova-render: " << failure.subject << ": " << failure.problem << "\n";
        return badInput;
    }
}
