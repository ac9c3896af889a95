#include "RenderTestHelpers.h"

#include "MidiFileRenderer.h"
#include "engine/Kestrova.h"

#include <cstring>

using namespace RenderTestHelpers;

// A render must not depend on the host's block size: every event sounds at
// ceil ((tick / timebase - blockPosition) * samplesPerBeat) in the block where that lands, which
// gives one absolute sample per event whatever the blocks. These renders play the same file at
// many block sizes and compare what comes out, down to the sample.
namespace
{
constexpr int tpq = 480;
constexpr int bar = 4 * tpq;

// Tempo changes half way through the second bar, while the pattern plays.
constexpr juce::int64 tempoChangeTick = bar + 2 * tpq;
constexpr int firstBpm = 120;
constexpr int secondBpm = 100; // a whole number of microseconds per quarter note, as files store it

// Like examples/chords.mid: triads over a bass note, each held for a bar, on channel 1.
juce::MidiFile chordsWithTempoChange()
{
    const std::vector<std::vector<int>> chords { { 48, 60, 64, 67 }, { 45, 60, 64, 69 }, { 41, 60, 65, 69 } };

    std::vector<Chord> held;
    for (size_t i = 0; i < chords.size(); ++i)
    {
        const auto start = static_cast<juce::int64> (i) * bar;
        held.push_back ({ chords[i], start, start + bar - 1, 96 });
    }

    return makeChordFile (tpq, held, { { 0, firstBpm }, { tempoChangeTick, secondBpm } });
}

struct Feel
{
    const char* name;
    int swing;
    Kestrova::SwingGrid grid;
    int gate;
};

void PrintTo (const Feel& feel, std::ostream* os)
{
    *os << feel.name;
}

struct Rendered
{
    juce::MemoryBlock file;
    std::vector<MidiFileRenderer::TimedMessage> messages;
};

Rendered render (const Feel& feel, double sampleRate, int blockSize, std::function<int (juce::int64)> blockSizeAt = {})
{
    Kestrova processor;
    EXPECT_TRUE (processor.loadPatternFromFile (juce::File (KESTROVA_PRESETS_DIR).getChildFile ("up.kvpreset")));
    processor.setSwing (feel.swing);
    processor.setSwingGrid (feel.grid);
    processor.setGate (feel.gate);
    processor.setNonPlayingModeOverride (NonPlayingMode::SILENCE); // as kestrova-render does

    MidiFileRenderer::Settings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = blockSize;
    settings.blockSizeAt = std::move (blockSizeAt);
    settings.tailQuarterNotes = 1.0; // the up pattern's loop

    auto result = MidiFileRenderer::render (processor, chordsWithTempoChange(), settings);

    Rendered rendered;
    {
        juce::MemoryOutputStream stream (rendered.file, false);
        EXPECT_TRUE (result.output.writeTo (stream, 1)); // as kestrova-render writes it
    }

    rendered.messages = std::move (result.messages);
    return rendered;
}

juce::String describe (const MidiFileRenderer::TimedMessage& m)
{
    return juce::String (m.sample) + ": " + m.message.getDescription();
}

bool sameMessage (const MidiFileRenderer::TimedMessage& a, const MidiFileRenderer::TimedMessage& b)
{
    return a.sample == b.sample && a.message.getRawDataSize() == b.message.getRawDataSize()
        && std::memcmp (a.message.getRawData(), b.message.getRawData(), static_cast<size_t> (a.message.getRawDataSize())) == 0;
}

// The file's bytes and every message at its sample; on a difference, how many note-ons moved and
// the first message that differs.
::testing::AssertionResult sameRender (const Rendered& expected, const Rendered& actual)
{
    const auto& a = expected.messages;
    const auto& b = actual.messages;

    int noteOns = 0;
    int movedNoteOns = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (! a[i].message.isNoteOn())
            continue;

        ++noteOns;
        const auto same = std::find_if (b.begin(), b.end(), [&] (const auto& m) { return sameMessage (m, a[i]); });
        movedNoteOns += same == b.end() ? 1 : 0;
    }

    const auto mismatch = std::mismatch (a.begin(), a.end(), b.begin(), b.end(), sameMessage);
    const bool sameFile = expected.file == actual.file;

    if (mismatch.first == a.end() && mismatch.second == b.end() && sameFile)
        return ::testing::AssertionSuccess();

    auto failure = ::testing::AssertionFailure();
    failure << (sameFile ? "the same file bytes, but " : "other file bytes; ") << movedNoteOns << " of " << noteOns
            << " note-ons at other samples or missing, " << b.size() << " messages instead of " << a.size();

    if (mismatch.first != a.end() || mismatch.second != b.end())
        failure << "; first difference at message " << std::distance (a.begin(), mismatch.first) << ": "
                << (mismatch.first != a.end() ? describe (*mismatch.first) : juce::String ("none")) << " instead of "
                << (mismatch.second != b.end() ? describe (*mismatch.second) : juce::String ("none"));

    return failure;
}

// An exact ceiling for non-negative fractions.
juce::int64 ceilDiv (juce::int64 numerator, juce::int64 denominator)
{
    return (numerator + denominator - 1) / denominator;
}

// Where some notes must sound, by the rule above. The up preset's notes lie at 0, 24, 48 and 72
// of a 96-tick beat and last 21 ticks.
struct Landmark
{
    int note;
    bool isOn;
    juce::int64 sample;
};

std::vector<Landmark> landmarks (const Feel& feel, juce::int64 sampleRate)
{
    const auto samplesPerBeat = sampleRate * 60 / firstBpm;

    // In hundredths of a tick. The second note, at 24, lies in the first step of its swing pair
    // on either grid, which swing s stretches by 2 s: it starts at 2 s 24. The first note ends
    // within that step too, at 2 s 21 times the gate.
    const juce::int64 secondStart = 2 * feel.swing * 24;
    const juce::int64 firstEndTimesHundred = 2 * feel.swing * 21 * feel.gate;

    // The third chord's first note comes two beats after the tempo change.
    const auto tempoChangeSample = tempoChangeTick * sampleRate * 60 / (tpq * firstBpm);
    const auto thirdChordSample = tempoChangeSample + ceilDiv ((2 * bar - tempoChangeTick) * sampleRate * 60, tpq * secondBpm);

    return {
        { 48, true, 0 },
        { 60, true, ceilDiv (samplesPerBeat * secondStart, 96 * 100) },
        { 48, false, ceilDiv (samplesPerBeat * firstEndTimesHundred, 96 * 100 * 100) },
        { 41, true, thirdChordSample },
    };
}

::testing::AssertionResult hasLandmark (const Rendered& rendered, const Landmark& landmark)
{
    for (const auto& m : rendered.messages)
        if (m.message.getNoteNumber() == landmark.note && (landmark.isOn ? m.message.isNoteOn() : m.message.isNoteOff()))
        {
            if (m.sample == landmark.sample)
                return ::testing::AssertionSuccess();

            return ::testing::AssertionFailure() << "note " << landmark.note << (landmark.isOn ? " on" : " off") << " first at "
                                                 << m.sample << ", expected at " << landmark.sample;
        }

    return ::testing::AssertionFailure() << "no note " << (landmark.isOn ? "on " : "off ") << landmark.note;
}

const Feel feels[] = {
    { "Straight", Kestrova::straightSwing, Kestrova::SwingGrid::sixteenths, Kestrova::fullGate },
    { "Swing62On16thsGate70", 62, Kestrova::SwingGrid::sixteenths, 70 },
    { "Gate150", Kestrova::straightSwing, Kestrova::SwingGrid::sixteenths, 150 },
};

class RenderAtAnyBlockSize : public ::testing::TestWithParam<std::tuple<Feel, int>>
{
};

TEST_P (RenderAtAnyBlockSize, GivesTheSameFileAndSamplesAsBlocksOfOne)
{
    const auto& [feel, sampleRate] = GetParam();

    const auto reference = render (feel, sampleRate, 1);

    // Three bars of sixteenths, each struck and released.
    const auto noteOns = std::count_if (reference.messages.begin(), reference.messages.end(), [] (const auto& m) { return m.message.isNoteOn(); });
    const auto noteOffs = std::count_if (reference.messages.begin(), reference.messages.end(), [] (const auto& m) { return m.message.isNoteOff(); });
    EXPECT_EQ (noteOns, 3 * 16);
    EXPECT_EQ (noteOffs, noteOns);

    for (const auto& landmark : landmarks (feel, sampleRate))
        EXPECT_TRUE (hasLandmark (reference, landmark));

    for (const auto blockSize : { 7, 64, 500, 512, 4096, 8192 })
        EXPECT_TRUE (sameRender (reference, render (feel, sampleRate, blockSize))) << "block size " << blockSize;

    // A host whose block size changes every block, from the same seed on every run.
    juce::Random random (0x6b657374);
    EXPECT_TRUE (sameRender (reference, render (feel, sampleRate, 1024, [&random] (juce::int64) { return 1 + random.nextInt (1024); })))
        << "random block sizes";
}

INSTANTIATE_TEST_SUITE_P (UpPreset, RenderAtAnyBlockSize,
                          ::testing::Combine (::testing::ValuesIn (feels), ::testing::Values (44100, 48000)),
                          [] (const ::testing::TestParamInfo<RenderAtAnyBlockSize::ParamType>& info)
                          { return std::string (std::get<0> (info.param).name) + "At" + std::to_string (std::get<1> (info.param)); });

// The comparison itself must see what the file's tick rounding hides: one message a sample late.
TEST (RenderComparison, SeesOneMessageOneSampleLate)
{
    const Feel straight = feels[0];
    const auto reference = render (straight, 48000, 512);
    ASSERT_FALSE (reference.messages.empty());

    for (const auto index : { size_t { 0 }, reference.messages.size() / 2, reference.messages.size() - 1 })
    {
        auto shifted = reference;
        ++shifted.messages[index].sample;
        EXPECT_FALSE (sameRender (reference, shifted)) << "message " << index;
    }

    EXPECT_TRUE (sameRender (reference, reference));
}
} // namespace
