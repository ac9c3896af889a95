#include "SampleGrid.h"

#include <cmath>

namespace
{
int bitLength (FineTime value) noexcept
{
    const auto magnitude = static_cast<unsigned __int128> (value < 0 ? -value : value);
    const auto high = static_cast<juce::uint64> (magnitude >> 64);
    const auto low = static_cast<juce::uint64> (magnitude);
    if (high != 0)
        return 128 - __builtin_clzll (high);
    return low != 0 ? 64 - __builtin_clzll (low) : 0;
}

// Products and sums that stay clear of the 128-bit limit; false where they might not. (The
// compilers' own overflow checks for 128-bit products need a runtime library that GCC lacks.)
constexpr FineTime below62 = static_cast<FineTime> (1) << 62;

// Strides up to this many samples keep the exact form's sums below 2^84.
constexpr juce::int64 maxStride = juce::int64 (1) << 20;

bool multiply (FineTime a, FineTime b, FineTime& result) noexcept
{
    // Two factors below 2^62 have at most 124 bits between them: no need to count.
    if (a > -below62 && a < below62 && b > -below62 && b < below62)
    {
        result = a * b;
        return true;
    }

    if (bitLength (a) + bitLength (b) > 125)
        return false;
    result = a * b;
    return true;
}

bool add (FineTime a, FineTime b, FineTime& result) noexcept
{
    if (a > -below62 && a < below62 && b > -below62 && b < below62)
    {
        result = a + b;
        return true;
    }

    if (bitLength (a) > 125 || bitLength (b) > 125)
        return false;
    result = a + b;
    return true;
}

FineTime greatestCommonDivisor (FineTime a, FineTime b) noexcept
{
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b != 0)
    {
        const auto r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// A positive double as a fraction whose denominator is a power of two, up to 2^32: exact for
// every rate and tempo a host offers; others (a tempo of 120.1) come within 2^-33.
bool asFraction (double value, FineTime& numerator, FineTime& denominator) noexcept
{
    for (int shift = 0; shift <= 32; ++shift)
    {
        const auto scaled = std::ldexp (value, shift);
        if (scaled > 0x1p62)
            return false;

        if (scaled == std::floor (scaled) || shift == 32)
        {
            numerator = static_cast<FineTime> (std::llround (scaled));
            denominator = static_cast<FineTime> (1) << shift;
            return numerator > 0;
        }
    }
    return false;
}

juce::int64 clampSample (FineTime sample) noexcept
{
    return static_cast<juce::int64> (juce::jlimit<FineTime> (-SampleGrid::sampleLimit, SampleGrid::sampleLimit, sample));
}

juce::int64 clampSample (long double sample) noexcept
{
    if (! (sample > -(long double) SampleGrid::sampleLimit))
        return -SampleGrid::sampleLimit;
    if (! (sample < (long double) SampleGrid::sampleLimit))
        return SampleGrid::sampleLimit;
    return static_cast<juce::int64> (sample);
}
} // namespace

bool SampleGrid::set (double sampleRate, double bpm, int timebase, double anchorBeats) noexcept
{
    valid = false;
    exact = false;
    small = false;
    recentTimes = {};
    strideSamples = 0;

    if (! (sampleRate > 0.0 && std::isfinite (sampleRate) && bpm > 0.0 && std::isfinite (bpm) && timebase > 0
           && std::isfinite (anchorBeats)))
        return false;

    // Further than any transport goes; nothing there is placed.
    const auto anchorTicks = static_cast<long double> (anchorBeats) * timebase;
    if (std::fabs (anchorTicks) >= 4.0e18L)
        return false;

    const auto samplesPerTick = 60.0L * sampleRate / (static_cast<long double> (timebase) * bpm);
    if (! (samplesPerTick > 0.0L && std::isfinite (samplesPerTick)))
        return false;

    samplesPerFine = samplesPerTick / Fine::perTick;
    anchorTime = anchorTicks * Fine::perTick;
    valid = true;

    // Samples per fine tick = 60 * rate / (timebase * bpm * perTick), as a reduced fraction.
    FineTime rateNumerator = 0, rateDenominator = 1, bpmNumerator = 0, bpmDenominator = 1;
    if (! asFraction (sampleRate, rateNumerator, rateDenominator) || ! asFraction (bpm, bpmNumerator, bpmDenominator))
        return true;

    FineTime n = 0, d = 0;
    if (! multiply (60 * rateNumerator, bpmDenominator, n)
        || ! multiply (static_cast<FineTime> (timebase) * Fine::perTick, bpmNumerator, d)
        || ! multiply (d, rateDenominator, d))
        return true;

    const auto divisor = greatestCommonDivisor (n, d);
    n /= divisor;
    d /= divisor;

    // The anchor in the same units, anchorBeats * timebase * perTick * n, rounded to the nearest
    // unit: a host's position is the double nearest to a sample it counted, and this puts it
    // back on that sample.
    FineTime scale = 0;
    if (! multiply (static_cast<FineTime> (timebase) * Fine::perTick, n, scale))
        return true;

    int exponent = 0;
    const auto mantissa = std::frexp (anchorBeats, &exponent);
    const auto wholeMantissa = static_cast<FineTime> (static_cast<juce::int64> (std::ldexp (mantissa, 53)));
    exponent -= 53;

    FineTime product = 0;
    if (! multiply (wholeMantissa, scale, product))
        return true;

    if (exponent >= 0)
    {
        if (bitLength (product) + exponent > 125)
            return true;
        product *= static_cast<FineTime> (1) << exponent;
    }
    else if (-exponent >= 126)
    {
        product = 0;
    }
    else
    {
        const auto unit = static_cast<FineTime> (1) << -exponent;
        product = Fine::floorDiv (product + unit / 2, unit);
    }

    numerator = n;
    denominator = d;
    anchor = product;
    exact = true;
    small = n < below62 && d < below62 && anchor > -below62 && anchor < below62;
    stepTime = d / n;
    stepRemainder = d % n;
    return true;
}

juce::int64 SampleGrid::firstSampleAtOrAfter (FineTime time) const noexcept
{
    // Factors below 2^62 leave the difference well inside 128 bits: what the checked path gives.
    if (small && time > -below62 && time < below62)
        return clampSample (Fine::ceilDiv (time * numerator - anchor, denominator));

    if (exact)
    {
        FineTime scaled = 0;
        if (multiply (time, numerator, scaled) && add (scaled, -anchor, scaled))
            return clampSample (Fine::ceilDiv (scaled, denominator));
    }

    return clampSample (std::ceil ((static_cast<long double> (time) - anchorTime) * samplesPerFine));
}

FineTime SampleGrid::lookUpTimeAt (juce::int64 sample) const noexcept
{
    // A sample a step or the last stride after the last one asked for (the next block's end)
    // takes an addition, not a division.
    const auto& last = recentTimes[nextRecent ^ 1];
    const auto stride = last.valid && last.remainder >= 0 && sample > last.sample && sample < below62 ? sample - last.sample : 0;
    if (stride > 1 && stride < maxStride && stride != strideSamples)
    {
        const auto scaled = stride * denominator;
        strideSamples = stride;
        strideTime = scaled / numerator;
        strideRemainder = scaled % numerator;
    }

    KnownTime next;
    if (stride == 1 || (stride > 1 && stride == strideSamples))
    {
        next = stride == 1 ? KnownTime { sample, last.time + stepTime, last.remainder + stepRemainder, true }
                           : KnownTime { sample, last.time + strideTime, last.remainder + strideRemainder, true };
        if (next.remainder >= numerator)
        {
            next.remainder -= numerator;
            ++next.time;
        }
    }
    else
    {
        next = computeTimeAt (sample);
    }

    recentTimes[nextRecent] = next;
    nextRecent ^= 1;
    return next.time;
}

SampleGrid::KnownTime SampleGrid::computeTimeAt (juce::int64 sample) const noexcept
{
    // Factors below 2^62 leave the sum well inside 128 bits: what the checked path gives, sooner.
    if (small && sample > -below62 && sample < below62)
    {
        const auto scaled = sample * denominator + anchor;
        const auto time = Fine::floorDiv (scaled, numerator);
        return { sample, time, scaled - time * numerator, true };
    }

    if (exact)
    {
        FineTime scaled = 0;
        if (multiply (sample, denominator, scaled) && add (scaled, anchor, scaled))
            return { sample, Fine::floorDiv (scaled, numerator), -1, true };
    }

    const auto time = std::floor (anchorTime + static_cast<long double> (sample) / samplesPerFine);
    if (! (time > static_cast<long double> (Fine::minTime)))
        return { sample, Fine::minTime, -1, true };
    if (! (time < static_cast<long double> (Fine::maxTime)))
        return { sample, Fine::maxTime, -1, true };
    return { sample, static_cast<FineTime> (time), -1, true };
}
