/*
 * Checks how a pattern set on the processor reaches processBlock, and how the loop reset and
 * parameter setters treat their input. The fixture requests a rebuild in SetUp, so its tests begin
 * with a pattern that no block has taken over yet; running a block takes it over and returns the
 * note-ons that came out. One test has a second thread hold the pattern mutex during the blocks
 * and then asks whether that hold lasted. The other tests create their own processors and play no
 * audio.
 */
#include "TestPlayHead.h"
#include "engine/Kestrova.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <thread>

namespace
{
// Holds a mutex on its own thread until released. It gives up after a long bound, so that code
// which wrongly waits for the mutex fails the test instead of hanging it.
class LockHolder
{
public:
    // Returns only once the new thread owns the mutex, so the caller can rely on it being held
    // from the next statement on.
    explicit LockHolder (std::recursive_mutex& mutexToHold)
        : thread ([this, &mutexToHold]
                  {
                      const std::lock_guard<std::recursive_mutex> hold (mutexToHold);
                      std::unique_lock<std::mutex> l (stateMutex);
                      locked = true;
                      cv.notify_all();
                      // Waiting gives up stateMutex but keeps the outer mutex. The result is the
                      // predicate's final value, so gaveUp becomes true only if the bound passes
                      // with released still false.
                      gaveUp = ! cv.wait_for (l, std::chrono::seconds (120), [this] { return released; });
                  })
    {
        std::unique_lock<std::mutex> l (stateMutex);
        cv.wait (l, [this] { return locked; });
    }

    // Also covers a test that leaves early through a failed ASSERT: destroying a std::thread that
    // is still joinable would terminate the program.
    ~LockHolder() { release(); }

    // Returns whether the lock was held the whole time until now.
    bool release()
    {
        // A second call, such as the destructor's after an explicit release, skips the join and
        // returns the same answer.
        if (thread.joinable())
        {
            {
                // This lock must end before the join, because the waiting thread needs stateMutex
                // again to wake up and finish.
                const std::lock_guard<std::mutex> l (stateMutex);
                released = true;
            }
            cv.notify_all();
            thread.join();
        }

        return ! gaveUp;
    }

private:
    std::mutex stateMutex;
    std::condition_variable cv;
    bool locked = false, released = false, gaveUp = false;
    // Declared last so that the mutex, condition variable and flags exist before the thread starts
    // using them.
    std::thread thread;
};

struct NoteOn
{
    int channel;
    int note;
    int samplePosition;
};

std::vector<NoteOn> noteOnsIn (const juce::MidiBuffer& midi)
{
    std::vector<NoteOn> found;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        // JUCE's isNoteOn() is false for a note-on with velocity 0, which counts as a note-off.
        if (message.isNoteOn())
            found.push_back ({ message.getChannel(), message.getNoteNumber(), metadata.samplePosition });
    }
    return found;
}

class RebuildHandOver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setRateAndBufferSizeDetails (48000.0, blockSize);
        processor.setPlayHead (&playHead);

        Pattern pattern (96);
        PatternNote note;
        note.start = 0;
        note.end = 24;
        pattern.notes.push_back (note);
        processor.setPattern (pattern); // requests a rebuild
    }

    void TearDown() override { processor.setPlayHead (nullptr); }

    // One block; the first one also presses the key C4.
    std::vector<NoteOn> runBlock (bool pressKey)
    {
        juce::AudioBuffer<float> buffer (1, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        if (pressKey)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        // The buffer is both input and output: what is read back afterwards is what the processor
        // left in it, not simply the pressed key.
        processor.processBlock (buffer, midi);
        return noteOnsIn (midi);
    }

    static constexpr int blockSize = 512;
    TestPlayHead playHead;
    Kestrova processor;
};
} // namespace

TEST_F (RebuildHandOver, RequestedRebuildPlaysInTheNextBlock)
{
    const auto played = runBlock (true);
    ASSERT_EQ (played.size(), 1u);
    EXPECT_EQ (played[0].channel, 1);
    EXPECT_EQ (played[0].note, 60);
    EXPECT_EQ (played[0].samplePosition, 0);
}

TEST_F (RebuildHandOver, BlocksNeverWaitForThePatternMutex)
{
    // The mutex is recursive, so locking it on the test's own thread would not block processBlock
    // there; the hold has to come from another thread.
    LockHolder holder (processor.getPattern().getMutex());

    // The pattern was compiled when the rebuild was requested, so the block takes it over and
    // plays while the editor side holds the mutex.
    const auto played = runBlock (true);
    ASSERT_EQ (played.size(), 1u);
    EXPECT_EQ (played[0].note, 60);
    playHead.advance (blockSize, 48000.0);
    EXPECT_TRUE (runBlock (false).empty());

    EXPECT_TRUE (holder.release()) << "a block waited for the pattern mutex";
}

TEST_F (RebuildHandOver, TheLatestRequestWinsWhenNoBlockRanInBetween)
{
    Pattern later (96);
    PatternNote note;
    note.start = 0;
    note.end = 24;
    note.data.noteNumber = 1; // the octave of the only held key
    later.notes.push_back (note);
    processor.setPattern (later);

    const auto played = runBlock (true);
    ASSERT_EQ (played.size(), 1u);
    // SetUp's pattern would give 60. Note number 1 with one held key wraps to the next octave, 60
    // + 12 = 72, so only the later pattern can produce this.
    EXPECT_EQ (played[0].note, 72);
}

//==============================================================================
TEST (ProcessorFrame, LoopResetIsNeverNegative)
{
    Kestrova processor;

    // NaN fails every ordered comparison, so a plain "less than zero" test would not catch it; it
    // is expected to be stored as 0.
    const std::vector<std::pair<double, double>> cases { { -2.0, 0.0 }, { 1.5, 1.5 }, { 0.0, 0.0 }, { -0.001, 0.0 }, { 64.0, 64.0 },
                                                         { std::numeric_limits<double>::quiet_NaN(), 0.0 } };
    for (const auto& [beats, stored] : cases)
    {
        processor.setLoopReset (beats);
        EXPECT_EQ (processor.getLoopReset(), stored) << "setLoopReset (" << beats << ")";
    }
}

namespace
{
class ParameterChangeCounter : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        changes.push_back ({ index, newValue });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> changes;
};
} // namespace

TEST (ProcessorFrame, ParameterSettersNotifyTheHostOnlyOnChange)
{
    struct Setter
    {
        const char* name;
        int parameterIndex;
        std::function<void (Kestrova&, bool)> set;
        std::function<bool (Kestrova&)> get;
    };

    const std::vector<Setter> setters {
        { "octaves", 0, [] (Kestrova& p, bool on) { p.setOctaves (on); }, [] (Kestrova& p) { return p.getOctaves(); } },
        { "usingInputVelocity", 1, [] (Kestrova& p, bool on) { p.setUsingInputVelocity (on); }, [] (Kestrova& p) { return p.getUsingInputVelocity(); } },
    };

    for (const auto& setter : setters)
    {
        SCOPED_TRACE (setter.name);
        Kestrova processor;
        ParameterChangeCounter counter;
        processor.addListener (&counter);

        // Ties the index to the parameter's name, so reordering the parameters fails here.
        ASSERT_EQ (processor.getParameters()[setter.parameterIndex]->getName (64), setter.parameterIndex == 0 ? "Octaves" : "Input velocity");
        EXPECT_TRUE (setter.get (processor));

        setter.set (processor, true); // already on
        EXPECT_TRUE (counter.changes.empty());

        setter.set (processor, false);
        ASSERT_EQ (counter.changes.size(), 1u);
        EXPECT_EQ (counter.changes[0].first, setter.parameterIndex);
        EXPECT_EQ (counter.changes[0].second, 0.0f);
        EXPECT_FALSE (setter.get (processor));

        // Repeating the stored value must leave the count at 1.
        setter.set (processor, false);
        EXPECT_EQ (counter.changes.size(), 1u);

        setter.set (processor, true);
        ASSERT_EQ (counter.changes.size(), 2u);
        EXPECT_EQ (counter.changes[1].second, 1.0f);
        EXPECT_TRUE (setter.get (processor));

        // The counter is destroyed before the processor, which keeps only a pointer to it.
        processor.removeListener (&counter);
    }
}
