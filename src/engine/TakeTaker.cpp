/*
 * Stamps played keys with the running sample count and the pattern's loop position, and pushes
 * them to the recorder. A take opens and closes where its conditions change; a push that fails
 * marks it full, which lasts until the next take starts. Keys may be passed in only while a take
 * runs, as the recorder is used there unchecked.
 */
#include "TakeTaker.h"

void TakeTaker::update (int offset, bool recording, bool clockRunning, bool hostIsPlaying)
{
    const bool shouldTake = recording && clockRunning && takeRecorder != nullptr;
    if (shouldTake == taking)
        return;

    if (shouldTake)
    {
        // The figure rests while the player plays: what it sounds ends as struck.
        sounding.retire (switcher.getPlayingSlot(), offset, hostIsPlaying);
        takeRecorder->setFull (false);
    }
    else
    {
        // Notes still held are measured up to this sample.
        TakeRecorder::Event end;
        end.kind = TakeRecorder::Event::end;
        end.sample = anchor.getBlockFirstSample() + offset;
        takeRecorder->push (end);
    }

    taking = shouldTake;
}

void TakeTaker::takeNote (bool on, int note, float velocity, int offset, bool hostIsPlaying)
{
    // A full take takes no more notes; what it holds stays.
    if (takeRecorder->isFull())
        return;

    TakeRecorder::Event event;
    event.kind = on ? TakeRecorder::Event::noteOn : TakeRecorder::Event::noteOff;
    event.note = static_cast<std::uint8_t> (note & 0x7f);
    event.velocity = velocity;
    event.sample = anchor.getBlockFirstSample() + offset;

    // Where the pattern stands in its loop at the key, as playback reads it.
    const auto slot = switcher.getPlayingSlot();
    const auto& current = slots[slot];
    const auto& grid = anchor.gridFor (slot, hostIsPlaying);
    // Without a valid grid both values stay 0, and the note becomes one tick long at the loop
    // start.
    if (grid.isValid() && current.loopLength > 0)
    {
        const auto slotClock = clock.clockFor (slot, hostIsPlaying);
        const auto time = grid.timeAt (anchor.blockStart (hostIsPlaying) + offset);
        const auto pass = PatternClock::passAt (time, Fine::ofTicks (current.loopLength), slotClock);
        event.position = Fine::ticksBelow (PatternClock::patternOffsetOf (pass, time, slotClock));

        const auto bpm = anchor.bpmOf (hostIsPlaying);
        const auto rate = anchor.sampleRateOf (hostIsPlaying);
        // Timebase 96 at 120 bpm, 48000 Hz and rate 1/1 gives 0.004, so 24000 samples held make 96
        // ticks.
        if (bpm > 0.0 && rate > 0.0)
            event.ticksPerSample = current.timebase * bpm / (60.0 * rate) * static_cast<double> (clock.getRateNumerator())
                / static_cast<double> (clock.getRateDenominator());
    }

    // Later note-offs are dropped too, so held notes last until the take's end.
    if (!takeRecorder->push (event))
        takeRecorder->setFull (true);
}
