#include "TempoMapPlayHead.h"

#include <cmath>

TempoMapPlayHead::TempoMapPlayHead (const TempoMap& map, double rate)
    : tempoMap (map)
    , sampleRate (rate)
{
    moveTo (0, false);
}

void TempoMapPlayHead::moveTo (juce::int64 samplePosition, bool isPlaying)
{
    const auto tick = sampleToTick (samplePosition);
    const auto signature = tempoMap.timeSignatureAtTick (tick);

    position = {};
    position.setTimeInSamples (samplePosition);
    position.setTimeInSeconds (static_cast<double> (samplePosition) / sampleRate);
    position.setBpm (tempoMap.bpmAtTick (tick));
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { signature.numerator, signature.denominator });
    position.setPpqPosition (tempoMap.tickToPpq (tick));
    position.setPpqPositionOfLastBarStart (tempoMap.lastBarStartPpq (tick));
    position.setBarCount (tempoMap.barCount (tick));
    position.setIsPlaying (isPlaying);
    position.setIsRecording (false);
    position.setIsLooping (false);
}

double TempoMapPlayHead::sampleToTick (juce::int64 samplePosition) const noexcept
{
    return tempoMap.secondsToTick (static_cast<double> (samplePosition) / sampleRate);
}

juce::int64 TempoMapPlayHead::tickToSample (double tick) const noexcept
{
    return static_cast<juce::int64> (std::llround (tempoMap.tickToSeconds (tick) * sampleRate));
}
