#include "RenderTestHelpers.h"

#include "MidiFileRenderer.h"
#include "engine/Kestrova.h"

#include <algorithm>
#include <limits>
#include <optional>

using namespace RenderTestHelpers;

namespace
{
constexpr int tpq = 480;
constexpr int ticksPerPatternTick = tpq / 96;
const std::vector<int> chord { 60, 64, 67 };

// Four sixteenths on rows 0..3, each 22 pattern ticks long, velocity 0.6.
Pattern upPattern()
{
    return makePattern (96, { { 0, 0, 22, 0.6 }, { 1, 24, 46, 0.6 }, { 2, 48, 70, 0.6 }, { 3, 72, 94, 0.6 } });
}

struct ExpectedStep
{
    juce::int64 start; // pattern ticks within the cycle
    int note;
    juce::int64 length = 22;
};

// The notes of `beats` beats, each cycle of `cycle` pattern ticks playing the steps again.
std::vector<FileNote> expectedArpeggio (const std::vector<ExpectedStep>& steps, juce::int64 cycle, int beats,
    int channel, int velocity)
{
    std::vector<FileNote> notes;
    for (juce::int64 cycleStart = 0; cycleStart < beats * 96; cycleStart += cycle)
        for (const auto& step : steps)
        {
            const auto on = (cycleStart + step.start) * ticksPerPatternTick;
            notes.push_back ({ on, true, channel, step.note, velocity });
            notes.push_back ({ on + step.length * ticksPerPatternTick, false, channel, step.note, 0 });
        }

    return notes;
}

std::vector<FileNote> sorted (std::vector<FileNote> notes)
{
    std::stable_sort (notes.begin(), notes.end(), [] (const FileNote& a, const FileNote& b)
        { return std::tie (a.tick, a.isOn, a.channel, a.note) < std::tie (b.tick, b.isOn, b.channel, b.note); });
    return notes;
}

// The options as given, with a preset, an input and an output.
std::variant<RenderOptions, juce::String> parseWithFiles (juce::StringArray arguments)
{
    arguments.addArray ({ "--preset", "up.kvpreset", "--in", "in.mid", "--out", "out.mid" });
    return RenderOptions::parse (arguments, juce::File::getCurrentWorkingDirectory());
}

const std::vector<ExpectedStep> upSteps { { 0, 60 }, { 24, 64 }, { 48, 67 }, { 72, 72 } };

struct OptionCase
{
    const char* name;
    juce::StringArray options;
    std::vector<FileNote> expected;
};

// Key velocity 64 with pattern velocity 0.6: 64 / 127 * 0.6 * 1.25 * 127 = 48 with the input
// velocity, 0.6 * 127 = 76 without it.
std::vector<OptionCase> optionCases()
{
    return {
        { "Defaults", {}, expectedArpeggio (upSteps, 96, 4, 1, 48) },
        { "OctavesOff", { "--octaves", "off" }, expectedArpeggio ({ { 0, 60 }, { 24, 64 }, { 48, 67 }, { 72, 60 } }, 96, 4, 1, 48) },
        { "OutputChannelWithoutInputVelocity", { "--output-channel", "5", "--input-velocity", "off" },
            expectedArpeggio (upSteps, 96, 4, 5, 76) },
        { "LoopResetHalfBeat", { "--loop-reset", "0.5" }, expectedArpeggio ({ { 0, 60 }, { 24, 64 } }, 48, 4, 1, 48) },
    };
}

// The same through the swing and gate options; the up pattern's notes are 22 ticks long.
std::vector<OptionCase> feelCases()
{
    return {
        { "GateHalf", { "--gate", "50" }, expectedArpeggio ({ { 0, 60, 11 }, { 24, 64, 11 }, { 48, 67, 11 }, { 72, 72, 11 } }, 96, 4, 1, 48) },
        // Each row plays once a beat, so only the loop end holds the last step back.
        { "GateLonger", { "--gate=150" }, expectedArpeggio ({ { 0, 60, 33 }, { 24, 64, 33 }, { 48, 67, 33 }, { 72, 72, 24 } }, 96, 4, 1, 48) },
        // Eighths of 48 ticks at 75 %: a pair's first eighth stretches to 72 ticks, its second
        // shrinks to 24; the notes in them move to 36, 72 and 84 and their lengths scale alike.
        { "SwingDottedEighths", { "--swing", "75", "--swing-grid", "8" },
            expectedArpeggio ({ { 0, 60, 33 }, { 36, 64, 33 }, { 72, 67, 11 }, { 84, 72, 11 } }, 96, 4, 1, 48) },
        // On sixteenths each pair's first step stretches from 24 ticks to 36 and its second
        // shrinks to 12: the second and fourth notes move to 36 and 84.
        { "SwingDottedSixteenths", { "--swing", "75" },
            expectedArpeggio ({ { 0, 60, 33 }, { 36, 64, 11 }, { 48, 67, 33 }, { 84, 72, 11 } }, 96, 4, 1, 48) },
        // At twice the rate the loop takes half a beat and the notes half their length; at half
        // the rate two beats, and the notes twice their length.
        { "RateTwice", { "--rate", "2x" }, expectedArpeggio ({ { 0, 60, 11 }, { 12, 64, 11 }, { 24, 67, 11 }, { 36, 72, 11 } }, 48, 4, 1, 48) },
        { "RateHalf", { "--rate=1/2x" }, expectedArpeggio ({ { 0, 60, 44 }, { 48, 64, 44 }, { 96, 67, 44 }, { 144, 72, 44 } }, 192, 4, 1, 48) },
    };
}

class RenderTest : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ASSERT_TRUE (upPattern().saveToFile (folder.getChildFile ("up.kvpreset")));
    }

    // One bar of the chord at key velocity 64.
    void writeInput (const std::vector<std::pair<juce::int64, double>>& tempos = { { 0, 120.0 } })
    {
        writeMidi (makeChordFile (tpq, { { chord, 0, 4 * tpq, 64 } }, tempos), folder.getChildFile ("in.mid"));
    }

    // Blocks of 500 samples at 48 kHz hold exactly two pattern ticks at 120 bpm and one at 60,
    // so every event falls on its tick; hosts' other block sizes move events by up to a tick.
    juce::MidiFile render (juce::StringArray options, const juce::String& source = "--preset=up.kvpreset")
    {
        options.addArray ({ source, "--in", "in.mid", "--out", "out.mid", "--block-size", "500" });
        const auto run = runTool (options);
        EXPECT_EQ (run.status, RenderCommand::success) << run.err;
        EXPECT_TRUE (run.err.isEmpty()) << run.err;
        return readMidi (folder.getChildFile ("out.mid"));
    }
};

TEST_F (RenderTest, ChordThroughKnownPatternGivesExactNotesAndTicks)
{
    writeInput();

    for (const auto& c : optionCases())
    {
        SCOPED_TRACE (c.name);
        const auto output = render (c.options);
        EXPECT_EQ (output.getTimeFormat(), tpq);
        EXPECT_EQ (sorted (notesOf (output)), sorted (c.expected));
    }
}

TEST_F (RenderTest, AStatesMidiClockSettingsPlayNoPart)
{
    writeInput();

    Kestrova clocked;
    clocked.setPattern (upPattern());
    clocked.setFollowMidiClock (true);
    clocked.setSendMidiClock (true);
    juce::MemoryBlock state;
    clocked.getStateInformation (state);
    ASSERT_TRUE (folder.getChildFile ("clock.state").replaceWithData (state.getData(), state.getSize()));

    const auto output = render ({}, "--state=clock.state");
    EXPECT_EQ (sorted (notesOf (output)), sorted (notesOf (render ({}))));
    for (int track = 0; track < output.getNumTracks(); ++track)
        for (const auto* event : *output.getTrack (track))
        {
            const auto& m = event->message;
            EXPECT_FALSE (m.isMidiClock() || m.isMidiStart() || m.isMidiStop() || m.isMidiContinue() || m.isSongPositionPointer()) << track;
        }
}

TEST_F (RenderTest, SwingAndGateOptionsReshapeTheArpeggio)
{
    writeInput();

    for (const auto& c : feelCases())
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (sorted (notesOf (render (c.options))), sorted (c.expected));
    }
}

TEST (RenderOptionsParse, SwingGridAndGateAreReadAsGivenAndOtherwiseLeftToTheInstance)
{
    struct Case
    {
        juce::StringArray options;
        std::optional<int> swing, swingGrid, gate;
    };

    const Case cases[] = {
        { {}, std::nullopt, std::nullopt, std::nullopt },
        { { "--swing", "50", "--swing-grid", "16", "--gate", "100" }, 50, 16, 100 },
        { { "--swing=75", "--swing-grid=8", "--gate=10" }, 75, 8, 10 },
        { { "--gate", "200", "--swing", "62" }, 62, std::nullopt, 200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        const auto parsed = parseWithFiles (c.options);
        const auto* options = std::get_if<RenderOptions> (&parsed);
        ASSERT_NE (options, nullptr) << *std::get_if<juce::String> (&parsed);
        EXPECT_EQ (options->swing, c.swing);
        EXPECT_EQ (options->swingGrid, c.swingGrid);
        EXPECT_EQ (options->gate, c.gate);
    }
}

TEST (RenderOptionsParse, BeyondAndScaleAreReadAsGivenAndOtherwiseLeftToTheInstance)
{
    struct Case
    {
        juce::StringArray options;
        std::optional<bool> scaleRows;
        std::optional<int> root, mode;
    };

    const Case cases[] = {
        { {}, std::nullopt, std::nullopt, std::nullopt },
        { { "--beyond", "octaves" }, false, std::nullopt, std::nullopt },
        { { "--beyond=scale", "--scale", "D:dorian" }, true, 2, 2 },
        { { "--scale", "C#:harmonic minor" }, std::nullopt, 1, 7 },
        { { "--scale=c#:harmonic-minor" }, std::nullopt, 1, 7 },
        { { "--scale", "B:blues", "--scale", "E:minor-pentatonic" }, std::nullopt, 4, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        const auto parsed = parseWithFiles (c.options);
        const auto* options = std::get_if<RenderOptions> (&parsed);
        ASSERT_NE (options, nullptr) << *std::get_if<juce::String> (&parsed);
        EXPECT_EQ (options->scaleRows, c.scaleRows);
        EXPECT_EQ (options->scaleRoot, c.root);
        EXPECT_EQ (options->scaleMode, c.mode);
    }
}

TEST (RenderOptionsParse, LatchAndSustainAreReadAsGivenAndOtherwiseLeftToTheInstance)
{
    using Latch = Kestrova::LatchMode;

    struct Case
    {
        juce::StringArray options;
        std::optional<Latch> latch;
        std::optional<bool> sustainHoldsKeys;
    };

    const Case cases[] = {
        { {}, std::nullopt, std::nullopt },
        { { "--latch", "off", "--sustain", "pass" }, Latch::off, false },
        { { "--latch=latch", "--sustain=hold" }, Latch::latch, true },
        { { "--latch", "add" }, Latch::add, std::nullopt },
        { { "--sustain", "hold", "--latch", "transpose" }, Latch::transpose, true },
        // The last one given counts, as for every other setting.
        { { "--latch", "add", "--latch", "off" }, Latch::off, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        const auto parsed = parseWithFiles (c.options);
        const auto* options = std::get_if<RenderOptions> (&parsed);
        ASSERT_NE (options, nullptr) << *std::get_if<juce::String> (&parsed);
        EXPECT_EQ (options->latch, c.latch);
        EXPECT_EQ (options->sustainHoldsKeys, c.sustainHoldsKeys);
    }
}

// The steps of one beat of the up pattern over the given rows' notes, from `firstBeat` for
// `beats` beats.
std::vector<FileNote> upBeats (const std::vector<int>& rowNotes, int firstBeat, int beats)
{
    std::vector<ExpectedStep> steps;
    for (size_t row = 0; row < rowNotes.size(); ++row)
        steps.push_back ({ static_cast<juce::int64> (row) * 24, rowNotes[row] });

    auto notes = expectedArpeggio (steps, 96, beats, 1, 48);
    for (auto& note : notes)
        note.tick += firstBeat * tpq;

    return notes;
}

std::vector<FileNote> joined (std::vector<FileNote> a, const std::vector<FileNote>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

TEST_F (RenderTest, LatchOptionDecidesWhatReleasedKeysKeepPlaying)
{
    // The chord for beat 0, nothing in beat 1, D alone in beat 2; the render plays on to the end
    // of beat 3. Every key at velocity 64, so that only the pitches tell the modes apart.
    writeMidi (makeChordFile (tpq, { { chord, 0, tpq, 64 }, { { 62 }, 2 * tpq, 3 * tpq, 64 } }),
        folder.getChildFile ("in.mid"));

    const std::vector<int> upChord { 60, 64, 67, 72 };
    const auto latched = upBeats (upChord, 0, 2);

    const OptionCase cases[] = {
        // One key gives its octaves on the rows above it.
        { "Off", { "--latch", "off" }, joined (upBeats (upChord, 0, 1), upBeats ({ 62, 74, 86, 98 }, 2, 1)) },
        // D is the first key after all came up: it replaces the chord, and stays.
        { "Latch", { "--latch", "latch" }, joined (latched, upBeats ({ 62, 74, 86, 98 }, 2, 2)) },
        { "Add", { "--latch", "add" }, joined (latched, upBeats ({ 60, 62, 64, 67 }, 2, 2)) },
        // A single key moves the latched chord up a whole tone.
        { "Transpose", { "--latch", "transpose" }, joined (latched, upBeats ({ 62, 66, 69, 74 }, 2, 2)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (sorted (notesOf (render (c.options))), sorted (c.expected));
    }
}

TEST_F (RenderTest, SustainOptionHoldsReleasedKeysOrPassesThePedalOn)
{
    // The chord comes up after beat 0 with the pedal down from the start; the pedal comes up
    // just before beat 3, in the gap after the last step of beat 2.
    auto input = makeChordFile (tpq, { { chord, 0, tpq, 64 } });
    juce::MidiMessageSequence pedal;
    pedal.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0.0);
    pedal.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), (2 * 96 + 95) * ticksPerPatternTick);
    input.addTrack (pedal);
    writeMidi (input, folder.getChildFile ("in.mid"));

    using Pedal = std::vector<std::pair<juce::int64, int>>;
    const Pedal passedPedal { { 0, 127 }, { (2 * 96 + 95) * ticksPerPatternTick, 0 } };

    struct Case
    {
        const char* name;
        juce::StringArray options;
        std::vector<FileNote> expected;
        Pedal pedal;
    };

    const Case cases[] = {
        { "Default", {}, upBeats ({ 60, 64, 67, 72 }, 0, 1), passedPedal },
        { "Pass", { "--sustain", "pass" }, upBeats ({ 60, 64, 67, 72 }, 0, 1), passedPedal },
        { "Hold", { "--sustain", "hold" }, upBeats ({ 60, 64, 67, 72 }, 0, 3), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = render (c.options);
        EXPECT_EQ (sorted (notesOf (output)), sorted (c.expected));

        Pedal passed;
        for (const auto* holder : *output.getTrack (1))
            if (holder->message.isSustainPedalOn() || holder->message.isSustainPedalOff())
            {
                EXPECT_EQ (holder->message.getChannel(), 1);
                passed.emplace_back (static_cast<juce::int64> (holder->message.getTimeStamp()), holder->message.getControllerValue());
            }

        EXPECT_EQ (passed, c.pedal);
    }
}

TEST_F (RenderTest, OnlyTheInputChannelIsArpeggiatedAndOtherNotesPassThrough)
{
    // From beat 1: the chord on channel 2 drives the pattern, a chord on channel 1 passes as it is.
    writeMidi (makeChordFile (tpq, { { chord, tpq, 4 * tpq, 64, 2 }, { { 48, 55 }, tpq, 3 * tpq, 90, 1 } }),
        folder.getChildFile ("in.mid"));

    auto expected = expectedArpeggio (upSteps, 96, 3, 1, 48);
    for (auto& note : expected)
        note.tick += tpq;

    for (const auto note : { 48, 55 })
    {
        expected.push_back ({ tpq, true, 1, note, 90 });
        expected.push_back ({ 3 * tpq, false, 1, note, 0 });
    }

    EXPECT_EQ (sorted (notesOf (render ({ "--input-channel", "2" }))), sorted (expected));
}

TEST_F (RenderTest, SavedStateGivesItsPatternAndSettingsAndOptionsOverrideThem)
{
    writeInput();

    Kestrova source;
    source.setPattern (upPattern());
    source.setOctaves (false);
    source.setOutputMidiChannel (3);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    ASSERT_TRUE (folder.getChildFile ("saved.state").replaceWithData (state.getData(), state.getSize()));

    const std::vector<ExpectedStep> octavesOff { { 0, 60 }, { 24, 64 }, { 48, 67 }, { 72, 60 } };

    EXPECT_EQ (sorted (notesOf (render ({}, "--state=saved.state"))), sorted (expectedArpeggio (octavesOff, 96, 4, 3, 48)));
    EXPECT_EQ (sorted (notesOf (render ({ "--output-channel", "7" }, "--state=saved.state"))),
        sorted (expectedArpeggio (octavesOff, 96, 4, 7, 48)));
}

// The chord pressed G, C, E: in played order the up pattern's rows take them so, and the fourth
// row G an octave up.
TEST_F (RenderTest, RowOrderOptionPlaysTheKeysInTheOrderPressed)
{
    writeMidi (makeChordFile (tpq, { { { 67, 60, 64 }, 0, 4 * tpq, 64 } }), folder.getChildFile ("in.mid"));

    const OptionCase cases[] = {
        { "Pitch", { "--row-order", "pitch" }, expectedArpeggio (upSteps, 96, 4, 1, 48) },
        { "Played", { "--row-order=played" }, expectedArpeggio ({ { 0, 67 }, { 24, 60 }, { 48, 64 }, { 72, 79 } }, 96, 4, 1, 48) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (sorted (notesOf (render (c.options))), sorted (c.expected));
    }
}

// The up pattern's fourth row over C4, E4, G4: the scale's next note above G4, or G4's octave
// while the rows go by octaves, whatever scale is given.
TEST_F (RenderTest, BeyondAndScaleOptionsChooseTheFourthRowsNote)
{
    writeInput();

    const OptionCase cases[] = {
        { "C major by default", { "--beyond", "scale" }, expectedArpeggio ({ { 0, 60 }, { 24, 64 }, { 48, 67 }, { 72, 69 } }, 96, 4, 1, 48) },
        // A B C D E F G#
        { "A harmonic minor", { "--beyond=scale", "--scale", "A:harmonic minor" }, expectedArpeggio ({ { 0, 60 }, { 24, 64 }, { 48, 67 }, { 72, 68 } }, 96, 4, 1, 48) },
        { "A harmonic minor hyphenated", { "--scale=a:harmonic-minor", "--beyond", "scale" }, expectedArpeggio ({ { 0, 60 }, { 24, 64 }, { 48, 67 }, { 72, 68 } }, 96, 4, 1, 48) },
        // F# G# A# C# D#
        { "F# major pentatonic", { "--beyond", "scale", "--scale", "F#:major-pentatonic" }, expectedArpeggio ({ { 0, 60 }, { 24, 64 }, { 48, 67 }, { 72, 68 } }, 96, 4, 1, 48) },
        { "Octaves", { "--beyond", "octaves", "--scale", "D:dorian" }, expectedArpeggio (upSteps, 96, 4, 1, 48) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (sorted (notesOf (render (c.options))), sorted (c.expected));
    }
}

// The chord comes at beat 1.3 (file tick 624, sample 31,200) and holds two beats: with retrigger
// the up pattern starts over on it, or on the sixteenth before it (beat 1.25, tick 600, 1,200
// samples or 25 ms earlier) when the catch allows that, else on the next (beat 1.5, tick 720).
// Steps are 120 file ticks apart, 110 long; the first of a caught restart sounds on the key.
TEST_F (RenderTest, RetriggerOptionRestartsThePatternOnTheKeyOrItsSixteenth)
{
    writeMidi (makeChordFile (tpq, { { chord, 624, 624 + 2 * tpq, 64 } }), folder.getChildFile ("in.mid"));

    auto steps = [] (juce::int64 origin, juce::int64 first, int firstRow)
    {
        const int rowNotes[] = { 60, 64, 67, 72 };
        std::vector<FileNote> notes;
        auto row = firstRow;
        for (auto on = first; on < 624 + 2 * tpq; row = (row + 1) % 4)
        {
            const auto stepStart = origin + (on - origin) / 120 * 120;
            notes.push_back ({ on, true, 1, rowNotes[row], 48 });
            notes.push_back ({ stepStart + 110, false, 1, rowNotes[row], 0 });
            on = stepStart + 120;
        }
        return notes;
    };

    const OptionCase cases[] = {
        // The song's own position: tick 624 is pattern tick 28.8 of the loop; the next step is row 2.
        { "Off", { "--retrigger", "off" }, steps (0, 720, 2) },
        { "OnTheKey", { "--retrigger", "key" }, steps (624, 624, 0) },
        { "OnTheBeatCaught", { "--retrigger", "beat", "--catch", "30" }, steps (600, 624, 0) },
        { "OnTheBeatTooLate", { "--retrigger", "beat", "--catch", "20" }, steps (720, 720, 0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (sorted (notesOf (render (c.options))), sorted (c.expected));
    }
}

// What rate, retrigger and catch do to the figure is the processor's affair; here, that the
// options set the instance, and that without them a state keeps its own.
TEST_F (RenderTest, RateRetriggerCatchAndRowOrderOptionsSetTheInstance)
{
    Kestrova source;
    source.setPattern (upPattern());
    source.getRateParameter() = 2; // 1/2x
    source.getRetriggerParameter() = 1;
    source.setCatchMs (30);
    source.setRowOrder (Kestrova::RowOrder::played);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    ASSERT_TRUE (folder.getChildFile ("saved.state").replaceWithData (state.getData(), state.getSize()));

    using Retrigger = Kestrova::Retrigger;
    using Order = Kestrova::RowOrder;

    struct Case
    {
        juce::StringArray options;
        const char* source;
        const char* rate;
        Retrigger retrigger;
        int catchMs;
        Order order;
    };

    const Case cases[] = {
        { {}, "--preset=up.kvpreset", "1x", Retrigger::off, 0, Order::pitch },
        { { "--rate", "3/4x", "--retrigger", "key", "--catch", "60", "--row-order", "played" }, "--preset=up.kvpreset", "3/4x", Retrigger::onTheKey, 60, Order::played },
        { { "--rate=4x", "--retrigger=beat", "--catch=0" }, "--preset=up.kvpreset", "4x", Retrigger::onTheBeat, 0, Order::pitch },
        { {}, "--state=saved.state", "1/2x", Retrigger::onTheBeat, 30, Order::played },
        { { "--rate", "1/4x", "--retrigger", "off", "--catch", "5", "--row-order", "pitch" }, "--state=saved.state", "1/4x", Retrigger::off, 5, Order::pitch },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" ") + " " + c.source);
        auto arguments = c.options;
        arguments.addArray ({ c.source, "--in", "in.mid", "--out", "out.mid" });

        const auto parsed = RenderOptions::parse (arguments, folder);
        const auto* options = std::get_if<RenderOptions> (&parsed);
        ASSERT_NE (options, nullptr) << *std::get_if<juce::String> (&parsed);

        Kestrova processor;
        RenderCommand::configure (processor, *options);
        EXPECT_EQ (processor.getRateParameter().getCurrentChoiceName(), c.rate);
        EXPECT_EQ (processor.getRetrigger(), c.retrigger);
        EXPECT_EQ (processor.getCatchMs(), c.catchMs);
        EXPECT_EQ (processor.getRowOrder(), c.order);
    }
}

TEST_F (RenderTest, TempoChangeMidFileMovesTheNotesWithTheBeat)
{
    // 120 bpm for two beats, then 60: the notes stay on the beat grid in ticks, and in seconds
    // their spacing doubles from the change on.
    writeInput ({ { 0, 120.0 }, { 2 * tpq, 60.0 } });
    auto output = render ({});

    EXPECT_EQ (sorted (notesOf (output)), sorted (expectedArpeggio (upSteps, 96, 4, 1, 48)));

    output.convertTimestampTicksToSeconds();
    std::vector<double> onSeconds;
    for (const auto* holder : *output.getTrack (1))
        if (holder->message.isNoteOn())
            onSeconds.push_back (holder->message.getTimeStamp());

    ASSERT_EQ (onSeconds.size(), 16u);
    for (size_t i = 0; i < onSeconds.size(); ++i)
    {
        const auto beat = static_cast<double> (i) / 4.0;
        const auto expected = beat < 2.0 ? beat * 0.5 : 1.0 + (beat - 2.0);
        EXPECT_NEAR (onSeconds[i], expected, 1.0e-6) << "note " << i;
    }
}

TEST_F (RenderTest, BpmOptionReplacesTheTempoMap)
{
    writeInput ({ { 0, 120.0 }, { 2 * tpq, 90.0 } });
    auto output = render ({ "--bpm", "60" });

    EXPECT_EQ (sorted (notesOf (output)), sorted (expectedArpeggio (upSteps, 96, 4, 1, 48)));

    juce::MidiMessageSequence tempos;
    output.findAllTempoEvents (tempos);
    ASSERT_EQ (tempos.getNumEvents(), 1);
    EXPECT_DOUBLE_EQ (tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 1.0);
}

TEST_F (RenderTest, OtherEventsPassAtTheirTicksWithTheHostsBlockSize)
{
    // Ticks that fall between samples of no block boundary, at the default block size.
    auto input = makeChordFile (tpq, { { chord, 0, 4 * tpq, 64 } });
    juce::MidiMessageSequence controls;
    for (const auto tick : { 1, 241, 1009, 1919 })
        controls.addEvent (juce::MidiMessage::controllerEvent (1, 7, tick % 128), tick);
    controls.addEvent (juce::MidiMessage::programChange (2, 5), 77);
    input.addTrack (controls);
    writeMidi (input, folder.getChildFile ("in.mid"));

    const auto run = runTool ({ "--preset", "up.kvpreset", "--in", "in.mid", "--out", "out.mid", "--summary" });
    ASSERT_EQ (run.status, RenderCommand::success) << run.err;
    EXPECT_TRUE (run.out.contains ("3 notes in, 16 notes out")) << run.out;

    std::vector<std::pair<juce::int64, juce::String>> passed;
    const auto output = readMidi (folder.getChildFile ("out.mid"));
    for (const auto* holder : *output.getTrack (1))
        if (holder->message.isController() || holder->message.isProgramChange())
            passed.emplace_back (static_cast<juce::int64> (holder->message.getTimeStamp()),
                juce::String::toHexString (holder->message.getRawData(), holder->message.getRawDataSize()));

    const std::vector<std::pair<juce::int64, juce::String>> expected {
        { 1, "b0 07 01" }, { 77, "c1 05" }, { 241, "b0 07 71" }, { 1009, "b0 07 71" }, { 1919, "b0 07 7f" }
    };
    EXPECT_EQ (passed, expected);
}

TEST_F (RenderTest, NotesStillHeldAtTheEndAreStopped)
{
    // A chord that is never released under a note that fills the loop: the render plays one
    // loop past the last event and the stop ends every note.
    juce::MidiMessageSequence held;
    for (const auto note : chord)
        held.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)100), 0.0);
    held.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0), 2.0 * tpq);

    juce::MidiFile input;
    input.setTicksPerQuarterNote (tpq);
    input.addTrack (held);
    writeMidi (input, folder.getChildFile ("in.mid"));
    ASSERT_TRUE (makePattern (192, { { 2, 0, 192 } }).saveToFile (folder.getChildFile ("long.kvpreset")));

    // Struck at 0 and again at the loop start after two beats; the stop at the end of the extra
    // loop (beat 4) ends it.
    const std::vector<FileNote> expected { { 0, true, 1, 67, 100 }, { 960, false, 1, 67, 0 },
        { 960, true, 1, 67, 100 }, { 1920, false, 1, 67, 0 } };
    EXPECT_EQ (notesOf (render ({}, "--preset=long.kvpreset")), expected);
}

TEST_F (RenderTest, ALoopOfYearsPlaysOnForEightBarsAtMost)
{
    // Four keys for a bar, latched, under a note as long as the loop. One loop past the release
    // would take years to render for the first; for the second its length in samples does not
    // even fit the sample counter. The tail ends 32 beats after the release, and the stop there
    // ends the note.
    writeMidi (makeChordFile (tpq, { { { 60, 64, 67, 71 }, 0, 4 * tpq, 100 } }), folder.getChildFile ("in.mid"));

    for (const auto loopEnd : { juce::int64 { 1 } << 40, std::numeric_limits<juce::int64>::max() })
    {
        SCOPED_TRACE (loopEnd);
        Kestrova source;
        source.setPattern (makePattern (loopEnd, { { 0, 0, loopEnd } }));
        juce::MemoryBlock state;
        source.getStateInformation (state);
        ASSERT_TRUE (folder.getChildFile ("years.state").replaceWithData (state.getData(), state.getSize()));

        const auto output = render ({ "--latch", "latch" }, "--state=years.state");
        const std::vector<FileNote> expected { { 0, true, 1, 60, 100 }, { (4 + 32) * tpq, false, 1, 60, 0 } };
        EXPECT_EQ (notesOf (output), expected);
        EXPECT_EQ (output.getLastTimestamp(), (4 + 32) * tpq);
    }
}
} // namespace
