#include "RenderTestHelpers.h"

#include "MidiFileRenderer.h"
#include "engine/Kestrova.h"

#include <map>

using namespace RenderTestHelpers;

// Program changes in the file switch slots on the sample of the switch point, whatever the block
// size: at the program change itself, on the next beat or bar of the file's metre, or where the
// playing slot's loop starts its next pass.
namespace
{
constexpr int tpq = 480;
constexpr int sixteenth = tpq / 4;

// 120 bpm at 48 kHz: a quarter lasts 24000 samples, a sixteenth 6000, a file tick 50.
constexpr juce::int64 samplesPerSixteenth = 48000 * 60 / 120 / 4;
constexpr juce::int64 samplesPerTick = samplesPerSixteenth / sixteenth;

// The held chord: the rows 0 to 3 of every pattern.
const std::vector<int> chord { 60, 64, 67, 71 };
constexpr juce::int64 chordEndTick = 10 * tpq;

// Slot A: an eighth on row 0 (60) lasting three sixteenths' worth of 96-tick beat (36 ticks), in a
// loop of two and a half beats, so its passes start every 2.5 quarters and its notes lie on every
// eighth of the song. Slot B: sixteenths of 12 ticks on rows 1, 2, 1, 2 (64, 67) in a one-beat
// loop. Slot C: sixteenths on row 3 (71).
Pattern slotA() { return makePattern (240, { { 0, 0, 36 }, { 0, 48, 84 }, { 0, 96, 132 }, { 0, 144, 180 }, { 0, 192, 228 } }); }
Pattern slotB() { return makePattern (96, { { 1, 0, 12 }, { 2, 24, 36 }, { 1, 48, 60 }, { 2, 72, 84 } }); }
Pattern slotC() { return makePattern (96, { { 3, 0, 12 }, { 3, 24, 36 }, { 3, 48, 60 }, { 3, 72, 84 } }); }
constexpr double longestLoopQuarterNotes = 2.5;

// An A note sounds 36 / 96 of a beat: 9000 samples, 180 file ticks.
constexpr juce::int64 slotANoteSamples = 36 * 4 * samplesPerSixteenth / 96;

struct Signature
{
    juce::int64 tick;
    int numerator;
    int denominator;
};

// A tempo track of 120 bpm with the time signatures, the chord held from the start, and the
// program changes (tick, program) on channel 1.
juce::MidiFile makeSong (const std::vector<Signature>& signatures, const std::vector<std::pair<juce::int64, int>>& programs)
{
    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    for (const auto& s : signatures)
        conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (s.numerator, s.denominator), static_cast<double> (s.tick));

    juce::MidiMessageSequence track;
    for (const auto note : chord)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, note), static_cast<double> (chordEndTick));
    }
    for (const auto& [tick, program] : programs)
        track.addEvent (juce::MidiMessage::programChange (1, program), static_cast<double> (tick));

    juce::MidiFile file;
    file.setTicksPerQuarterNote (tpq);
    file.addTrack (conductor);
    file.addTrack (track);
    return file;
}

//==============================================================================
struct SwitchCase
{
    const char* name;
    std::vector<Signature> signatures;
    Kestrova::SwitchAt switchAt;
    int programSixteenth; // where the program change asking for B lies
    int switchSixteenth;
    int lastANoteSixteenth; // the last A note struck before the switch
    int firstBNote; // B's note at the switch: 64 on even sixteenths of the beat, 67 on odd ones
};

void PrintTo (const SwitchCase& c, std::ostream* os) { *os << c.name; }

const std::vector<Signature> fourFour { { 0, 4, 4 } };
const std::vector<Signature> threeFour { { 0, 3, 4 } };
// 4/4 cut short after a bar and a half: 7/8 from beat 6 (sixteenth 24), its bars 3.5 beats long.
const std::vector<Signature> sevenEightFromBeatSix { { 0, 4, 4 }, { 6 * tpq, 7, 8 } };

// The program change at sixteenth 25 (beat 6.25) unless said otherwise. Beats are quarters in
// 4/4 and 3/4, so the next is beat 7 (sixteenth 28); bars of 4/4 start at beat 8 (32), of 3/4 at
// beat 9 (36); A's passes start every 2.5 beats, the next at 7.5 (30). The last A note lies on the
// last eighth (even sixteenth) before the switch.
const SwitchCase switchCases[] = {
    { "NowIn44", fourFour, Kestrova::SwitchAt::now, 25, 25, 24, 67 },
    { "NextBeatIn44", fourFour, Kestrova::SwitchAt::nextBeat, 25, 28, 26, 64 },
    { "NextBarIn44", fourFour, Kestrova::SwitchAt::nextBar, 25, 32, 30, 64 },
    { "EndOfPassIn44", fourFour, Kestrova::SwitchAt::endOfPass, 25, 30, 28, 64 },
    { "NowIn34", threeFour, Kestrova::SwitchAt::now, 25, 25, 24, 67 },
    { "NextBeatIn34", threeFour, Kestrova::SwitchAt::nextBeat, 25, 28, 26, 64 },
    { "NextBarIn34", threeFour, Kestrova::SwitchAt::nextBar, 25, 36, 34, 64 },
    { "EndOfPassIn34", threeFour, Kestrova::SwitchAt::endOfPass, 25, 30, 28, 64 },
    // In 7/8 a beat is an eighth: the next after 6.25 is 6.5 (26); the bar after 6 is at 9.5 (38).
    { "NextBeatIn78", sevenEightFromBeatSix, Kestrova::SwitchAt::nextBeat, 25, 26, 24, 64 },
    { "NextBarIn78", sevenEightFromBeatSix, Kestrova::SwitchAt::nextBar, 25, 38, 36, 64 },
    // Asked for in 4/4 at beat 5.75 (23): the change at beat 6 starts a bar, where B takes over,
    // though a block of 8192 samples that holds the request starts in 4/4.
    { "NextBarAtTheMetreChange", sevenEightFromBeatSix, Kestrova::SwitchAt::nextBar, 23, 24, 22, 64 },
};

std::vector<MidiFileRenderer::TimedMessage> renderSlots (const juce::MidiFile& song, Kestrova::SwitchAt switchAt, int blockSize)
{
    Kestrova processor;
    processor.setPattern (0, slotA());
    processor.setPattern (1, slotB());
    processor.setPattern (2, slotC());
    processor.setProgramChangeSelects (true);
    processor.setSwitchAt (switchAt);
    processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE); // as kestrova-render does

    MidiFileRenderer::Settings settings;
    settings.sampleRate = 48000.0;
    settings.blockSize = blockSize;
    settings.tailQuarterNotes = longestLoopQuarterNotes;
    return MidiFileRenderer::render (processor, song, settings).messages;
}

// Every note-on is followed by its note-off before the same note starts again, and nothing sounds
// at the end.
::testing::AssertionResult everyNoteEnds (const std::vector<MidiFileRenderer::TimedMessage>& messages)
{
    std::map<int, juce::int64> sounding;
    for (const auto& m : messages)
    {
        if (! m.message.isNoteOnOrOff())
            continue;

        const auto note = m.message.getNoteNumber();
        if (m.message.isNoteOn() && ! sounding.emplace (note, m.sample).second)
            return ::testing::AssertionFailure() << "note " << note << " struck again at " << m.sample << " while sounding";

        if (m.message.isNoteOff())
            sounding.erase (note);
    }

    if (! sounding.empty())
        return ::testing::AssertionFailure() << "note " << sounding.begin()->first << " from " << sounding.begin()->second << " never ends";

    return ::testing::AssertionSuccess();
}

class SlotSwitchInRender : public ::testing::TestWithParam<std::tuple<SwitchCase, int>>
{
};

TEST_P (SlotSwitchInRender, BTakesOverOnTheSwitchSampleAndALetsItsLastNoteEnd)
{
    const auto& [c, blockSize] = GetParam();
    const auto messages = renderSlots (makeSong (c.signatures, { { c.programSixteenth * sixteenth, 1 } }), c.switchAt, blockSize);

    const auto switchSample = c.switchSixteenth * samplesPerSixteenth;
    const auto lastAOn = c.lastANoteSixteenth * samplesPerSixteenth;
    const auto lastAOff = lastAOn + slotANoteSamples;

    std::optional<juce::int64> firstB, lastAOnSeen, lastAOffSeen;
    int firstBNote = 0;
    for (const auto& m : messages)
    {
        const auto note = m.message.getNoteNumber();
        if (m.message.isNoteOn() && (note == 64 || note == 67) && ! firstB.has_value())
        {
            firstB = m.sample;
            firstBNote = note;
        }

        if (note == 60)
            (m.message.isNoteOn() ? lastAOnSeen : lastAOffSeen) = m.sample;

        EXPECT_FALSE (m.message.isNoteOn() && note == 71) << "slot C was never asked for, at " << m.sample;
        EXPECT_FALSE (m.message.isProgramChange()) << "a program change that selects was passed on";
    }

    ASSERT_TRUE (firstB.has_value());
    EXPECT_EQ (*firstB, switchSample);
    EXPECT_EQ (firstBNote, c.firstBNote);
    EXPECT_EQ (lastAOnSeen, lastAOn);
    EXPECT_EQ (lastAOffSeen, lastAOff);
    EXPECT_TRUE (everyNoteEnds (messages));
}

INSTANTIATE_TEST_SUITE_P (ProgramChangeToB, SlotSwitchInRender,
                          ::testing::Combine (::testing::ValuesIn (switchCases), ::testing::Values (1, 512, 8192)),
                          [] (const ::testing::TestParamInfo<SlotSwitchInRender::ParamType>& info)
                          { return std::string (std::get<0> (info.param).name) + "Blocks" + std::to_string (std::get<1> (info.param)); });

//==============================================================================
// The same through the command line, with the patterns in preset files, read back from the output
// file at its ticks.
struct Note
{
    juce::int64 tick;
    bool isOn;
    int note;

    bool operator< (const Note& other) const { return std::tie (tick, isOn, note) < std::tie (other.tick, other.isOn, other.note); }
    bool operator== (const Note& other) const { return tick == other.tick && isOn == other.isOn && note == other.note; }
};

std::ostream& operator<< (std::ostream& os, const Note& n) { return os << (n.isOn ? "on " : "off ") << n.note << " at " << n.tick; }

// What a slot plays from tick from until to, as its pattern above lays it out over the song.
void addFigure (std::vector<Note>& notes, int slot, juce::int64 from, juce::int64 to)
{
    const auto step = slot == 0 ? 2 * sixteenth : sixteenth;
    const auto length = slot == 0 ? slotANoteSamples / samplesPerTick : sixteenth / 2;

    for (auto tick = (from + step - 1) / step * step; tick < to; tick += step)
    {
        const auto odd = (tick / sixteenth) % 2 == 1;
        const auto note = slot == 0 ? 60 : slot == 1 ? (odd ? 67 : 64) : 71;
        notes.push_back ({ tick, true, note });
        notes.push_back ({ tick + length, false, note });
    }
}

struct FileCase
{
    const char* name;
    juce::StringArray options;
    std::vector<std::tuple<int, juce::int64, juce::int64>> figures; // slot, from tick, to tick
    bool programsPassed;
};

void PrintTo (const FileCase& c, std::ostream* os) { *os << c.name; }

// B asked for at beat 2.08 (tick 1000), C on beat 5 itself (2400), then program 9, which is no
// slot's (2600), and A at beat 6.46 (3100).
const std::vector<std::pair<juce::int64, int>> songPrograms { { 1000, 1 }, { 2400, 2 }, { 2600, 9 }, { 3100, 0 } };

const FileCase fileCases[] = {
    // On the next beat: B from beat 3 (1440), C from beat 5 (2400), A from beat 7 (3360).
    { "SelectOnTheNextBeat", { "--program-change", "select", "--switch-at", "beat" },
        { { 0, 0, 1440 }, { 1, 1440, 2400 }, { 2, 2400, 3360 }, { 0, 3360, chordEndTick } }, false },
    { "SelectAtOnce", { "--program-change=select", "--switch-at=now", "--block-size", "8192" },
        { { 0, 0, 1000 }, { 1, 1000, 2400 }, { 2, 2400, 3100 }, { 0, 3100, chordEndTick } }, false },
    { "PassedOnByDefault", {}, { { 0, 0, chordEndTick } }, true },
    { "PassedOnFromSlotC", { "--program-change", "pass", "--pattern", "C" }, { { 2, 0, chordEndTick } }, true },
};

class ProgramChangesInTheFile : public TempFolderTest, public ::testing::WithParamInterface<FileCase>
{
};

TEST_P (ProgramChangesInTheFile, SwitchSlotsOrPassThrough)
{
    const auto& c = GetParam();
    ASSERT_TRUE (slotA().saveToFile (folder.getChildFile ("a.kvpreset")));
    ASSERT_TRUE (slotB().saveToFile (folder.getChildFile ("b.kvpreset")));
    ASSERT_TRUE (slotC().saveToFile (folder.getChildFile ("c.kvpreset")));
    writeMidi (makeSong (fourFour, songPrograms), folder.getChildFile ("song.mid"));

    juce::StringArray arguments { "--preset", "a.kvpreset", "--slot", "B=b.kvpreset", "--slot=C=c.kvpreset",
        "--in", "song.mid", "--out", "out.mid" };
    arguments.addArray (c.options);
    const auto run = runTool (arguments);
    ASSERT_EQ (run.status, RenderCommand::success) << run.err;

    std::vector<Note> expected;
    for (const auto& [slot, from, to] : c.figures)
        addFigure (expected, slot, from, to);

    std::vector<Note> notes;
    std::vector<std::pair<juce::int64, int>> programs;
    const auto output = readMidi (folder.getChildFile ("out.mid"));
    for (int track = 0; track < output.getNumTracks(); ++track)
        for (const auto* holder : *output.getTrack (track))
        {
            const auto& m = holder->message;
            const auto tick = static_cast<juce::int64> (m.getTimeStamp());
            if (m.isNoteOnOrOff())
                notes.push_back ({ tick, m.isNoteOn(), m.getNoteNumber() });
            else if (m.isProgramChange())
                programs.emplace_back (tick, m.getProgramChangeNumber());
        }

    std::sort (expected.begin(), expected.end());
    std::sort (notes.begin(), notes.end());
    EXPECT_EQ (notes, expected);
    const auto passed = c.programsPassed ? songPrograms : decltype (songPrograms) {};
    EXPECT_EQ (programs, passed);
}

INSTANTIATE_TEST_SUITE_P (SlotsABC, ProgramChangesInTheFile, ::testing::ValuesIn (fileCases),
                          [] (const ::testing::TestParamInfo<FileCase>& info) { return std::string (info.param.name); });
} // namespace
