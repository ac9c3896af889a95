#include "Groove.h"

Groove::Groove (int swingPercent, int stepsPerBeat, int gatePercent, int timebase, juce::int64 length) noexcept
    : swing (juce::jlimit (straight, 75, swingPercent))
    , gate (juce::jlimit (10, 200, gatePercent))
    , loopLength (length)
{
    if (timebase > 0 && stepsPerBeat > 0 && length > 0)
    {
        step = Fine::ofTicks (timebase) / stepsPerBeat;
        const auto pair = 2 * step;
        swungUntil = Fine::ofTicks (length) / pair * pair;
    }

    if (step <= 0)
        swing = straight;

    narrow = swungUntil < (FineTime (1) << 55);
    delay = (swing - straight) * step / 50;
}

FineTime Groove::place (FineTime time, FineTime passLength) const noexcept
{
    if (swing == straight || time < 0 || time >= swungUntil)
        return time;

    // The same arithmetic on the same non-negative values below 2^55, so the same results.
    if (narrow)
    {
        const auto t = static_cast<juce::int64> (time);
        const auto s = static_cast<juce::int64> (step);
        const auto pair = 2 * s;
        if (passLength < swungUntil && t >= static_cast<juce::int64> (passLength) / pair * pair)
            return time;

        const auto pairStart = t / pair * pair;
        const auto r = t - pairStart;
        if (r <= s)
            return pairStart + swing * r / 50;

        return pairStart + swing * s / 50 + (100 - swing) * (r - s) / 50;
    }

    const auto pair = 2 * step;
    if (passLength < swungUntil && time >= passLength / pair * pair)
        return time;

    const auto pairStart = time / pair * pair;
    const auto r = time - pairStart;

    // Times are whole multiples of fifty fine ticks, so these divisions are exact.
    if (r <= step)
        return pairStart + swing * r / 50;

    return pairStart + swing * step / 50 + (100 - swing) * (r - step) / 50;
}

FineTime Groove::gatedEnd (const EventNoteData& entry) const noexcept
{
    const auto start = Fine::ofTicks (entry.start);
    const auto drawnEnd = start + Fine::ofTicks (entry.length);

    if (gate == asDrawn)
        return drawnEnd;

    auto end = start + juce::jmax<FineTime> (Fine::perTick, static_cast<FineTime> (entry.length) * gate * (Fine::perTick / 100));

    // Held longer, a note runs up to the next note of its row and no further than the loop end.
    if (gate > asDrawn)
        end = juce::jmin (end, juce::jmax (drawnEnd, Fine::ofTicks (juce::jmin (entry.legatoEnd, loopLength))));

    return end;
}
