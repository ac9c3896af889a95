#include "MidiClockSender.h"

#include "MidiClockBytes.h"
#include "Ticks.h"

void MidiClockSender::play (const SampleGrid& grid, const Stretch& stretch) noexcept
{
    if (!grid.isValid())
        return;

    // Another transport or a jump: the clock stops where it was and starts again where it went.
    if (running && (stretch.host != onHost || stretch.run != run))
        stop (stretch.from);

    if (!stretch.moves)
        return;

    const auto first = stretch.blockStart + stretch.from;

    if (!running)
    {
        running = true;
        onHost = stretch.host;
        run = stretch.run;

        // The first clock the stretch plays, as an event there would; a song position counts in
        // sixteenths, so from a later one the clock waits for the next sixteenth.
        const auto firstClock = Ticks::add (Fine::ticksBelow (grid.timeAt (first - 1)), 1);
        if (firstClock <= 0)
        {
            sendSingle (MidiClockBytes::start, stretch.from);
            nextClock = 0;
        }
        else
        {
            const auto step = (firstClock + MidiClockBytes::clocksPerSongPositionStep - 1) / MidiClockBytes::clocksPerSongPositionStep;
            const auto position = (int)juce::jmin ((juce::int64)MidiClockBytes::maxSongPosition, step);
            output.addShort (MidiClockBytes::songPosition, (juce::uint8) (position & 0x7f), (juce::uint8) ((position >> 7) & 0x7f), stretch.from);
            sendSingle (MidiClockBytes::continuePlaying, stretch.from);
            nextClock = step * MidiClockBytes::clocksPerSongPositionStep;
        }
    }

    // A clock that a new tempo's anchor left behind the stretch goes on its first sample. At a
    // tempo of more than a clock a sample, the clocks beyond one a sample are left out.
    for (int count = 0; count <= stretch.to - stretch.from; ++count)
    {
        const auto sample = grid.firstSampleAtOrAfter (Fine::ofTicks (nextClock)) - stretch.blockStart;
        if (sample >= stretch.to)
            return;

        sendSingle (MidiClockBytes::clock, (int)juce::jmax ((juce::int64)stretch.from, sample));
        nextClock = Ticks::add (nextClock, 1);
    }

    nextClock = Ticks::add (Fine::ticksBelow (grid.timeAt (stretch.blockStart + stretch.to - 1)), 1);
}

void MidiClockSender::stop (int offset) noexcept
{
    if (!running)
        return;

    sendSingle (MidiClockBytes::stop, offset);
    running = false;
}
