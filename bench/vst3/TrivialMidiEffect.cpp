/*
 * Gives JUCE's plug-in wrapper each new pass-through instance, which the wrapper then owns.
 */
#include "TrivialMidiEffect.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TrivialMidiEffect();
}
