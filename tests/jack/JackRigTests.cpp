// Kestrova's LV2 in jalv (its console frontend) under a real JACK server of the test's own, with
// the dummy backend at 48 kHz and 512-frame periods: a feeding client plays the keys and a clock
// master into it, a recording client takes down what comes out with each message's frame, and the
// JACK transport, which the feeding client leads at 120 bpm, starts and stops it. The server and
// jalv are stopped when the test ends, also when it fails.
#include "engine/Kestrova.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto generousTimeout = std::chrono::seconds (90);
constexpr double sampleRate = 48000.0;
constexpr juce::int64 framesPerBeat = 24000; // 120 bpm
const juce::String pluginUri = "https://kestrova.invalid/plugins/kestrova";

void ignoreJackError (const char*) { }
void printJackError (const char* text)
{
    std::fprintf (stderr, "%s\n", text);
}

// Waits for the condition, looking every few milliseconds, until the timeout.
bool waitFor (const std::function<bool()>& condition, Clock::duration timeout = generousTimeout)
{
    const auto until = Clock::now() + timeout;
    while (!condition())
    {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

// A program the test started, its output in a log file; stopped and reaped when it goes.
class ChildProcess
{
public:
    // onTestDeath: the signal the program gets if the test dies, by a timeout say. A server that
    // stops while jalv says goodbye to it waits for it for ever: jalv is killed, the server
    // stopped.
    ChildProcess (const std::vector<std::string>& arguments, const juce::File& log, int onTestDeath)
        : logFile (log)
    {
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        const std::string logPath = log.getFullPathName().toStdString();
        const auto parent = getpid();

        // jalv reads commands from its input and ends at its end: the input stays open until it goes.
        int stdinPipe[2] { -1, -1 };
        if (pipe2 (stdinPipe, O_CLOEXEC) != 0)
            return;

        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, onTestDeath);
            if (getppid() != parent)
                _exit (127);

            const auto output = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2 (stdinPipe[0], STDIN_FILENO);
            dup2 (output, STDOUT_FILENO);
            dup2 (output, STDERR_FILENO);
            execv (argv[0], argv.data());
            _exit (127);
        }

        close (stdinPipe[0]);
        inputEnd = stdinPipe[1];
    }

    ~ChildProcess()
    {
        if (pid > 0 && isRunning())
        {
            kill (pid, SIGTERM);
            if (!waitFor ([this]
                    { return !isRunning(); },
                    std::chrono::seconds (20)))
                kill (pid, SIGKILL);
        }
        if (pid > 0 && !exited)
            waitpid (pid, nullptr, 0);
        if (inputEnd >= 0)
            close (inputEnd);
    }

    bool started() const { return pid > 0; }

    bool isRunning()
    {
        if (pid <= 0 || exited)
            return false;
        if (waitpid (pid, nullptr, WNOHANG) == pid)
            exited = true;
        return !exited;
    }

    juce::String log() const { return logFile.loadFileAsString(); }

private:
    juce::File logFile;
    pid_t pid = -1;
    bool exited = false;
    int inputEnd = -1;
};

// A MIDI message at its frame: the server's frame count, or the transport's once set against it.
struct Timed
{
    juce::int64 frame = 0;
    std::array<juce::uint8, 3> bytes {};
    int size = 0;

    int status() const { return bytes[0]; }
    bool isNoteOn() const { return size == 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] != 0; }
};

// Two clients, so that the graph runs feeder, jalv, recorder in one cycle and no message waits a
// period. The feeder plays its schedule and leads the transport at 120 bpm in 4/4; the recorder
// keeps what arrives, and where the transport started rolling.
class Rig
{
public:
    Rig()
    {
        feeder = jack_client_open ("kestrova-test-feeder", JackNoStartServer, nullptr);
        recorder = jack_client_open ("kestrova-test-recorder", JackNoStartServer, nullptr);
        if (feeder == nullptr || recorder == nullptr)
            return;

        out = jack_port_register (feeder, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in = jack_port_register (recorder, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (
            feeder, [] (jack_nframes_t n, void* self)
            { return static_cast<Rig*> (self)->feed (n); },
            this);
        jack_set_process_callback (
            recorder, [] (jack_nframes_t n, void* self)
            { return static_cast<Rig*> (self)->record (n); },
            this);
        jack_set_timebase_callback (
            feeder, 0, [] (jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int, void*)
            { lead (*pos); },
            this);
        ready = out != nullptr && in != nullptr && jack_activate (feeder) == 0 && jack_activate (recorder) == 0;
    }

    ~Rig()
    {
        for (auto* client : { feeder, recorder })
            if (client != nullptr)
                jack_client_close (client);
    }

    bool isReady() const { return ready; }

    // jalv registers its ports before it activates, and ports connect only once it has.
    bool connectTo (const juce::String& jalvName)
    {
        auto connect = [] (jack_client_t* client, const char* from, const char* to)
        {
            const auto result = jack_connect (client, from, to);
            return result == 0 || result == EEXIST;
        };
        return connect (feeder, jack_port_name (out), (jalvName + ":in").toRawUTF8())
            && connect (recorder, (jalvName + ":out").toRawUTF8(), jack_port_name (in));
    }

    juce::int64 now() const { return (juce::int64)jack_frame_time (feeder); }

    // Messages at frames of the server, before the first of them is due. Each schedule has a
    // room of its own, which the feeding thread reads only once it is handed over.
    void play (std::vector<Timed> messages)
    {
        std::stable_sort (messages.begin(), messages.end(), [] (const Timed& a, const Timed& b)
            { return a.frame < b.frame; });
        const auto index = numSchedules++;
        ASSERT_LT (index, (int)schedules.size());
        schedules[(size_t)index].messages = std::move (messages);
        current.store (index, std::memory_order_release);
    }

    bool allPlayed() const
    {
        const auto index = current.load (std::memory_order_acquire);
        return index >= 0 && schedules[(size_t)index].next.load() >= schedules[(size_t)index].messages.size();
    }
    bool anyLate() const { return late.load(); }

    void startTransportFromZero()
    {
        transportStart.store (-1);
        jack_transport_locate (feeder, 0);
        jack_transport_start (feeder);
    }

    void stopTransport() { jack_transport_stop (feeder); }
    juce::int64 getTransportStart() const { return transportStart.load(); }

    // What arrived from the given frame on, those frames counted from it.
    std::vector<Timed> receivedFrom (juce::int64 origin) const
    {
        std::vector<Timed> result;
        const auto count = received.load (std::memory_order_acquire);
        for (size_t i = 0; i < count; ++i)
            if (log[i].frame >= origin)
            {
                auto t = log[i];
                t.frame -= origin;
                result.push_back (t);
            }
        return result;
    }

private:
    static void lead (jack_position_t& pos)
    {
        const auto beats = (double)pos.frame / framesPerBeat;
        const auto wholeBeats = (juce::int64)beats;
        pos.valid = JackPositionBBT;
        pos.beats_per_minute = 120.0;
        pos.beats_per_bar = 4.0f;
        pos.beat_type = 4.0f;
        pos.ticks_per_beat = 1920.0;
        pos.bar = (int32_t)(wholeBeats / 4 + 1);
        pos.beat = (int32_t)(wholeBeats % 4 + 1);
        pos.tick = (int32_t)((beats - (double)wholeBeats) * 1920.0);
        pos.bar_start_tick = (double)(wholeBeats / 4) * 4 * 1920.0;
    }

    int feed (jack_nframes_t numFrames)
    {
        auto* buffer = jack_port_get_buffer (out, numFrames);
        jack_midi_clear_buffer (buffer);
        const auto index = current.load (std::memory_order_acquire);
        if (index < 0)
            return 0;

        auto& schedule = schedules[(size_t)index];
        const auto cycleStart = (juce::int64)jack_last_frame_time (feeder);
        auto next = schedule.next.load();
        for (; next < schedule.messages.size() && schedule.messages[next].frame < cycleStart + numFrames; ++next)
        {
            const auto& m = schedule.messages[next];
            late.store (late.load() || m.frame < cycleStart);
            jack_midi_event_write (buffer, (jack_nframes_t)std::max<juce::int64> (0, m.frame - cycleStart), m.bytes.data(), (size_t)m.size);
        }
        schedule.next.store (next);
        return 0;
    }

    int record (jack_nframes_t numFrames)
    {
        const auto cycleStart = (juce::int64)jack_last_frame_time (recorder);

        jack_position_t pos;
        if (jack_transport_query (recorder, &pos) == JackTransportRolling && transportStart.load() < 0)
            transportStart.store (cycleStart - (juce::int64)pos.frame);

        auto* buffer = jack_port_get_buffer (in, numFrames);
        const auto numEvents = jack_midi_get_event_count (buffer);
        auto count = received.load();
        for (uint32_t i = 0; i < numEvents && count < log.size(); ++i)
        {
            jack_midi_event_t event;
            if (jack_midi_event_get (&event, buffer, i) != 0 || event.size == 0 || event.size > 3)
                continue;

            auto& t = log[count++];
            t.frame = cycleStart + event.time;
            t.size = (int)event.size;
            t.bytes = {};
            std::copy (event.buffer, event.buffer + event.size, t.bytes.begin());
        }
        received.store (count, std::memory_order_release);
        return 0;
    }

    jack_client_t* feeder = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    bool ready = false;

    struct Schedule
    {
        std::vector<Timed> messages;
        std::atomic<size_t> next { 0 };
    };
    std::array<Schedule, 8> schedules;
    int numSchedules = 0;
    std::atomic<int> current { -1 };
    std::atomic<bool> late { false };

    std::vector<Timed> log = std::vector<Timed> (1 << 16);
    std::atomic<size_t> received { 0 };
    std::atomic<juce::int64> transportStart { -1 };
};

Timed message (juce::int64 frame, std::initializer_list<juce::uint8> bytes)
{
    Timed t;
    t.frame = frame;
    t.size = (int)bytes.size();
    std::copy (bytes.begin(), bytes.end(), t.bytes.begin());
    return t;
}

std::vector<juce::int64> framesOf (const std::vector<Timed>& messages, const std::function<bool (const Timed&)>& keep, size_t count)
{
    std::vector<juce::int64> frames;
    for (const auto& m : messages)
        if (keep (m) && frames.size() < count)
            frames.push_back (m.frame);
    return frames;
}

std::vector<juce::int64> every (juce::int64 step, size_t count)
{
    std::vector<juce::int64> frames;
    for (size_t i = 0; i < count; ++i)
        frames.push_back ((juce::int64)i * step);
    return frames;
}

size_t countOf (const std::vector<Timed>& messages, const std::function<bool (const Timed&)>& keep)
{
    return (size_t)std::count_if (messages.begin(), messages.end(), keep);
}

const auto noteOns = [] (const Timed& m)
{ return m.isNoteOn(); };
const auto clocks = [] (const Timed& m)
{ return m.size == 1 && m.status() == 0xf8; };

// The server for the whole binary, with a name of its own, and a folder for states and logs.
class JackRig : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<juce::TemporaryFile> ("kestrova-jack");
        folder->getFile().createDirectory();
        serverName = "kestrova-test-" + std::to_string (getpid());
        setenv ("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
        setenv ("LV2_PATH", juce::File (KESTROVA_LV2_BUNDLE).getParentDirectory().getFullPathName().toRawUTF8(), 1);

        server = std::make_unique<ChildProcess> (std::vector<std::string> { KESTROVA_JACKD, "-n", serverName, "-r", "-t", "10000", "-d", "dummy", "-r", "48000", "-p", "512" },
            folder->getFile().getChildFile ("jackd.log"), SIGTERM);
    }

    static void TearDownTestSuite()
    {
        server.reset();
        folder.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE (server->started());

        // Until the server is up, every try says it is not.
        jack_set_error_function (ignoreJackError);
        const auto serverUp = waitFor ([]
            { return serverAnswers() || !server->isRunning(); });
        jack_set_error_function (printJackError);
        ASSERT_TRUE (serverUp && server->isRunning()) << "the JACK server did not start:\n"
                                                      << server->log();

        rig = std::make_unique<Rig>();
        ASSERT_TRUE (rig->isReady());
        rig->stopTransport();
    }

    void TearDown() override
    {
        if (rig != nullptr)
            rig->stopTransport();
        jalv.reset();
        rig.reset();
    }

    static bool serverAnswers()
    {
        auto* probe = jack_client_open ("kestrova-test-probe", JackNoStartServer, nullptr);
        if (probe != nullptr)
            jack_client_close (probe);
        return probe != nullptr;
    }

    // jalv with a state of the up preset and the given settings, its ports connected to the rig.
    void startJalv (const std::function<void (Kestrova&)>& configure)
    {
        const auto stateFolder = folder->getFile().getChildFile ("state-" + juce::String (++runs));
        stateFolder.createDirectory();
        stateFolder.getChildFile ("state.ttl").replaceWithText (stateOf (configure));

        const auto name = "kestrova-" + std::to_string (runs);
        jalv = std::make_unique<ChildProcess> (std::vector<std::string> { KESTROVA_JALV, "-x", "-n", name, "-l", stateFolder.getFullPathName().toStdString() },
            folder->getFile().getChildFile ("jalv-" + juce::String (runs) + ".log"), SIGKILL);
        ASSERT_TRUE (jalv->started());

        // Its ports come up, and connect once it has activated: until then every try fails.
        jack_set_error_function (ignoreJackError);
        const bool connected = waitFor ([&]
            { return rig->connectTo (name) || !jalv->isRunning(); });
        jack_set_error_function (printJackError);
        ASSERT_TRUE (connected && jalv->isRunning()) << jalv->log();
    }

    // The keys C4, E4, G4, half a second from now.
    juce::int64 holdChord()
    {
        const auto at = rig->now() + 24000;
        rig->play ({ message (at, { 0x90, 60, 100 }), message (at, { 0x90, 64, 100 }), message (at, { 0x90, 67, 100 }) });
        EXPECT_TRUE (waitFor ([this]
            { return rig->allPlayed(); }));
        return at;
    }

    void expectUpFrom (const std::vector<Timed>& received, size_t steps)
    {
        EXPECT_EQ (framesOf (received, noteOns, steps), every (framesPerBeat / 4, steps));
        const int notes[] { 60, 64, 67, 72 };
        size_t step = 0;
        for (const auto& m : received)
        {
            if (m.isNoteOn() && step < steps)
            {
                EXPECT_EQ (m.bytes[1], notes[step % 4]) << "step " << step;
                ++step;
            }
        }
    }

    static juce::String stateOf (const std::function<void (Kestrova&)>& configure)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        Kestrova processor;
        EXPECT_TRUE (processor.loadPatternFromFile (juce::File (KESTROVA_UP_PRESET)));
        configure (processor);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
               "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <"
            + pluginUri + "> ;\n\tstate:state [\n\t\t<" + pluginUri + ":StateString> \"" + state.toBase64Encoding() + "\"\n\t] .\n";
    }

    static inline std::unique_ptr<juce::TemporaryFile> folder;
    static inline std::unique_ptr<ChildProcess> server;
    static inline std::string serverName;
    static inline int runs = 0;
    std::unique_ptr<ChildProcess> jalv;
    std::unique_ptr<Rig> rig;
};
} // namespace

TEST_F (JackRig, UpLandsOnItsFramesOnTheJackTransport)
{
    startJalv ([] (Kestrova&) {});
    holdChord();

    rig->startTransportFromZero();
    constexpr size_t steps = 16; // four beats
    ASSERT_TRUE (waitFor ([&]
        { return rig->getTransportStart() >= 0 && countOf (rig->receivedFrom (rig->getTransportStart()), noteOns) >= steps; }));
    expectUpFrom (rig->receivedFrom (rig->getTransportStart()), steps);
}

TEST_F (JackRig, UpFollowsAMidiClockMasterWhileTheTransportIsStopped)
{
    startJalv ([] (Kestrova& k)
        {
        k.setFollowMidiClock (true);
        k.setNonPlayingModeOverride (NonPlayingMode::SILENCE); });
    holdChord();

    // A master at 120 bpm: Start, and a clock every 1000 frames from it, for four beats and more.
    const auto start = rig->now() + 48000;
    std::vector<Timed> master { message (start, { 0xfa }) };
    for (int i = 0; i < 24 * 5; ++i)
        master.push_back (message (start + i * 1000, { 0xf8 }));
    rig->play (master);

    constexpr size_t steps = 16;
    ASSERT_TRUE (waitFor ([&]
        { return countOf (rig->receivedFrom (start), noteOns) >= steps; }));
    EXPECT_FALSE (rig->anyLate());
    expectUpFrom (rig->receivedFrom (start), steps);
    EXPECT_LT (rig->getTransportStart(), 0) << "the JACK transport stayed stopped";
}

TEST_F (JackRig, SendsStartAndAClockEvery1000FramesOnTheJackTransport)
{
    startJalv ([] (Kestrova& k)
        { k.setSendMidiClock (true); });
    holdChord();

    rig->startTransportFromZero();
    constexpr size_t numClocks = 96; // four beats
    ASSERT_TRUE (waitFor ([&]
        { return rig->getTransportStart() >= 0 && countOf (rig->receivedFrom (rig->getTransportStart()), clocks) >= numClocks; }));

    const auto received = rig->receivedFrom (rig->getTransportStart());
    ASSERT_FALSE (received.empty());
    EXPECT_EQ (received.front().frame, 0);
    EXPECT_EQ (received.front().status(), 0xfa) << "Start comes first";
    EXPECT_EQ (countOf (received, [] (const Timed& m)
                   { return m.size == 1 && m.status() == 0xfa; }),
        1u);
    EXPECT_EQ (framesOf (received, clocks, numClocks), every (1000, numClocks));
    expectUpFrom (received, 16);
}
