#pragma once

#include <juce_data_structures/juce_data_structures.h>

class Kestrova;

// The behaviour settings as attributes of the saved state. Each is written only when it differs
// from its default, so that a state from before a setting existed keeps the bytes it always had,
// and each is read back as its default where it is missing.
class BehaviourState
{
public:
    // slot: the slot the state names as playing, which sits among them in the order states have
    // always been written in.
    static void write (const Kestrova& processor, int slot, juce::ValueTree& state);
    static void read (Kestrova& processor, const juce::ValueTree& state);
};
