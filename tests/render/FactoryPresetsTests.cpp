/*
 * Checks the committed preset files against the generator that describes them, and then that they
 * can be loaded and played. FactoryPresets::all() drives the loops: an entry's file name picks a
 * file in the presets folder, which is compared with the entry's pattern, loaded into a Pattern or
 * played through a fresh Kestrova by MidiFileRenderer. The tests share just the folder path, so
 * they can run in any order. The last test plays a MIDI file from the examples folder through one
 * of the same presets.
 */
#include "RenderTestHelpers.h"

#include "FactoryPresets.h"
#include "MidiFileRenderer.h"
#include "engine/Kestrova.h"

#include <set>

using namespace RenderTestHelpers;

namespace
{
const juce::File presetsDir { KESTROVA_PRESETS_DIR };

TEST (FactoryPresets, CommittedFilesAreWhatTheGeneratorWrites)
{
    const auto presets = FactoryPresets::all();
    // Keeps an empty or shortened list from passing, since the loop below would then have little
    // or nothing to check.
    EXPECT_GE (presets.size(), 10u);

    std::set<juce::String> names;
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.fileName);
        names.insert (preset.fileName);

        const auto file = presetsDir.getChildFile (preset.fileName);
        juce::MemoryBlock committed;
        ASSERT_TRUE (file.loadFileAsData (committed)) << "regenerate with kestrova-make-presets presets";

        // The plug-in's own preset writer: declaration, UTF-8, CR LF line ends.
        const auto written = preset.pattern.toValueTree().toXmlString().replace ("\r\n", "\n").replace ("\n", "\r\n");
        // Folding CR LF to LF before expanding it again gives the same text whichever line ends
        // the XML writer used; expanding alone would turn CR LF into CR CR LF.
        EXPECT_EQ (committed.toString(), written);
        EXPECT_TRUE (committed.toString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<pattern "));
    }

    // The set merges repeated names, so a smaller set means that two presets claim one file.
    EXPECT_EQ (names.size(), presets.size());
    // The loop has found a file for each preset; with the names distinct, equal counts leave no
    // room for an extra file.
    EXPECT_EQ (presetsDir.findChildFiles (juce::File::findFiles, false, "*.kvpreset").size(), static_cast<int> (presets.size()))
        << "a preset under presets/ is not made by the generator";
}

TEST (FactoryPresets, EveryPresetLoadsWhollyInsideItsLoopAndPlaysAChord)
{
    const auto chordFile = makeChordFile (480, { { { 60, 64, 67 }, 0, 4 * 480 } });

    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.fileName);
        const auto loaded = Pattern::loadFromFile (presetsDir.getChildFile (preset.fileName));
        // The pattern is dereferenced from here on, so a failed load has to end the test.
        ASSERT_TRUE (loaded.has_value());

        EXPECT_EQ (loaded->getTimebase(), 96);
        EXPECT_GT (loaded->getLoopLength(), 0);
        // A loop of 96 ticks fits the bar of 384 four times; one of 288 would leave 96 over and
        // drift against the bar line.
        EXPECT_EQ ((4 * 96) % loaded->getLoopLength(), 0) << "the loop does not divide a bar of 4/4";
        ASSERT_FALSE (loaded->notes.empty());

        for (const auto& note : loaded->notes)
        {
            EXPECT_GE (note.start, loaded->loopStart);
            EXPECT_LE (note.end, loaded->loopEnd);
            EXPECT_LT (note.start, note.end);
        }

        Kestrova processor;
        ASSERT_TRUE (processor.loadPatternFromFile (presetsDir.getChildFile (preset.fileName)));
        MidiFileRenderer::Settings settings;
        settings.tailQuarterNotes = 1.0;
        const auto result = MidiFileRenderer::render (processor, chordFile, settings);

        // Every note that starts also stops, and the chord's notes and their octaves are all it plays.
        int sounding = 0;
        for (const auto& note : notesOf (result.output))
        {
            sounding += note.isOn ? 1 : -1;
            // 60, 64 and 67 leave 0, 4 and 7 when divided by 12, and moving by octaves doesn't
            // change that.
            EXPECT_TRUE (note.note % 12 == 0 || note.note % 12 == 4 || note.note % 12 == 7) << note;
        }

        EXPECT_GE (result.notesOut, 4);
        EXPECT_EQ (sounding, 0);
    }
}

TEST (FactoryPresets, TheLivelyPresetsCarryChanceRatchetsAndASeedAndTheOthersNone)
{
    // The presets written before notes had chance and ratchets keep their bytes: no new attribute.
    const std::set<juce::String> lively { "ratchet-sixteenths.kvpreset", "sparkle.kvpreset", "ratchet-build.kvpreset" };
    std::set<juce::String> found;

    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.fileName);
        const auto file = presetsDir.getChildFile (preset.fileName);
        const auto loaded = Pattern::loadFromFile (file);
        ASSERT_TRUE (loaded.has_value());

        int byChance = 0;
        int rolled = 0;
        for (const auto& note : loaded->notes)
        {
            EXPECT_GT (note.data.chance, 0.0) << "a note that never plays";
            byChance += note.data.chance < 1.0 ? 1 : 0;

            // Rolls divide their note into whole ticks, so that they stay even at any tempo.
            if (note.data.ratchet > 1)
            {
                ++rolled;
                EXPECT_LE (note.data.ratchet, NoteData::maxRatchet);
                // A note of 24 ticks takes a ratchet of 3 as 8 ticks each; a ratchet of 5 would
                // leave 4 ticks over.
                EXPECT_EQ ((note.end - note.start) % note.data.ratchet, 0) << "note at " << note.start;
            }
        }

        // Parsed again as plain XML to see which attributes the file itself holds, not what
        // loading makes of them.
        const auto tree = juce::parseXML (file);
        ASSERT_NE (tree, nullptr);

        if (lively.count (preset.fileName) != 0)
        {
            found.insert (preset.fileName);
            EXPECT_GT (byChance, 0);
            EXPECT_LT (byChance, static_cast<int> (loaded->notes.size())) << "nothing plays every time";
            EXPECT_GT (rolled, 0);
            EXPECT_TRUE (tree->hasAttribute (Pattern::seedId.toString()));
            EXPECT_NE (loaded->seed, 0u);
            EXPECT_EQ (loaded->seed, preset.pattern.seed);
        }
        else
        {
            EXPECT_EQ (byChance, 0);
            EXPECT_EQ (rolled, 0);
            EXPECT_FALSE (tree->hasAttribute (Pattern::seedId.toString()));

            const auto text = file.loadFileAsString();
            // The equals sign makes the search look for the attribute as written, on whichever
            // note it stands.
            EXPECT_FALSE (text.contains (NoteData::chanceId.toString() + "=")) << text;
            EXPECT_FALSE (text.contains (NoteData::ratchetId.toString() + "=")) << text;
        }
    }

    // A lively name that the generator doesn't yield never reaches the branch above, so the names
    // met are compared with the whole list.
    EXPECT_EQ (found, lively);
}

TEST (Examples, ChordFileRendersThroughAFactoryPreset)
{
    const auto example = juce::File (KESTROVA_EXAMPLES_DIR).getChildFile ("chords.mid");
    const auto input = readMidi (example);
    // JUCE reports ticks per quarter note as a positive format and SMPTE time as a negative one.
    ASSERT_GT (input.getTimeFormat(), 0);

    Kestrova processor;
    ASSERT_TRUE (processor.loadPatternFromFile (presetsDir.getChildFile ("up.kvpreset")));
    const auto result = MidiFileRenderer::render (processor, input, {});

    EXPECT_GE (result.notesIn, 12);
    EXPECT_GT (result.notesOut, result.notesIn);
}
} // namespace
