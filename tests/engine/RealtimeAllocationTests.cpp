#include "ProcessorHarness.h"

#include "engine/OrderedMidiOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <thread>

// Counts what the audio path does on the calling thread while counting is on: heap allocations
// and frees through every form of operator new and delete, and, where the C library lets itself
// be replaced (glibc without sanitizers), malloc and friends, which JUCE's containers use, and
// mutex locks. Counting is off except around processBlock on the test's own thread, so the rest
// of the test binary is unaffected.
namespace
{
std::atomic<bool> countingOn { false };
thread_local bool countingThread = false;
std::atomic<long> allocationCount { 0 };
std::atomic<long> freeCount { 0 };
std::atomic<long> lockCount { 0 };

bool counting() noexcept { return countingThread && countingOn.load (std::memory_order_relaxed); }
void countAllocation() noexcept { if (counting()) allocationCount.fetch_add (1); }
void countFree (void* p) noexcept { if (p != nullptr && counting()) freeCount.fetch_add (1); }
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KESTROVA_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define KESTROVA_SANITIZED 1
 #endif
#endif

#if defined(__GLIBC__) && ! defined(KESTROVA_SANITIZED)
 #define KESTROVA_COUNT_LIBC 1

 #include <dlfcn.h>
 #include <pthread.h>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size) noexcept
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size) noexcept
    {
        countAllocation();
        return __libc_realloc (p, size);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        countAllocation();
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        *result = __libc_memalign (alignment, size);
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    void free (void* p) noexcept
    {
        countFree (p);
        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        using Lock = int (*) (pthread_mutex_t*);
        static std::atomic<Lock> real { nullptr };
        auto fn = real.load (std::memory_order_acquire);
        if (fn == nullptr)
        {
            fn = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
            real.store (fn, std::memory_order_release);
        }

        if (counting())
            lockCount.fetch_add (1);
        return fn (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
    {
        using Lock = int (*) (pthread_mutex_t*);
        static std::atomic<Lock> real { nullptr };
        auto fn = real.load (std::memory_order_acquire);
        if (fn == nullptr)
        {
            fn = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
            real.store (fn, std::memory_order_release);
        }

        if (counting())
            lockCount.fetch_add (1);
        return fn (mutex);
    }
}

namespace
{
void* rawAllocate (size_t size) { return __libc_malloc (size == 0 ? 1 : size); }
void* rawAllocateAligned (size_t size, size_t alignment) { return __libc_memalign (alignment, size == 0 ? 1 : size); }
void rawFree (void* p) { __libc_free (p); }
} // namespace
#else
namespace
{
void* rawAllocate (size_t size) { return std::malloc (size == 0 ? 1 : size); }

void* rawAllocateAligned (size_t size, size_t alignment)
{
    void* p = nullptr;
    return posix_memalign (&p, juce::jmax (alignment, sizeof (void*)), size == 0 ? 1 : size) == 0 ? p : nullptr;
}

void rawFree (void* p) { std::free (p); }
} // namespace
#endif

namespace
{
void* countedNew (size_t size)
{
    countAllocation();
    if (auto* p = rawAllocate (size))
        return p;
    throw std::bad_alloc();
}

void* countedNewAligned (size_t size, std::align_val_t alignment)
{
    countAllocation();
    if (auto* p = rawAllocateAligned (size, static_cast<size_t> (alignment)))
        return p;
    throw std::bad_alloc();
}

void countedDelete (void* p) noexcept
{
    countFree (p);
    rawFree (p);
}
} // namespace

void* operator new (size_t size) { return countedNew (size); }
void* operator new[] (size_t size) { return countedNew (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return rawAllocate (size);
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return rawAllocate (size);
}
void* operator new (size_t size, std::align_val_t alignment) { return countedNewAligned (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return countedNewAligned (size, alignment); }
void* operator new (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    countAllocation();
    return rawAllocateAligned (size, static_cast<size_t> (alignment));
}
void* operator new[] (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    countAllocation();
    return rawAllocateAligned (size, static_cast<size_t> (alignment));
}

void operator delete (void* p) noexcept { countedDelete (p); }
void operator delete[] (void* p) noexcept { countedDelete (p); }
void operator delete (void* p, size_t) noexcept { countedDelete (p); }
void operator delete[] (void* p, size_t) noexcept { countedDelete (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { countedDelete (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { countedDelete (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedDelete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedDelete (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { countedDelete (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { countedDelete (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedDelete (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedDelete (p); }

using namespace KestrovaTest;

namespace
{
struct Counts
{
    long allocations = 0, frees = 0, locks = 0;
};

// Counts across processBlock alone; filling the input buffer happens outside.
class CountedRun
{
public:
    CountedRun() { countingThread = true; }
    ~CountedRun() { countingThread = false; }

    void process (ProcessorHarness& h, int numSamples)
    {
        countingOn.store (true);
        h.process (numSamples);
        countingOn.store (false);
    }

    static Counts take()
    {
        return { allocationCount.exchange (0), freeCount.exchange (0), lockCount.exchange (0) };
    }
};

// Chords pressed and released in alternate blocks, so that the number of held notes keeps
// changing between 3 and 8, plus messages that pass through.
constexpr int chordSize = 5;

std::vector<MidiEvent> inputForBlock (int block)
{
    const int chord[chordSize] = { 72, 74, 76, 77, 79 };
    std::vector<MidiEvent> input;

    if (block % 2 == 0)
    {
        for (int i = 0; i < chordSize; ++i)
            input.push_back (noteOn (1, chord[i], 100, 10 + i));
        input.push_back (controller (1, 1, block % 128, 20));
        input.push_back (controller (1, 64, block % 4 == 0 ? 127 : 0, 25)); // the sustain pedal
        input.push_back (noteOn (3, 50, 90, 30));
    }
    else
    {
        for (int i = 0; i < chordSize; ++i)
            input.push_back (i == 0 ? noteOn (1, chord[i], 0, 15) : noteOff (1, chord[i], 15 + i));
        input.push_back (noteOff (3, 50, 40));
        input.push_back (sysex (100));
        input.push_back ({ 200, { 0xe0, 0, 0x40 } });
    }

    return input;
}

struct Scenario
{
    const char* name;
    bool hostPlays;
    NonPlayingMode overrideMode;
    NonPlayingMode globalMode;
    bool swingAndGate = false; // swing and gate on, the gate automated while the blocks run
    bool playingLive = false;  // latch and the pedal holding keys, notes by chance and ratcheted
    bool switchingSlots = false; // eight slots, switched by program changes and the host parameter
    bool feel = false; // the rate automated, retrigger on the beat, a catch, rows with loops of their own
    bool playedOrder = false; // rows in the order the keys were pressed
    bool recording = false; // takes recorded and made into the pattern on the message thread
    bool midiClock = false; // following a clock master on the input (every 1000 samples) and sending clock
    bool mpe = false; // MPE, switched on by a configuration message, the keys' expression moving all the time
};

void setUpPlaying (ProcessorHarness& h, const Scenario& s)
{
    h.setGlobalMode (s.globalMode);
    h.processor.setNonPlayingModeOverride (s.overrideMode);
    h.processor.setInputMidiChannel (1);

    // Sixteen notes over a four-beat loop, one a beat long, some on rows beyond the held keys.
    std::vector<Note> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back ({ i * 24, i * 24 + (i % 4 == 0 ? 96 : 12), i % 6 - 1 });
    h.setPattern (notes, 4 * 96);

    h.holdKeys ({ 60, 64, 67 });
    h.playHead.playing = s.hostPlays;
}

// The chord's keys on member channels of their own, each bending, pressing and sliding all the
// time; a configuration message switches MPE on in the first block.
std::vector<MidiEvent> mpeInputFor (const std::vector<MidiEvent>& events, juce::int64 block)
{
    std::vector<MidiEvent> result;
    if (block == 0)
        for (const auto m : juce::MPEMessages::setLowerZone (15))
            result.push_back ({ 0, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });

    for (auto e : events)
    {
        if ((e.isNoteOn() || e.isNoteOff()) && e.channel() == 1)
            e.bytes[0] = (juce::uint8) ((e.bytes[0] & 0xf0) | (1 + e.note() - 72));
        result.push_back (e);
    }

    for (int key = 0; key < 8; ++key)
    {
        const auto channel = (juce::uint8) (1 + key);
        const auto value = (juce::uint8) ((block * 7 + key * 13) % 128);
        result.push_back ({ 60 + key * 50, { (juce::uint8) (0xe0 | channel), value, (juce::uint8) (127 - value) } });
        result.push_back ({ 61 + key * 50, { (juce::uint8) (0xd0 | channel), value } });
        result.push_back ({ 62 + key * 50, { (juce::uint8) (0xb0 | channel), 74, value } });
    }

    std::stable_sort (result.begin(), result.end(), [] (const MidiEvent& a, const MidiEvent& b) { return a.offset < b.offset; });
    return result;
}

// One block of 512 samples: the transport (or the free clock) moves on by 512 / 48000 s.
void advance (ProcessorHarness& h, juce::int64 block)
{
    h.playHead.ppq = (double) (block * 512) / 24000.0;
}
} // namespace

TEST (Realtime, SteadyBlocksNeitherAllocateNorLock)
{
#if ! KESTROVA_COUNT_LIBC
    GTEST_LOG_ (INFO) << "counting operator new and delete only (malloc and locks are not replaceable here)";
#endif

    const std::vector<Scenario> scenarios {
        { "host plays", true, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE },
        { "host plays, global mode consulted", true, NonPlayingMode::NONE, NonPlayingMode::PATTERN },
        { "host stopped, SILENCE", false, NonPlayingMode::SILENCE, NonPlayingMode::PASSTHROUGH },
        { "host stopped, PASSTHROUGH", false, NonPlayingMode::PASSTHROUGH, NonPlayingMode::SILENCE },
        { "host stopped, global PASSTHROUGH", false, NonPlayingMode::NONE, NonPlayingMode::PASSTHROUGH },
        { "host stopped, PATTERN override", false, NonPlayingMode::PATTERN, NonPlayingMode::SILENCE },
        { "host stopped, global PATTERN", false, NonPlayingMode::NONE, NonPlayingMode::PATTERN },
        { "host plays, swing and gate", true, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE, true },
        { "host stopped, PATTERN override, swing and gate", false, NonPlayingMode::PATTERN, NonPlayingMode::SILENCE, true },
        { "host plays, latch, pedal, chance and ratchets", true, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE, true, true },
        { "host stopped, PATTERN override, latch, pedal, chance and ratchets", false, NonPlayingMode::PATTERN, NonPlayingMode::SILENCE, false, true },
        { "host plays, eight slots switching", true, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE, true, false, true },
        { "host stopped, PATTERN override, eight slots switching", false, NonPlayingMode::PATTERN, NonPlayingMode::SILENCE, false, false, true },
        { "host plays, rate, retrigger and catch", true, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE, true, true, false, true },
        { "host stopped, PATTERN override, rate and catch", false, NonPlayingMode::PATTERN, NonPlayingMode::SILENCE, false, false, false, true },
        { "host plays, latch, pedal, chance and ratchets, rows in played order", true, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE, true, true, false, false, true },
        { "host plays, recording takes", true, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE, false, false, false, false, false, true },
        { "host stopped, PATTERN override, recording takes", false, NonPlayingMode::PATTERN, NonPlayingMode::SILENCE, false, false, false, false, false, true },
        { "host stopped, following and sending MIDI clock", false, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE, true, false, false, false, false, false, true },
        { "host plays, sending MIDI clock", true, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE, true, false, false, false, false, false, true },
        { "host plays, MPE with expression", true, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE, true, true, false, false, false, false, false, true },
        { "host stopped, PATTERN override, MPE with expression", false, NonPlayingMode::PATTERN, NonPlayingMode::SILENCE, false, false, false, false, false, false, false, true },
    };

    for (const auto& s : scenarios)
    {
        SCOPED_TRACE (s.name);
        ProcessorHarness h;
        setUpPlaying (h, s);

        if (s.playingLive)
        {
            auto pattern = h.processor.getPattern();
            for (size_t i = 0; i < pattern.notes.size(); ++i)
            {
                pattern.notes[i].data.chance = i % 2 == 0 ? 0.5 : 1.0;
                pattern.notes[i].data.ratchet = 1 + (int) (i % 4);
            }
            h.processor.setPattern (pattern);
            h.processor.setSustainHoldsKeys (true);
        }

        if (s.switchingSlots)
        {
            // Each slot its own loop and rows, one of them empty.
            for (int slot = 1; slot < Kestrova::numSlots - 1; ++slot)
            {
                std::vector<Note> notes;
                for (int i = 0; i < 6 + slot; ++i)
                    notes.push_back ({ i * (12 + slot), i * (12 + slot) + 30, (i + slot) % 5 - 1 });
                h.processor.setPattern (slot, makePattern (notes, 96 + 40 * slot));
            }
            h.processor.setProgramChangeSelects (true);
        }

        if (s.feel)
        {
            h.processor.getRetriggerParameter() = (int) Kestrova::Retrigger::onTheBeat;
            h.processor.setCatchMs (30);

            // Two rows with loops of their own.
            auto pattern = h.processor.getPattern();
            pattern.setRowLoop (1, 72);
            pattern.setRowLoop (2, 120);
            h.processor.setPattern (pattern);
        }

        if (s.playedOrder)
            h.processor.setRowOrder (Kestrova::RowOrder::played);

        if (s.mpe)
            h.processor.setPressureToVelocity (true);

        if (s.midiClock)
        {
            h.processor.setFollowMidiClock (true);
            h.processor.setSendMidiClock (true);
        }

        if (s.swingAndGate)
        {
            h.processor.setSwing (62);
            h.processor.setSwingGrid (Kestrova::SwingGrid::eighths);
        }

        // A host automates between blocks; the parameter's own notification is not the block's.
        auto automate = [&] (juce::int64 block)
        {
            if (s.swingAndGate && block % 50 == 0)
                h.processor.setGate (block % 100 == 0 ? 60 : 170);
            if (s.playingLive && block % 25 == 0)
                h.processor.setLatchMode (static_cast<Kestrova::LatchMode> ((block / 25) % 4));
            if (s.recording && block % 10 == 0)
            {
                h.processor.getRecordParameter() = (block / 100) % 2 == 0;
                h.processor.collectTake();
            }
            if (s.feel && block % 20 == 0)
                h.processor.getRateParameter() = (int) (block / 20) % (int) Kestrova::rates.size();
            if (s.switchingSlots && block % 13 == 0)
            {
                h.processor.getPatternSlotParameter() = (int) (block / 13) % Kestrova::numSlots;
                h.processor.setSwitchAt (static_cast<Kestrova::SwitchAt> ((block / 13) % 4));
            }
        };

        // Program changes for the slots, on the input channel, and one beyond them.
        auto input = [&] (juce::int64 block)
        {
            auto events = inputForBlock ((int) block);
            if (s.switchingSlots && block % 7 == 0)
                events.push_back ({ 300, { 0xc0, (juce::uint8) ((block / 7) % 9) } });
            if (s.midiClock && block == 0)
                events.push_back ({ 0, { 0xfa } });
            if (s.mpe)
                events = mpeInputFor (events, block);
            for (auto sample = (block * 512 + 999) / 1000 * 1000; s.midiClock && sample < (block + 1) * 512; sample += 1000)
                events.push_back ({ (int) (sample - block * 512), { 0xf8 } });
            return events;
        };

        CountedRun run;
        juce::int64 block = 0;

        // Warm-up: the rebuild, and the MIDI buffers growing to what these blocks need.
        for (; block < 400; ++block)
        {
            automate (block);
            advance (h, block);
            h.runBlock (512, input (block));
        }

        CountedRun::take();
        long generated = 0;
        long clocksSent = 0;
        std::set<int> slotsPlayed;

        for (; block < 4400; ++block)
        {
            automate (block);
            advance (h, block);
            h.loadInput (input (block));
            run.process (h, 512);

            for (const auto m : h.midi)
                generated += (m.getMessage().isNoteOn() && (m.getMessage().getChannel() == 1) != s.mpe) ? 1 : 0;
            for (const auto m : h.midi)
                clocksSent += m.getMessage().isMidiClock() ? 1 : 0;
            slotsPlayed.insert (h.processor.getPlayingSlot());
        }

        const auto counts = CountedRun::take();
        EXPECT_EQ (h.processor.getMpe(), s.mpe);
        EXPECT_EQ (slotsPlayed.size(), s.switchingSlots ? (size_t) Kestrova::numSlots : 1u);
        // A clock every 1000 samples of the counted blocks, the followed one's or the host's.
        EXPECT_EQ (clocksSent, s.midiClock ? 2048 : 0);
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.frees, 0);
        EXPECT_EQ (counts.locks, 0);

        // The counted blocks really did their work.
        const bool generates = s.hostPlays || s.midiClock || s.overrideMode == NonPlayingMode::PATTERN
                               || (s.globalMode == NonPlayingMode::PATTERN && s.overrideMode == NonPlayingMode::NONE);
        const bool passesKeys = ! s.hostPlays && (s.overrideMode == NonPlayingMode::PASSTHROUGH || (s.overrideMode == NonPlayingMode::NONE && s.globalMode == NonPlayingMode::PASSTHROUGH));
        if (generates)
            EXPECT_GT (generated, 200); // about 85 beats of sixteen notes every four beats
        else if (passesKeys)
            EXPECT_EQ (generated, 2000 * chordSize); // the chord pressed every second block
        else
            EXPECT_EQ (generated, 0);
    }
}

// The ordered output in steady use: a block's messages, out of order, added and written to a
// buffer sized up front, take nothing from the heap.
TEST (Realtime, OrderedMidiOutNeitherAllocatesNorLocks)
{
    OrderedMidiOut out (512, 4096);
    juce::MidiBuffer target;
    target.ensureSize (8192);

    CountedRun run;
    CountedRun::take();
    int written = 0;
    for (int block = 0; block < 100; ++block)
    {
        countingOn.store (true);
        target.clear();
        for (int i = 0; i < 213; ++i)
        {
            const juce::uint8 message[] = { 0x90, (juce::uint8) (i & 0x7f), 100 };
            out.add (message, 3, (i * 4096) / 213 - (i % 5 == 0 ? 100 : 0));
        }
        out.writeTo (target);
        countingOn.store (false);
        written += target.getNumEvents();
    }

    const auto counts = CountedRun::take();
    EXPECT_EQ (written, 100 * 213);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
}

#if KESTROVA_COUNT_LIBC
// The counters themselves: a block that rebuilds the pattern allocates, and it is seen.
TEST (Realtime, CountersSeeAllocationsAndLocks)
{
    // The counters must be able to fail: the same counted scope sees a plain allocation and a lock.
    CountedRun run;
    CountedRun::take();
    std::unique_ptr<std::vector<int>> allocated;
    std::mutex m;
    countingOn.store (true);
    allocated = std::make_unique<std::vector<int>> (1000);
    m.lock();
    m.unlock();
    countingOn.store (false);

    const auto counts = CountedRun::take();
    EXPECT_EQ (allocated->size(), 1000u);
    EXPECT_GT (counts.allocations, 0);
    EXPECT_GT (counts.locks, 0);
}

TEST (Realtime, ARebuildBlockOnlySwapsInTheCompiledPattern)
{
    ProcessorHarness h;
    setUpPlaying (h, { "host plays", true, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE });
    h.runBlock (512);

    h.processor.requestRebuild(); // compiles here, on the requesting thread
    h.loadInput ({});

    CountedRun run;
    CountedRun::take();
    run.process (h, 512);

    const auto counts = CountedRun::take();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
}
#endif

//==============================================================================
// Another thread holds a lock until the main thread says it is done, or gives up after a long
// time so that a block that waits for the lock fails the test instead of hanging it.
class LockHolder
{
public:
    template <typename HoldFn>
    explicit LockHolder (HoldFn&& hold)
        : thread ([this, hold] { hold (*this); })
    {
        std::unique_lock<std::mutex> l (m);
        cv.wait_for (l, std::chrono::seconds (120), [this] { return holding; });
    }

    ~LockHolder()
    {
        release();
        thread.join();
    }

    // Called by the holding thread while it holds the lock.
    void holdUntilReleased()
    {
        std::unique_lock<std::mutex> l (m);
        holding = true;
        cv.notify_all();
        if (! cv.wait_for (l, std::chrono::seconds (120), [this] { return released; }))
            gaveUp = true;
    }

    void release()
    {
        const std::lock_guard<std::mutex> l (m);
        released = true;
        cv.notify_all();
    }

    bool stillHolding()
    {
        const std::lock_guard<std::mutex> l (m);
        return holding && ! released && ! gaveUp;
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool holding = false, released = false, gaveUp = false;
    std::thread thread;
};

TEST (Realtime, BlocksCompleteWhileTheMessageThreadHoldsThePatternLock)
{
    ProcessorHarness h;
    setUpPlaying (h, { "host plays", true, NonPlayingMode::SILENCE, NonPlayingMode::SILENCE });
    h.runBlock (512);
    h.processor.requestRebuild();

    {
        LockHolder holder ([&h] (LockHolder& self)
                           {
                               const std::lock_guard<std::recursive_mutex> lock (h.processor.getPattern().getMutex());
                               self.holdUntilReleased();
                           });

        // Steady blocks, and one that takes over a pattern compiled just before the lock was taken.
        for (juce::int64 block = 1; block < 50; ++block)
        {
            advance (h, block);
            const auto out = h.runBlock (512);

            // The rebuild requested before the lock was taken is taken over in the first block,
            // which stops the sounding notes before anything else.
            if (block == 1)
            {
                ASSERT_FALSE (out.empty());
                EXPECT_TRUE (out.front().isNoteOff());
            }
        }

        EXPECT_TRUE (holder.stillHolding());
    }
}

TEST (Realtime, BlocksCompleteWhileAnotherThreadHoldsTheSettingsLock)
{
    // GlobalSettings writes its one log message while it holds its lock; a logger that waits
    // keeps the lock held for as long as the test needs.
    struct WaitingLogger : juce::Logger
    {
        void logMessage (const juce::String&) override
        {
            if (auto* h = holder.load(); h != nullptr && std::this_thread::get_id() == holdingThread)
                h->holdUntilReleased();
        }

        std::atomic<LockHolder*> holder { nullptr };
        std::thread::id holdingThread;
    } logger;

    ProcessorHarness h;
    // No override: every block and every input-channel note asks for the global mode.
    setUpPlaying (h, { "host stopped, global PASSTHROUGH", false, NonPlayingMode::NONE, NonPlayingMode::PASSTHROUGH });
    h.runBlock (512);

    juce::Logger::setCurrentLogger (&logger);
    {
        LockHolder holder ([&] (LockHolder& self)
                           {
                               logger.holdingThread = std::this_thread::get_id();
                               logger.holder = &self;
                               h.processor.getGlobalSettings().loadFromValueTree ({}); // logs under the lock
                           });

        long passed = 0;
        for (int block = 0; block < 50; ++block)
            passed += (long) h.runBlock (512, inputForBlock (block)).size();

        EXPECT_TRUE (holder.stillHolding());
        EXPECT_GT (passed, 0);
    }
    juce::Logger::setCurrentLogger (nullptr);
}
