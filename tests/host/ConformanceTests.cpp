// What hosts do to a plug-in: odd block sizes and sample rates, transports that jump, stop, fail
// or are missing, state and parameters from other threads, the editor coming and going, and
// several instances in one process. Every test follows the whole MIDI stream that leaves the
// plug-in and ends with nothing sounding.
#include "HostFixture.h"
#include "MessagePump.h"
#include "SongRun.h"
#include "StuckNoteChecker.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace kestrova::host
{
// The number of X windows below a native window; at the end of this file, away from Xlib's macros.
int countWindowsBelow (void* nativeWindow);

namespace
{
//==============================================================================
struct Step
{
    int start;
    int end;
    int row;
};

// Four steps up the held keys in one beat: one note at a time, so at most four can sound even
// when jumps skip note-offs.
const std::vector<Step> fourSteps { { 0, 24, 0 }, { 24, 48, 1 }, { 48, 72, 2 }, { 72, 96, 3 } };

struct InstanceState
{
    std::vector<Step> steps = fourSteps;
    int inputChannel = 0;
    int outputChannel = 1;
    juce::String modeOverride = "SILENCE";
};

juce::MemoryBlock stateBlock (const InstanceState& s)
{
    juce::XmlElement root ("kestrovaPlugin");

    auto* pattern = root.createNewChildElement ("pattern");
    pattern->setAttribute ("timebase", 96);
    pattern->setAttribute ("loopStart", 0);
    pattern->setAttribute ("loopEnd", 96);

    auto* notes = pattern->createNewChildElement ("notes");
    for (const auto& step : s.steps)
        addStateNote (*notes, step.start, step.end, step.row);

    root.setAttribute ("loopReset", 0.0);
    root.setAttribute ("octaves", "1");
    root.setAttribute ("usingInputVelocity", "0");
    root.setAttribute ("outputMidiChannel", s.outputChannel);
    root.setAttribute ("inputMidiChannel", s.inputChannel);
    root.setAttribute ("nonPlayingModeOverride", s.modeOverride);

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (root.toString());
    }
    return block;
}

// The plug-in's own state, unwrapped from the block that JUCE's VST3 host keeps.
std::unique_ptr<juce::XmlElement> pluginState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    const auto framed = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (framed == nullptr || framed->getChildByName ("IComponent") == nullptr)
        return nullptr;

    juce::MemoryBlock component;
    component.fromBase64Encoding (framed->getChildByName ("IComponent")->getAllSubText());
    return juce::parseXML (component.toString());
}

// A per-test folder for the user's settings, so that a test may write settings.xml without
// disturbing tests that run beside it. The plug-in reads HOME whenever it looks for the file.
class ScopedSettingsHome
{
public:
    ScopedSettingsHome()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto base = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
        home = base.getChildFile ("conformance")
                   .getChildFile (juce::File::createLegalFileName (juce::String (info->test_suite_name()) + "." + info->name()));
        home.deleteRecursively();
        home.getChildFile (".config").createDirectory();

        previous = base.getFullPathName();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedSettingsHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

    juce::File settingsFile() const { return home.getChildFile (".config/Kestrova/settings.xml"); }

    void writeGlobalMode (const juce::String& mode) const
    {
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<globalSettings nonPlayingMode=\""
                                                     + mode + "\"/>\r\n"));
    }

private:
    juce::File home;
    juce::String previous;
};

//==============================================================================
// A transport the test sets field by field; it can also fail to report anything.
class HostTransport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (fails)
            return {};

        PositionInfo info;
        info.setTimeInSamples (timeInSamples);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }

    bool fails = false;
    bool playing = false;
    double bpm = 120.0;
    double ppq = 0.0;
    juce::int64 timeInSamples = 0;
};

// Runs blocks of any size through a hosted instance as a host's audio callback does, feeds the
// keys pressed and released since the last block, and follows everything that comes out.
class BlockRunner
{
public:
    static constexpr int maxBlockSize = 8192;
    static constexpr std::array<int, 7> blockSizes { 0, 1, 7, 64, 512, 4096, 8192 };

    explicit BlockRunner (juce::AudioPluginInstance& p) : plugin (p)
    {
        plugin.setPlayHead (&transport);
        prepare (48000.0);
        input.ensureSize (4096);
        output.ensureSize (65536);
    }

    ~BlockRunner() { plugin.setPlayHead (nullptr); }

    // As a host that deactivates the plug-in and activates it again, maybe at another rate.
    void prepare (double rate)
    {
        plugin.releaseResources();
        sampleRate = rate;
        plugin.prepareToPlay (rate, maxBlockSize);
    }

    void press (int note, int channel = 1) { input.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), 0); }
    void release (int note, int channel = 1) { input.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), 0); }

    void play (double ppq)
    {
        transport.playing = true;
        transport.ppq = ppq;
    }

    void stop() { transport.playing = false; }

    // The start of most tests: keys 60 and 64 held, the transport playing from the start.
    void holdChordAndPlay()
    {
        press (60);
        press (64);
        play (0.0);
    }

    // No play head at all: the host never set one.
    void detachPlayHead (bool detached) { plugin.setPlayHead (detached ? nullptr : &transport); }

    void run (int numSamples)
    {
        const auto where = "block " + std::to_string (blockIndex) + " (" + std::to_string (numSamples) + " samples at "
                           + std::to_string ((int) sampleRate) + " Hz, ppq " + std::to_string (transport.ppq) + ")";

        juce::AudioBuffer<float> audio (audioData.getArrayOfWritePointers(), audioData.getNumChannels(), numSamples);

        // Input that falls inside no sample waits for a block that has one.
        output.clear();
        if (numSamples > 0)
        {
            output.swapWith (input);
            input.clear();
        }

        plugin.processBlock (audio, output);
        checker.feed (output, numSamples, where);

        ++blockIndex;
        transport.timeInSamples += numSamples;
        if (transport.playing)
            transport.ppq += numSamples / sampleRate * transport.bpm / 60.0;
    }

    // Blocks whose sizes walk the whole table, starting with an empty one.
    void runBlocks (int count)
    {
        for (int i = 0; i < count; ++i)
            run (blockSizes[(size_t) i % blockSizes.size()]);
    }

    // Blocks of one size, for timings that the test works out itself.
    void runBlocks (int count, int numSamples)
    {
        for (int i = 0; i < count; ++i)
            run (numSamples);
    }

    juce::AudioPluginInstance& plugin;
    HostTransport transport;
    StuckNoteChecker checker;
    double sampleRate = 48000.0;

private:
    juce::AudioBuffer<float> audioData { 2, maxBlockSize };
    juce::MidiBuffer input, output;
    int blockIndex = 0;
};

void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// The keys come up, the transport plays on without starting anything, then stops: silence.
void expectCleanEnd (BlockRunner& runner, std::initializer_list<std::pair<int, int>> keysAndChannels)
{
    for (const auto& [note, channel] : keysAndChannels)
        runner.release (note, channel);

    runner.play (runner.transport.ppq);
    const auto noteOnsAtRelease = runner.checker.noteOns;
    runner.runBlocks (61, 512);
    EXPECT_EQ (runner.checker.noteOns, noteOnsAtRelease) << "notes started with every key up";

    runner.stop();
    runner.runBlocks (3, 512);
    runner.checker.expectNothingSounds ("after the keys came up and the transport stopped");
    EXPECT_EQ (runner.checker.misplaced, 0);
}

//==============================================================================
using ConformanceTest = HostTest;

TEST_F (ConformanceTest, OddBlocksRatesAndTransportsKeepTheStreamWhole)
{
    host->restorePluginState (stateBlock ({}));
    BlockRunner runner (host->plugin());

    runner.press (60);
    runner.press (64);
    runner.press (67);

    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);

        // Reactivated while the notes sound, twice.
        runner.prepare (rate);
        runner.prepare (rate);

        struct Segment
        {
            const char* what;
            std::function<void()> apply;
        };

        const Segment segments[] = {
            { "pre-roll from a negative position", [&] { runner.play (-1.5); } },
            { "tempo 0", [&] { runner.transport.bpm = 0.0; } },
            { "tempo back", [&] { runner.transport.bpm = 120.0; } },
            { "loop jump back, keys changed", [&] { runner.play (0.1); runner.release (64); runner.press (62); } },
            { "jump forward", [&] { runner.play (37.3); } },
            { "play head fails", [&] { runner.transport.fails = true; } },
            { "play head back", [&] { runner.transport.fails = false; } },
            { "no play head", [&] { runner.detachPlayHead (true); } },
            { "play head set again", [&] { runner.detachPlayHead (false); } },
            { "jump back into the pre-roll", [&] { runner.play (-0.01); runner.release (62); runner.press (64); } },
            { "stopped", [&] { runner.stop(); } },
            { "playing on", [&] { runner.play (3.0); } },
        };

        for (const auto& segment : segments)
        {
            SCOPED_TRACE (segment.what);
            segment.apply();
            runner.runBlocks (10);

            ASSERT_EQ (runner.checker.misplaced, 0);
            // One entry sounds one note at most.
            ASSERT_LE (runner.checker.numSounding(), (int) fourSteps.size()) << runner.checker.describeSounding();
        }
    }

    expectCleanEnd (runner, { { 60, 1 }, { 64, 1 }, { 67, 1 } });
    EXPECT_GT (runner.checker.noteOns, 4 * 6) << "too little played to tell";
}

TEST_F (ConformanceTest, AStopInABlockOfNoSamplesWaitsForABlockThatHasSome)
{
    host->restorePluginState (stateBlock ({}));
    BlockRunner runner (host->plugin());

    runner.press (60);
    runner.play (0.0);
    runner.runBlocks (4, 512);
    ASSERT_TRUE (runner.checker.isSounding (1, 60));

    // Empty blocks as hosts send them to flush parameters, at the moment the transport stops.
    runner.stop();
    runner.runBlocks (3, 0);
    EXPECT_EQ (runner.checker.misplaced, 0);

    runner.runBlocks (1, 64);
    runner.checker.expectNothingSounds ("after the first block with samples");
    expectCleanEnd (runner, { { 60, 1 } });
}

TEST_F (ConformanceTest, ALoopJumpThatStrikesAnEntryWithAnotherNoteStopsTheOneItSounded)
{
    host->restorePluginState (stateBlock ({}));
    BlockRunner runner (host->plugin());

    // Row 1 sounds 64 from tick 24; at tick 30 a lower key goes down, so row 1 becomes 62; the
    // host's loop jumps back to tick 12 and plays row 1 again from tick 24.
    runner.holdChordAndPlay();
    runner.runBlocks (15, 512); // a tick is 250 samples at 48 kHz and 120 bpm: up to tick 30
    ASSERT_TRUE (runner.checker.isSounding (1, 64));

    runner.press (62);
    runner.play (12.0 / 96.0);
    runner.runBlocks (9, 512); // up to tick 30 again

    EXPECT_TRUE (runner.checker.isSounding (1, 62));
    EXPECT_FALSE (runner.checker.isSounding (1, 64)) << "the note the entry sounded before hangs";
    EXPECT_EQ (runner.checker.numSounding(), 1) << runner.checker.describeSounding();

    expectCleanEnd (runner, { { 60, 1 }, { 62, 1 }, { 64, 1 } });
}

//==============================================================================
// Two states that differ in every way a restore can matter to the notes that sound.
// Runs blocks of changing sizes on a thread of its own, as a host's audio thread does, until it
// is stopped or goes out of scope (also when an assertion ends the test early).
class BackgroundBlocks
{
public:
    BackgroundBlocks (BlockRunner& runner, int maxBlocks)
        : thread ([this, &runner, maxBlocks]
                  {
                      for (int i = 0; i < maxBlocks && ! done.load(); ++i, ++blocks)
                          runner.run (BlockRunner::blockSizes[(size_t) i % 4 + 1]);
                  })
    {
    }

    ~BackgroundBlocks() { stop(); }

    void stop()
    {
        done.store (true);
        if (thread.joinable())
            thread.join();
    }

    int count() const noexcept { return blocks.load(); }

    // Serves the message thread until this many more blocks have run: proof that blocks ran
    // while the test did what it did, however slow the machine.
    bool waitForMoreBlocks (int more)
    {
        const auto target = count() + more;
        return serveMessagesUntil ([&] { return count() >= target; });
    }

private:
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

const InstanceState firstState {};
const InstanceState secondState { { { 0, 48, 0 }, { 48, 96, -1 } }, 0, 2, "SILENCE" };

TEST_F (ConformanceTest, StateSavedAndRestoredOnTheMessageThreadWhileBlocksRun)
{
    const auto firstBlock = stateBlock (firstState);
    const auto secondBlock = stateBlock (secondState);
    host->restorePluginState (firstBlock);

    BlockRunner runner (host->plugin());
    runner.holdChordAndPlay();

    BackgroundBlocks audio (runner, 200000);

    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock saved;
        host->plugin().getStateInformation (saved);
        ASSERT_GT (saved.getSize(), 0u);

        host->restorePluginState (i % 2 == 0 ? secondBlock : firstBlock);

        // What the host saved a moment ago goes back in as a host hands it back.
        if (i % 10 == 0)
            host->plugin().setStateInformation (saved.getData(), (int) saved.getSize());
    }

    audio.stop();

    const auto state = pluginState (host->plugin());
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("outputMidiChannel"), firstState.outputChannel);
    EXPECT_EQ (state->getChildByName ("pattern")->getChildByName ("notes")->getNumChildElements(), (int) firstState.steps.size());

    EXPECT_EQ (runner.checker.misplaced, 0);
    expectCleanEnd (runner, { { 60, 1 }, { 64, 1 } });
}

TEST_F (ConformanceTest, StateSavedAndRestoredOnTheAudioThreadBetweenBlocks)
{
    const auto firstBlock = stateBlock (firstState);
    const auto secondBlock = stateBlock (secondState);
    host->restorePluginState (firstBlock);

    BlockRunner runner (host->plugin());
    runner.holdChordAndPlay();

    std::atomic<bool> done { false };
    std::atomic<int> restores { 0 };
    std::thread audio ([&]
    {
        for (int i = 0; i < 2000; ++i)
        {
            runner.run (BlockRunner::blockSizes[(size_t) i % 4 + 1]);

            if (i % 20 == 19)
            {
                juce::MemoryBlock saved;
                runner.plugin.getStateInformation (saved);
                host->restorePluginState ((i / 20) % 2 == 0 ? secondBlock : firstBlock);
                if (i % 100 == 99)
                    runner.plugin.setStateInformation (saved.getData(), (int) saved.getSize());
                ++restores;
            }
        }
        done.store (true);
    });

    const auto finished = serveMessagesUntil ([&] { return done.load(); });
    audio.join();
    ASSERT_TRUE (finished);
    EXPECT_EQ (restores.load(), 100);

    // The last block restores the first state, then what was saved just before: the second.
    const auto state = pluginState (host->plugin());
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("outputMidiChannel"), secondState.outputChannel);

    EXPECT_EQ (runner.checker.misplaced, 0);
    expectCleanEnd (runner, { { 60, 1 }, { 64, 1 } });
}

TEST_F (ConformanceTest, ParametersAutomatedFromAnotherThreadWhileBlocksRun)
{
    host->restorePluginState (stateBlock (firstState));
    auto* octaves = host->findParameter (vst3ParameterId ("octaves"));
    auto* inputVelocity = host->findParameter (vst3ParameterId ("usingInputVelocity"));
    ASSERT_NE (octaves, nullptr);
    ASSERT_NE (inputVelocity, nullptr);

    BlockRunner runner (host->plugin());
    runner.holdChordAndPlay();

    BackgroundBlocks audio (runner, 200000);

    // Ends with octaves off and input velocity on: both differ from where the state started.
    std::thread automation ([&]
    {
        for (int i = 0; i < 5000; ++i)
        {
            octaves->setValue (i % 2 == 0 ? 0.0f : 1.0f);
            inputVelocity->setValue ((i / 3) % 2 == 0 ? 1.0f : 0.0f);
        }
        inputVelocity->setValue (1.0f);
        octaves->setValue (0.0f);
    });

    automation.join();
    audio.stop();

    // The last values reach the plug-in with the next block and come back in its state.
    runner.runBlocks (2, 64);
    const auto state = pluginState (host->plugin());
    ASSERT_NE (state, nullptr);
    EXPECT_FALSE (state->getBoolAttribute ("octaves"));
    EXPECT_TRUE (state->getBoolAttribute ("usingInputVelocity"));
    EXPECT_EQ (octaves->getValue(), 0.0f);
    EXPECT_EQ (inputVelocity->getValue(), 1.0f);

    EXPECT_EQ (runner.checker.misplaced, 0);
    expectCleanEnd (runner, { { 60, 1 }, { 64, 1 } });
}

//==============================================================================
// The host's editor for the plug-in in a window of the host's, shown as hosts show it: the
// plug-in's own editor then draws into a child window that the host hands it.
class OpenEditor
{
public:
    explicit OpenEditor (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;

        window.setUsingNativeTitleBar (false);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
        runMessageLoopFor (40);
    }

    ~OpenEditor()
    {
        window.clearContentComponent();
        editor.reset();
        runMessageLoopFor (5);
    }

    juce::DocumentWindow window { "Kestrova", juce::Colours::black, 0 };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F (ConformanceTest, EditorOpenedAndClosedTwentyTimesWhileBlocksRun)
{
    host->restorePluginState (stateBlock (firstState));
    BlockRunner runner (host->plugin());
    runner.holdChordAndPlay();

    BackgroundBlocks audio (runner, 2000000);

    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        OpenEditor window (host->plugin());
        ASSERT_NE (window.editor, nullptr);

        // The host window takes the size that the plug-in's editor asks for, and the plug-in's
        // editor has its own window inside the host's embedding one.
        EXPECT_EQ (window.editor->getWidth(), 640);
        EXPECT_EQ (window.editor->getHeight(), 480);
        EXPECT_TRUE (window.editor->isShowing());
        ASSERT_NE (window.window.getPeer(), nullptr);
        auto* const handle = window.window.getPeer()->getNativeHandle();
        EXPECT_TRUE (serveMessagesUntil ([handle] { return countWindowsBelow (handle) >= 2; }))
            << "the editor's window never appeared inside the host's";
        ASSERT_TRUE (audio.waitForMoreBlocks (5)) << "no blocks ran while the editor was open";
    }

    audio.stop();

    expectCleanEnd (runner, { { 60, 1 }, { 64, 1 } });
}

// Some hosts make the plug-in's view only to learn its size and drop it without ever showing it.
TEST_F (ConformanceTest, EditorMadeAndDroppedUnshownTwentyTimesWhileBlocksRun)
{
    host->restorePluginState (stateBlock (firstState));
    BlockRunner runner (host->plugin());
    runner.holdChordAndPlay();

    BackgroundBlocks audio (runner, 2000000);

    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (host->plugin().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 640);
        ASSERT_TRUE (audio.waitForMoreBlocks (5)) << "no blocks ran while the editor existed";
        editor.reset();
        runMessageLoopFor (5);
    }

    audio.stop();
    expectCleanEnd (runner, { { 60, 1 }, { 64, 1 } });
}

// With the host stopped in passthrough mode a key's note-on comes through; else it does not.
bool passesAKeyWhileStopped (BlockRunner& runner, int note)
{
    runner.stop();
    runner.press (note);
    runner.runBlocks (1, 256);
    const auto passed = runner.checker.isSounding (1, note);
    runner.release (note);
    runner.runBlocks (1, 256);
    return passed;
}

// Each instance holds its own copy of the user's settings: it reads the file when it is made and
// when its editor is shown, and nothing another instance does reaches it otherwise.
TEST (TwoInstancesTest, EachKeepsTheUsersSettingsItReadUntilItsEditorReadsThemAgain)
{
    ScopedSettingsHome home;
    home.writeGlobalMode ("PASSTHROUGH");

    InstanceState globalMode;
    globalMode.modeOverride = "NONE";

    HostedKestrova first;
    HostedKestrova second;
    ASSERT_TRUE (first.isLoaded() && second.isLoaded());
    first.restorePluginState (stateBlock (globalMode));
    second.restorePluginState (stateBlock (globalMode));
    BlockRunner firstRunner (first.plugin());
    BlockRunner secondRunner (second.plugin());

    EXPECT_TRUE (passesAKeyWhileStopped (firstRunner, 60));
    EXPECT_TRUE (passesAKeyWhileStopped (secondRunner, 60));

    // Another program, or an instance in another host, writes the file.
    home.writeGlobalMode ("SILENCE");
    EXPECT_TRUE (passesAKeyWhileStopped (firstRunner, 61));
    EXPECT_TRUE (passesAKeyWhileStopped (secondRunner, 61));

    {
        OpenEditor window (first.plugin());
        ASSERT_NE (window.editor, nullptr);
    }

    EXPECT_FALSE (passesAKeyWhileStopped (firstRunner, 62)) << "the first instance's editor reads the file";
    EXPECT_TRUE (passesAKeyWhileStopped (secondRunner, 62)) << "the second instance has not read it";

    {
        OpenEditor window (second.plugin());
        ASSERT_NE (window.editor, nullptr);
    }

    EXPECT_FALSE (passesAKeyWhileStopped (secondRunner, 63));

    firstRunner.checker.expectNothingSounds ("first instance");
    secondRunner.checker.expectNothingSounds ("second instance");
}

//==============================================================================
// Where the non-playing mode comes from: the instance's own override, or the user's settings.
enum class ModeSource
{
    instanceOverride,
    settingsFile
};

struct HeldNotesCase
{
    const char* mode;
    ModeSource source;
};

class HeldNotesTest : public ::testing::TestWithParam<HeldNotesCase>
{
};

TEST_P (HeldNotesTest, EveryNoteOnGetsItsNoteOffAcrossWhatHostsDo)
{
    const auto& param = GetParam();

    struct Change
    {
        const char* what;
        std::function<void (HostedKestrova&, BlockRunner&, const InstanceState&)> apply;
        int inputChannel = 0;
        int keyChannel = 1;
    };

    const Change changes[] = {
        { "transport stops and starts again", [] (HostedKestrova&, BlockRunner& r, const InstanceState&)
          {
              r.stop();
              r.runBlocks (20, 512);
              r.play (0.0);
          } },
        { "host loop jumps back", [] (HostedKestrova&, BlockRunner& r, const InstanceState&) { r.play (0.3); } },
        { "input channel restored to another one", [] (HostedKestrova& h, BlockRunner&, const InstanceState& s)
          {
              auto changed = s;
              changed.inputChannel = 3;
              h.restorePluginState (stateBlock (changed));
          } },
        { "input channel restored to all", [] (HostedKestrova& h, BlockRunner&, const InstanceState& s)
          {
              auto changed = s;
              changed.inputChannel = 0;
              h.restorePluginState (stateBlock (changed));
          },
          1, 2 }, // the keys were on another channel, so they passed through
        { "output channel restored to another one", [] (HostedKestrova& h, BlockRunner&, const InstanceState& s)
          {
              auto changed = s;
              changed.outputChannel = 5;
              h.restorePluginState (stateBlock (changed));
          } },
        { "same state restored", [] (HostedKestrova& h, BlockRunner&, const InstanceState& s) { h.restorePluginState (stateBlock (s)); } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        ScopedSettingsHome home;

        InstanceState state;
        state.inputChannel = change.inputChannel;
        if (param.source == ModeSource::instanceOverride)
        {
            state.modeOverride = param.mode;
        }
        else
        {
            state.modeOverride = "NONE";
            home.writeGlobalMode (param.mode);
        }

        HostedKestrova host;
        ASSERT_TRUE (host.isLoaded());
        host.restorePluginState (stateBlock (state));
        BlockRunner runner (host.plugin());

        const auto channel = change.keyChannel;

        // A key goes down while the host is stopped, more while it plays.
        runner.press (72, channel);
        runner.runBlocks (4, 512);
        runner.play (0.0);
        runner.runBlocks (2, 512);
        runner.press (60, channel);
        runner.press (64, channel);
        runner.runBlocks (40, 512);

        change.apply (host, runner, state);
        runner.runBlocks (40, 512);

        expectCleanEnd (runner, { { 72, channel }, { 60, channel }, { 64, channel } });
    }
}

INSTANTIATE_TEST_SUITE_P (Modes, HeldNotesTest,
                          ::testing::Values (HeldNotesCase { "SILENCE", ModeSource::instanceOverride },
                                             HeldNotesCase { "PASSTHROUGH", ModeSource::instanceOverride },
                                             HeldNotesCase { "PATTERN", ModeSource::instanceOverride },
                                             HeldNotesCase { "SILENCE", ModeSource::settingsFile },
                                             HeldNotesCase { "PASSTHROUGH", ModeSource::settingsFile },
                                             HeldNotesCase { "PATTERN", ModeSource::settingsFile }),
                          [] (const ::testing::TestParamInfo<HeldNotesCase>& info)
                          {
                              return std::string (info.param.mode)
                                     + (info.param.source == ModeSource::instanceOverride ? "Override" : "SettingsFile");
                          });
} // namespace
} // namespace kestrova::host

//==============================================================================
#include <X11/Xlib.h>

namespace kestrova::host
{
namespace
{
int countBelow (Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
        return 0;

    int count = (int) numChildren;
    for (unsigned int i = 0; i < numChildren; ++i)
        count += countBelow (display, children[i]);

    if (children != nullptr)
        XFree (children);
    return count;
}
} // namespace

int countWindowsBelow (void* nativeWindow)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;

    const auto count = countBelow (display, (Window) reinterpret_cast<juce::pointer_sized_uint> (nativeWindow));
    XCloseDisplay (display);
    return count;
}
} // namespace kestrova::host
