// Recording a figure through the VST3: the host turns Record on and off between blocks, the keys
// pass through while the figure rests, and the plug-in's timer makes the take the pattern, which
// the host reads back in the state. At 120 bpm and 48 kHz a tick of 96 a beat is 250 samples.
#include "HostFixture.h"
#include "MessagePump.h"
#include "SongRun.h"

namespace kestrova::host
{
namespace
{
constexpr juce::int64 tick = 250;

struct TakeNote
{
    juce::int64 start, end;
    int row;
    double velocity;

    bool operator== (const TakeNote& o) const
    {
        return start == o.start && end == o.end && row == o.row && std::abs (velocity - o.velocity) < 1.0e-6;
    }
};

std::ostream& operator<< (std::ostream& os, const TakeNote& n)
{
    return os << "[" << n.start << ", " << n.end << ") row " << n.row << " v" << n.velocity;
}

// A one-beat loop of short steps every 12 ticks from tick 6: over any held key it would sound
// between the played notes, so a figure that does not rest shows at once.
juce::MemoryBlock figureState (bool quantise)
{
    juce::XmlElement root ("kestrovaPlugin");
    auto* pattern = root.createNewChildElement ("pattern");
    pattern->setAttribute ("timebase", 96);
    pattern->setAttribute ("loopStart", 0);
    pattern->setAttribute ("loopEnd", 96);

    auto* notes = pattern->createNewChildElement ("notes");
    for (int start = 6; start < 96; start += 12)
        addStateNote (*notes, start, start + 3, 0);

    root.setAttribute ("nonPlayingModeOverride", "SILENCE");
    if (!quantise)
        root.setAttribute ("recordQuantise", "0");

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (root.toString());
    }
    return block;
}

// The edited pattern's notes, from the state the host would save, by start and row.
std::vector<TakeNote> savedNotes (juce::AudioPluginInstance& plugin)
{
    const auto root = savedPluginState (plugin);
    const auto* pattern = root != nullptr ? root->getChildByName ("pattern") : nullptr;
    const auto* notes = pattern != nullptr ? pattern->getChildByName ("notes") : nullptr;
    if (notes == nullptr)
        return {};

    std::vector<TakeNote> found;
    for (const auto* note : notes->getChildWithTagNameIterator ("note"))
    {
        const auto* data = note->getChildByName ("noteData");
        found.push_back ({ note->getStringAttribute ("start").getLargeIntValue(), note->getStringAttribute ("end").getLargeIntValue(),
            data != nullptr ? data->getIntAttribute ("noteNumber") : -1, data != nullptr ? data->getDoubleAttribute ("velocity") : -1.0 });
    }
    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b)
        { return std::tie (a.start, a.row) < std::tie (b.start, b.row); });
    return found;
}

struct RecordCase
{
    const char* name;
    bool quantise;
    std::vector<TakeNote> expected;
};

void PrintTo (const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

// Two passes of the one-beat loop: 62, 65 and 62 again two ticks late, then 69 in the second pass.
// The pitches from the lowest up are rows 0, 1, 2; the second pass folds onto the first; with
// Quantise the late 62 moves to the editor's sixteenth at 48, its length kept.
const RecordCase recordCases[] = {
    { "Quantised", true, { { 0, 12, 0, 1.0 }, { 24, 36, 1, 64 / 127.0 }, { 24, 36, 2, 100 / 127.0 }, { 48, 58, 0, 1.0 } } },
    { "AsPlayed", false, { { 0, 12, 0, 1.0 }, { 24, 36, 1, 64 / 127.0 }, { 24, 36, 2, 100 / 127.0 }, { 50, 60, 0, 1.0 } } },
};

class RecordHostTest : public HostTest, public ::testing::WithParamInterface<std::tuple<RecordCase, int>>
{
};
} // namespace

TEST_P (RecordHostTest, AnAutomatedTakeBecomesThePatternAndTheKeysPassThrough)
{
    const auto& [c, blockSize] = GetParam();
    host->restorePluginState (figureState (c.quantise));
    const auto figure = savedNotes (host->plugin());
    ASSERT_EQ (figure.size(), 8u);

    auto* record = host->findParameter (vst3ParameterId ("record"));
    ASSERT_NE (record, nullptr);

    SongRun run (host->plugin());
    struct Key
    {
        juce::int64 start, end;
        int note, velocity;
    };
    for (const auto& k : { Key { 0, 12, 62, 127 }, Key { 24, 36, 65, 64 }, Key { 50, 60, 62, 127 }, Key { 120, 132, 69, 100 } })
    {
        run.add (k.start * tick, juce::MidiMessage::noteOn (1, k.note, (juce::uint8)k.velocity));
        run.add (k.end * tick, juce::MidiMessage::noteOff (1, k.note));
    }

    // Punched in at the song's start and out after two beats, as automation does between blocks.
    record->setValue (1.0f);
    run.until (192 * tick, blockSize);
    record->setValue (0.0f);
    run.until (192 * tick + 512, blockSize);

    // The keys, on their samples, and nothing of the figure.
    EXPECT_EQ (run.notes (true, run.position), (std::vector<NoteAt> { { 0, 62 }, { 24 * tick, 65 }, { 50 * tick, 62 }, { 120 * tick, 69 } }));
    EXPECT_EQ (run.notes (false, run.position), (std::vector<NoteAt> { { 12 * tick, 62 }, { 36 * tick, 65 }, { 60 * tick, 62 }, { 132 * tick, 69 } }));

    // The plug-in's timer makes the take the pattern on the message thread.
    EXPECT_TRUE (serveMessagesUntil ([&]
        { return savedNotes (host->plugin()) != figure; }));
    EXPECT_EQ (savedNotes (host->plugin()), c.expected);

    run.stopAndRelease ({});
    run.checker.expectNothingSounds ("after the transport stopped");
}

INSTANTIATE_TEST_SUITE_P (TwoPasses, RecordHostTest, ::testing::Combine (::testing::ValuesIn (recordCases), ::testing::Values (1, 512)),
    [] (const ::testing::TestParamInfo<RecordHostTest::ParamType>& info)
    { return std::string (std::get<0> (info.param).name) + "Blocks" + std::to_string (std::get<1> (info.param)); });
} // namespace kestrova::host
