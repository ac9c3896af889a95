#include "HostTransport.h"

#include <cmath>

namespace
{
bool isPositiveAndFinite (double value) noexcept
{
    return value > 0.0 && std::isfinite (value);
}
} // namespace

HostTransport::Position HostTransport::read (juce::AudioPlayHead* playHead, int numSamples, double sampleRate) noexcept
{
    if (playHead == nullptr)
        return forget();

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return continueFromLastBlock (numSamples, sampleRate);

    Position info;
    const auto bpm = position->getBpm();
    if (bpm.hasValue())
    {
        info.bpm = *bpm;
        info.hasBpm = true;
    }

    if (const auto sig = position->getTimeSignature())
    {
        info.timeSigNumerator = sig->numerator;
        info.timeSigDenominator = sig->denominator;
    }

    info.isPlaying = position->getIsPlaying();

    const auto samples = position->getTimeInSamples();
    info.samplesContinue = info.isPlaying && samples.hasValue() && hasLast && last.isPlaying && *samples == nextSample;

    if (const auto ppq = position->getPpqPosition())
    {
        info.ppqPosition = *ppq;

        // A bar start only means something beside the beat position it was given with.
        if (const auto barStart = position->getPpqPositionOfLastBarStart(); barStart.hasValue() && std::isfinite (*barStart))
        {
            info.hasBarStart = true;
            info.ppqOfLastBarStart = *barStart;
        }

        anchorAt (samples.orFallback (nextSample), *ppq, info.bpm, sampleRate);
    }
    else if (samples.hasValue() && bpm.hasValue() && isPositiveAndFinite (*bpm) && isPositiveAndFinite (sampleRate))
    {
        const bool continues = hasAnchor && *samples == nextSample && sampleRate == anchorSampleRate;

        // After a jump only the sample time places the transport: JUCE's LV2 client passes on
        // time:bar but not time:barBeat, and the bar alone does not say where in it the host is.
        if (! continues)
            anchorAt (0, 0.0, *bpm, sampleRate);
        else if (*bpm != anchorBpm)
            anchorAt (*samples, ppqAt (*samples), *bpm, sampleRate);

        info.ppqPosition = ppqAt (*samples);
    }
    else
    {
        hasAnchor = false;
    }

    moveOn (samples.orFallback (nextSample), numSamples, info.isPlaying);
    last = info;
    hasLast = true;
    return info;
}

HostTransport::Position HostTransport::continueFromLastBlock (int numSamples, double sampleRate) noexcept
{
    if (! continueWithoutPosition || ! hasLast)
        return forget();

    // Nothing changed since the host's last word: a stopped transport stays where it stopped,
    // with its tempo and metre, and a rolling one moves on at its tempo.
    if (last.isPlaying && hasAnchor)
    {
        if (sampleRate != anchorSampleRate && isPositiveAndFinite (sampleRate))
            anchorAt (nextSample, ppqAt (nextSample), anchorBpm, sampleRate);

        last.ppqPosition = ppqAt (nextSample);
        last.samplesContinue = true;
        moveOn (nextSample, numSamples, true);
    }

    return last;
}

HostTransport::Position HostTransport::forget() noexcept
{
    hasAnchor = false;
    hasLast = false;
    last = {};
    return last;
}

void HostTransport::anchorAt (juce::int64 sample, double ppq, double bpm, double sampleRate) noexcept
{
    anchorSample = sample;
    anchorPpq = ppq;
    anchorBpm = bpm;
    anchorSampleRate = sampleRate;
    hasAnchor = std::isfinite (ppq) && isPositiveAndFinite (bpm) && isPositiveAndFinite (sampleRate);
}

double HostTransport::ppqAt (juce::int64 sample) const noexcept
{
    // Exact wherever the distance fits the sample type; after a far jump of a hostile transport it
    // may not, and then only its rough size matters.
    juce::int64 distance = 0;
    const auto samplesSinceAnchor = __builtin_sub_overflow (sample, anchorSample, &distance)
        ? static_cast<double> (sample) - static_cast<double> (anchorSample)
        : static_cast<double> (distance);

    return anchorPpq + samplesSinceAnchor * anchorBpm / (60.0 * anchorSampleRate);
}

void HostTransport::moveOn (juce::int64 blockStart, int numSamples, bool playing) noexcept
{
    // A stopped transport stays where it is.
    nextSample = blockStart;
    if (playing && __builtin_add_overflow (blockStart, static_cast<juce::int64> (juce::jmax (0, numSamples)), &nextSample))
        hasAnchor = false;
}
