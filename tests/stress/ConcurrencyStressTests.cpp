// Drives one processor from several threads at once, the way hosts do: the audio thread plays
// while the message thread edits and replaces the pattern, another thread saves and restores the
// state and another one flips parameters and settings. Run it under ThreadSanitizer to find
// data races; on its own it checks that nothing crashes and no note is left sounding.
#include "engine/Kestrova.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

// A transport the audio thread moves on block by block and stops now and then.
class Transport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing.load());
        info.setBpm (140.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq.load());
        return info;
    }

    std::atomic<bool> playing { true };
    std::atomic<double> ppq { 0.0 };
};

// Which output notes sound, from the note-ons and note-offs seen in the output stream.
class SoundingNotes
{
public:
    void track (const juce::MidiBuffer& midi)
    {
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            if (message.isNoteOn())
                bits.set (indexOf (message));
            else if (message.isNoteOff())
                bits.reset (indexOf (message));
        }
    }

    size_t count() const noexcept { return bits.count(); }

private:
    static size_t indexOf (const juce::MidiMessage& m)
    {
        return static_cast<size_t> ((m.getChannel() - 1) * 128 + m.getNoteNumber());
    }

    std::bitset<16 * 128> bits;
};

Pattern randomPattern (juce::Random& random)
{
    Pattern p (Pattern::defaultTimebase);
    p.loopStart = random.nextInt (96);
    p.loopEnd = p.loopStart + 24 + random.nextInt (384);

    const auto count = random.nextInt (24);
    for (int i = 0; i < count; ++i)
    {
        PatternNote note;
        note.start = p.loopStart + random.nextInt (static_cast<int> (p.getLoopLength()));
        note.end = note.start + 1 + random.nextInt (48);
        note.data.noteNumber = random.nextInt ({ -6, 12 });
        note.data.velocity = random.nextDouble();
        p.notes.push_back (note);
    }

    return p;
}

class ConcurrencyStress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<Kestrova>();
        processor->setPlayHead (&transport);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    void TearDown() override
    {
        processor->releaseResources();
        processor.reset();
    }

    // One block with the held keys pressed again when asked (a channel change clears them).
    void playBlock (bool pressKeys)
    {
        juce::MidiBuffer midi;
        if (pressKeys)
            for (const auto note : keys)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 96), 0);

        audio.clear();
        processor->processBlock (audio, midi);
        sounding.track (midi);
        transport.ppq.store (transport.ppq.load() + blockSize / sampleRate * 140.0 / 60.0);
    }

    static constexpr int keys[] = { 48, 52, 55, 59 };

    Transport transport;
    std::unique_ptr<Kestrova> processor;
    juce::AudioBuffer<float> audio { 1, blockSize };
    SoundingNotes sounding;
};

TEST_F (ConcurrencyStress, EditsRestoresAndParameterChangesWhileBlocksPlay)
{
    const auto presetFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("stress.kvpreset");
    {
        juce::Random random (7);
        ASSERT_TRUE (randomPattern (random).saveToFile (presetFile));
    }

    juce::MemoryBlock initialState;
    processor->getStateInformation (initialState);

    std::atomic<int> workersRunning { 3 };
    std::atomic<int> blocksPlayed { 0 };

    // Audio thread: plays until every other thread is done, at least a few hundred blocks.
    std::thread audioThread ([&]
    {
        constexpr int minimumBlocks = 400;
        constexpr int maximumBlocks = 200000;

        for (int block = 0; block < maximumBlocks; ++block)
        {
            if (block >= minimumBlocks && workersRunning.load() == 0)
                break;

            // Every so often the host stops for a while, so the non-playing modes run too.
            transport.playing.store ((block / 64) % 4 != 3);
            playBlock (block % 16 == 0);
            blocksPlayed.fetch_add (1);
        }
    });

    // State thread: saves and restores, and hands in blocks that must be refused.
    std::thread stateThread ([&]
    {
        const char garbage[] = "<?xml version=\"1.0\"?><kestrovaPlugin loopReset=\"1\"><pattern";
        for (int i = 0; i < 1000; ++i)
        {
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

            if (i % 3 == 0)
                processor->setStateInformation (initialState.getData(), static_cast<int> (initialState.getSize()));
            if (i % 5 == 0)
                processor->setStateInformation (garbage, static_cast<int> (sizeof (garbage)));
        }
        workersRunning.fetch_sub (1);
    });

    // Parameter thread: what the host's automation and the behaviour tab change.
    std::thread parameterThread ([&]
    {
        constexpr NonPlayingMode modes[] = { NonPlayingMode::NONE, NonPlayingMode::SILENCE,
                                             NonPlayingMode::PASSTHROUGH, NonPlayingMode::PATTERN };
        for (int i = 0; i < 6000; ++i)
        {
            processor->setOctaves (i % 2 == 0);
            processor->setUsingInputVelocity (i % 3 != 0);
            processor->setNonPlayingModeOverride (modes[i % 4]);
            processor->setLoopReset ((i % 7) * 0.5);

            if (i % 50 == 0)
                processor->setOutputMidiChannel (1 + (i / 50) % 3);
            if (i % 70 == 0)
                processor->setInputMidiChannel ((i / 70) % 2);

            std::this_thread::yield();
        }
        workersRunning.fetch_sub (1);
    });

    // Message thread (this one): edits in place, replaces the pattern, loads the preset, and
    // writes the global settings.
    juce::Random random (11);
    for (int i = 0; i < 5000; ++i)
    {
        auto& pattern = processor->getPattern();
        {
            const std::lock_guard<std::recursive_mutex> lock (pattern.getMutex());
            auto& notes = pattern.getNotes();

            if (notes.size() < 32 || random.nextBool())
            {
                PatternNote note;
                note.start = pattern.loopStart + random.nextInt (96);
                note.end = note.start + 1 + random.nextInt (24);
                note.data.noteNumber = random.nextInt (8);
                notes.push_back (note);
            }
            else
            {
                notes.erase (notes.begin() + random.nextInt (static_cast<int> (notes.size())));
            }

            if (i % 10 == 0)
            {
                pattern.loopStart = random.nextInt (48);
                pattern.loopEnd = pattern.loopStart + 48 + random.nextInt (192);
            }
        }
        processor->requestRebuild();

        if (i % 25 == 0)
            processor->setPattern (randomPattern (random));
        if (i % 40 == 0)
        {
            EXPECT_TRUE (processor->loadPatternFromFile (presetFile));
        }
        if (i % 30 == 0)
        {
            auto& settings = processor->getGlobalSettings();
            settings.setNonPlayingMode (i % 60 == 0 ? NonPlayingMode::PATTERN : NonPlayingMode::PASSTHROUGH);
            settings.setGuiScaleFactor (1.0f + static_cast<float> (i % 4) * 0.25f);
            settings.save();
        }

        if (i % 8 == 0)
            std::this_thread::yield();
    }
    workersRunning.fetch_sub (1);

    stateThread.join();
    parameterThread.join();
    audioThread.join();

    EXPECT_GE (blocksPlayed.load(), 400);

    // Let go of everything: the host stops, the keys come up, and the output must be silent.
    processor->setNonPlayingModeOverride (NonPlayingMode::SILENCE);
    transport.playing.store (false);
    playBlock (false);
    {
        juce::MidiBuffer midi;
        for (int channel = 1; channel <= 16; ++channel)
            for (const auto note : keys)
                midi.addEvent (juce::MidiMessage::noteOff (channel, note), 0);
        processor->processBlock (audio, midi);
        sounding.track (midi);
    }
    playBlock (false);

    EXPECT_EQ (sounding.count(), 0u) << "notes left sounding after the transport stopped";
}
} // namespace
