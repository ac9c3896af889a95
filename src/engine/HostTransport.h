#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The host's transport as the playback uses it, read from the play head once per block.
// Some hosts report where the transport is in samples but not in beats: Ardour's LV2 time:Position
// has no time:beat, and JUCE's LV2 client takes the ppq position from that key alone. The beat
// position is then derived from the sample time and the tempo, and carried from block to block, so
// that a tempo change moves it on at the new rate instead of making it jump.
// Audio thread only: no allocation, no lock.
class HostTransport
{
public:
    struct Position
    {
        double bpm = 120.0;
        bool hasBpm = false; // the host said the tempo; else bpm is a stand-in
        int timeSigNumerator = 4;
        int timeSigDenominator = 4;
        bool isPlaying = false;
        double ppqPosition = 0.0;

        // Where the bar that holds the block's start began, when the host says; else bars are
        // counted from the song's start.
        bool hasBarStart = false;
        double ppqOfLastBarStart = 0.0;

        // The host counts samples and this block starts where the last one ended: it rolls on,
        // whatever rounding its beat position has (Ardour's VST3 positions are rounded to 1/1920 beat).
        bool samplesContinue = false;

        // A MIDI clock drives the transport: at a clock its position is set anew, on the clock's
        // own sample, yet it goes on from the last block, also where the clock came early; and
        // while the clock waits for its next one, the transport plays but stands still.
        bool goesOn = false;
        bool standsStill = false;
    };

    HostTransport() = default;

    // An LV2 host may send its transport only when it changes (Ardour 7 does while stopped), and
    // JUCE's LV2 client reports no position at all in the blocks between. With this set, such a
    // block continues the last reported transport, moving on if it was playing; without it, a play
    // head that reports nothing means stopped.
    explicit HostTransport (bool continuesWithoutPosition) noexcept
        : continueWithoutPosition (continuesWithoutPosition)
    {
    }

    // numSamples: this block's length.
    Position read (juce::AudioPlayHead* playHead, int numSamples, double sampleRate) noexcept;

private:
    Position continueFromLastBlock (int numSamples, double sampleRate) noexcept;
    Position forget() noexcept;
    void anchorAt (juce::int64 sample, double ppq, double bpm, double sampleRate) noexcept;
    double ppqAt (juce::int64 sample) const noexcept;
    void moveOn (juce::int64 blockStart, int numSamples, bool playing) noexcept;

    bool continueWithoutPosition = false;

    // The beat position at any sample of the current stretch of steady tempo is the anchor's ppq
    // plus the samples since the anchor at its tempo: computed from the anchor, never summed up
    // block by block, so that a steady tempo gives exact positions whatever the block sizes.
    bool hasAnchor = false;
    juce::int64 anchorSample = 0;
    double anchorPpq = 0.0;
    double anchorBpm = 120.0;
    double anchorSampleRate = 0.0;

    // Where the transport is in the next block if it runs on without a jump.
    juce::int64 nextSample = 0;

    // The last block's transport, reported or continued.
    bool hasLast = false;
    Position last;
};
