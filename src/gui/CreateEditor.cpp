/*
 * Gives the plugin JUCE's generic parameter editor, owned by the caller.
 */
#include "engine/Kestrova.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessorEditor* Kestrova::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
