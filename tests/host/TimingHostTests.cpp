// Where a host receives the notes: on the first sample at or after their exact time, from a late
// start, from the plug-in's own clock, and with swing and gate, at every block size.
#include "HostFixture.h"
#include "StuckNoteChecker.h"

#include <random>

namespace kestrova::host
{
namespace
{
constexpr double rate = 48000.0;
constexpr double bpm = 120.0;
constexpr double samplesPerBeat = rate * 60.0 / bpm; // 24000: a sixteenth is 6000 samples

// The "up" factory preset over a held chord, with the given mode while the host is stopped; the
// callback may change the pattern and the root.
juce::MemoryBlock upState (const juce::String& modeOverride, std::function<void (juce::XmlElement& root, juce::XmlElement& pattern)> change = {})
{
    const auto preset = juce::parseXML (juce::File (KESTROVA_PRESETS_DIR).getChildFile ("up.kvpreset"));
    EXPECT_NE (preset, nullptr);

    juce::XmlElement root ("kestrovaPlugin");
    if (preset != nullptr)
    {
        auto* pattern = new juce::XmlElement (*preset);
        root.addChildElement (pattern);
        if (change != nullptr)
            change (root, *pattern);
    }
    root.setAttribute ("octaves", "1");
    root.setAttribute ("usingInputVelocity", "0");
    root.setAttribute ("nonPlayingModeOverride", modeOverride);

    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    stream.writeString (root.toString());
    stream.flush();
    return block;
}

// A host's transport as a sample count from where it started, at a beat position.
class Transport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (sample);
        info.setPpqPosition (startBeat + static_cast<double> (sample) / samplesPerBeat);
        info.setIsPlaying (playing);
        return info;
    }

    double startBeat = 0.0;
    juce::int64 sample = 0;
    bool playing = true;
};

struct Timed
{
    juce::int64 sample;
    int note;
    bool on;

    bool operator== (const Timed& other) const { return sample == other.sample && note == other.note && on == other.on; }
};

std::ostream& operator<< (std::ostream& os, const Timed& t) { return os << (t.on ? "on " : "off ") << t.note << " at " << t.sample; }

// Runs blocks of the given sizes through the plug-in, the keys pressed at samples of the run, and
// returns the note messages at their samples of the run; the checker sees everything.
class HostRun
{
public:
    explicit HostRun (juce::AudioPluginInstance& p) : plugin (p)
    {
        plugin.setPlayHead (&transport);
        plugin.prepareToPlay (rate, 8192);
    }

    ~HostRun() { plugin.setPlayHead (nullptr); }

    template <typename NextSize>
    std::vector<Timed> until (juce::int64 end, NextSize nextSize, const std::vector<std::pair<juce::int64, juce::MidiMessage>>& keys = {})
    {
        std::vector<Timed> notes;
        juce::AudioBuffer<float> audio (2, 8192);

        while (position < end)
        {
            const auto size = static_cast<int> (std::min<juce::int64> (nextSize(), end - position));
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, size);
            block.clear();

            juce::MidiBuffer midi;
            for (const auto& [at, message] : keys)
                if (at >= position && at < position + size)
                    midi.addEvent (message, static_cast<int> (at - position));

            transport.sample = transport.playing ? position - playingSince : 0;
            plugin.processBlock (block, midi);
            checker.feed (midi, size, "block at " + std::to_string (position));

            for (const auto metadata : midi)
            {
                const auto m = metadata.getMessage();
                if (m.isNoteOnOrOff() && m.getChannel() == 1)
                    notes.push_back ({ position + metadata.samplePosition, m.getNoteNumber(), m.isNoteOn() });
            }

            position += size;
        }

        return notes;
    }

    std::vector<Timed> until (juce::int64 end, int blockSize, const std::vector<std::pair<juce::int64, juce::MidiMessage>>& keys = {})
    {
        return until (end, [blockSize] { return blockSize; }, keys);
    }

    juce::AudioPluginInstance& plugin;
    Transport transport;
    StuckNoteChecker checker;
    juce::int64 position = 0;
    juce::int64 playingSince = 0;
};

std::vector<std::pair<juce::int64, juce::MidiMessage>> chordAt (juce::int64 sample)
{
    return { { sample, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
             { sample, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) },
             { sample, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100) } };
}

std::vector<Timed> onsOf (const std::vector<Timed>& notes)
{
    std::vector<Timed> ons;
    for (const auto& n : notes)
        if (n.on)
            ons.push_back (n);
    return ons;
}

// The figure's note-ons from the given sample on, a sixteenth apart, starting with the given step.
std::vector<Timed> upFigure (juce::int64 first, int firstStep, int count)
{
    const int steps[] = { 60, 64, 67, 72 };
    std::vector<Timed> ons;
    for (int i = 0; i < count; ++i)
        ons.push_back ({ first + static_cast<juce::int64> (i) * 6000, steps[(firstStep + i) % 4], true });
    return ons;
}

void setParameter (HostedKestrova& host, const char* id, float normalised)
{
    auto* parameter = host.findParameter (vst3ParameterId (id));
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (normalised);
}

using TimingHostTest = HostTest;
} // namespace

// The transport starts at beat 3.375 over a held chord: the first note, due at beat 3.5, sounds
// 3000 samples in, and every later one exactly a sixteenth after the one before.
TEST_F (TimingHostTest, ALateStartPlaysOnTheExactSample)
{
    for (const int blockSize : { 64, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        HostedKestrova fresh;
        ASSERT_TRUE (fresh.isLoaded());
        fresh.restorePluginState (upState ("SILENCE"));

        HostRun run (fresh.plugin());
        run.transport.startBeat = 3.375;
        const auto notes = run.until (24 * 6000 + 3000, blockSize, chordAt (0));

        // Beat 3.5 is the third step of the figure.
        EXPECT_EQ (onsOf (notes), upFigure (3000, 2, 24));
        EXPECT_EQ (run.checker.misplaced, 0);
    }
}

// Host stopped in PATTERN mode: the own clock starts on the sample of the first key and then
// counts samples, so the figure is on a sixteenth grid from that sample on at any block size.
TEST_F (TimingHostTest, TheOwnClockStartsOnTheKeysSample)
{
    for (const int blockSize : { 1, 64, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        HostedKestrova fresh;
        ASSERT_TRUE (fresh.isLoaded());
        fresh.restorePluginState (upState ("PATTERN"));

        HostRun run (fresh.plugin());
        run.transport.playing = false;
        constexpr juce::int64 key = 1234;
        const auto notes = run.until (key + 12 * 6000, blockSize, chordAt (key));

        EXPECT_EQ (onsOf (notes), upFigure (key, 0, 12));
        ASSERT_FALSE (notes.empty());
        EXPECT_EQ (notes[1], (Timed { key + 21 * 250, 60, false })); // the first step is 21 ticks long
    }
}

// Swing 60 % on sixteenths with gate 50 %, set through the host: the off-beat sixteenths move to
// 2 * 0.6 * 24 = 28.8 ticks into their pair, every note is cut to half its drawn 21 ticks, and
// swing moves those ends too, stretching the first step of a pair and squeezing the second.
TEST_F (TimingHostTest, SwingAndGateSetByTheHost)
{
    host->restorePluginState (upState ("SILENCE"));
    setParameter (*host, "swing", (60.0f - 50.0f) / 25.0f);
    setParameter (*host, "gate", (50.0f - 10.0f) / 190.0f);

    HostRun run (host->plugin());
    const auto notes = run.until (2 * 24000, 512, chordAt (0));

    // Ends at ticks 10.5 (1.2 * 10.5 = 12.6), 34.5 (28.8 + 0.8 * 10.5 = 37.2), 58.5 (48 + 12.6)
    // and 82.5 (48 + 37.2).
    const std::vector<Timed> beat {
        { 0, 60, true }, { 3150, 60, false }, { 7200, 64, true }, { 9300, 64, false },
        { 12000, 67, true }, { 15150, 67, false }, { 19200, 72, true }, { 21300, 72, false },
    };

    ASSERT_EQ (notes.size(), 2 * beat.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& expected = beat[i % beat.size()];
        EXPECT_EQ (notes[i], (Timed { expected.sample + (juce::int64) (i / beat.size()) * 24000, expected.note, expected.on })) << i;
    }
}

// A host automating all three while notes sound, between blocks of every size, with jumps of the
// transport thrown in: every note-on still gets its note-off.
TEST_F (TimingHostTest, AutomatingSwingGridAndGateWhileNotesSoundLeavesNothingStuck)
{
    host->restorePluginState (upState ("SILENCE"));
    HostRun run (host->plugin());

    std::mt19937 random (12);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    const int sizes[] = { 0, 1, 7, 64, 500, 512, 4096, 8192 };
    size_t next = 0;

    auto automatedSizes = [&]
    {
        setParameter (*host, "swing", value (random));
        setParameter (*host, "gate", value (random));
        setParameter (*host, "swingGrid", value (random) < 0.5f ? 0.0f : 1.0f);
        return sizes[next++ % std::size (sizes)];
    };

    run.until (400000, automatedSizes, chordAt (0));
    run.transport.startBeat = 1.3; // a jump back
    run.until (800000, automatedSizes);
    EXPECT_GT (run.checker.noteOns, 50);

    // The keys come up, the transport stops: nothing may sound.
    run.until (800512, 512, { { 800000, juce::MidiMessage::noteOff (1, 60) }, { 800000, juce::MidiMessage::noteOff (1, 64) },
                              { 800000, juce::MidiMessage::noteOff (1, 67) } });
    run.transport.playing = false;
    run.until (801024, 512);
    run.checker.expectNothingSounds ("after the keys came up and the transport stopped");
    EXPECT_EQ (run.checker.misplaced, 0);
}

//==============================================================================
namespace
{
// The up figure's first step in four ratchets and its second by chance, as a state sets them.
void ratchetAndChance (juce::XmlElement& root, juce::XmlElement& pattern)
{
    auto* notes = pattern.getChildByName ("notes");
    ASSERT_NE (notes, nullptr);
    notes->getChildElement (0)->getChildByName ("noteData")->setAttribute ("ratchet", 4);
    notes->getChildElement (1)->getChildByName ("noteData")->setAttribute ("chance", 0.5);
    pattern.setAttribute ("seed", 99);
    juce::ignoreUnused (root);
}
} // namespace

// The first step's 21 ticks (5250 samples) in four parts of 1312.5 samples, each on the first
// sample at or after its time; the chance step plays in the same passes at any block size.
TEST_F (TimingHostTest, RatchetsAndChanceLandOnExactSamples)
{
    std::optional<std::vector<Timed>> first;
    for (const int blockSize : { 64, 4096, 333 })
    {
        SCOPED_TRACE (blockSize);
        HostedKestrova fresh;
        ASSERT_TRUE (fresh.isLoaded());
        fresh.restorePluginState (upState ("SILENCE", ratchetAndChance));

        HostRun run (fresh.plugin());
        const auto notes = run.until (16 * 24000, blockSize, chordAt (0));

        if (! first.has_value())
        {
            first = notes;
            ASSERT_GE (notes.size(), 8u);
            EXPECT_EQ (std::vector<Timed> (notes.begin(), notes.begin() + 8),
                       (std::vector<Timed> { { 0, 60, true }, { 1313, 60, false }, { 1313, 60, true }, { 2625, 60, false },
                                             { 2625, 60, true }, { 3938, 60, false }, { 3938, 60, true }, { 5250, 60, false } }));

            int chanceStrikes = 0;
            for (const auto& n : notes)
                chanceStrikes += n.on && n.note == 64 ? 1 : 0;
            EXPECT_GT (chanceStrikes, 2);
            EXPECT_LT (chanceStrikes, 14);
        }
        else
        {
            EXPECT_EQ (notes, *first);
        }
    }
}

// Every latch mode, with the pedal holding keys or passing through, under keys, pedal, jumps and
// blocks of every size: every note-on gets its note-off once latch is off, the keys and the pedal
// are up and the transport stops.
TEST_F (TimingHostTest, LatchModesAndThePedalLeaveNothingStuck)
{
    const char* modes[] = { "Off", "Latch", "Add", "Transpose" };

    for (const auto* mode : modes)
    {
        for (const bool holds : { false, true })
        {
            SCOPED_TRACE (testing::Message() << mode << (holds ? ", pedal holds keys" : ", pedal passes through"));
            HostedKestrova fresh;
            ASSERT_TRUE (fresh.isLoaded());
            fresh.restorePluginState (upState ("PATTERN", [&] (juce::XmlElement& root, juce::XmlElement& pattern)
            {
                ratchetAndChance (root, pattern);
                root.setAttribute ("latch", mode);
                if (holds)
                    root.setAttribute ("sustainPedal", "holdsKeys");
            }));

            HostRun run (fresh.plugin());
            std::mt19937 random (5);
            std::uniform_int_distribution<int> sizes (0, 2000);
            auto size = [&] { return sizes (random); };

            using M = juce::MidiMessage;
            const std::vector<std::pair<juce::int64, M>> keys {
                { 100, M::noteOn (1, 60, (juce::uint8) 90) }, { 150, M::noteOn (1, 64, (juce::uint8) 90) },
                { 9000, M::controllerEvent (1, 64, 127) }, { 12000, M::noteOff (1, 60) }, { 12100, M::noteOff (1, 64) },
                { 30000, M::noteOn (1, 67, (juce::uint8) 70) }, { 31000, M::noteOff (1, 67) },
                { 50000, M::controllerEvent (1, 64, 0) }, { 60000, M::noteOn (1, 62, (juce::uint8) 80) },
                { 60010, M::noteOn (1, 65, (juce::uint8) 80) }, { 70000, M::noteOff (1, 62) }, { 70001, M::noteOff (1, 65) },
                { 80000, M::noteOn (1, 60, (juce::uint8) 100) }, { 90000, M::noteOff (1, 60) },
            };

            // Stopped (the own clock plays), then rolling, then a jump back.
            run.transport.playing = false;
            run.until (40000, size, keys);
            run.transport.playing = true;
            run.playingSince = run.position;
            run.until (75000, size, keys);
            run.transport.startBeat = 0.4;
            run.until (120000, size, keys);
            EXPECT_GT (run.checker.noteOns, 10);

            // Latch off lets go of the latched notes; then the transport stops.
            setParameter (fresh, "latch", 0.0f);
            run.until (150000, 512);
            run.transport.playing = false;
            run.until (151024, 512);
            run.checker.expectNothingSounds ("after latch went off and the transport stopped");
            EXPECT_EQ (run.checker.misplaced, 0);
        }
    }
}
} // namespace kestrova::host
