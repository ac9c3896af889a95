#pragma once

#include "HeldKeys.h"
#include "settings/NonPlayingMode.h"

// The instance's settings as they stand at a block's start, as plain values for the player.
struct PlayerSettings
{
    using Latch = HeldKeys::Latch;
    using RowOrder = HeldKeys::RowOrder;

    // Where a request for another slot takes effect.
    enum class SwitchAt
    {
        now,
        nextBeat,
        nextBar,
        endOfPass // where the playing slot's loop next starts a pass
    };

    // What the first key after all were up does while the host plays: nothing, or restarts the
    // pattern from its loop start on the song's sixteenth at or before it (a late hand) or after
    // it, or on its own sample.
    enum class Retrigger
    {
        off,
        onTheBeat,
        onTheKey
    };

    double sampleRate = 0.0;
    double loopResetBeats = 0.0; // 0 for none
    bool octaves = true;
    bool usingInputVelocity = true;
    int swing = 50;
    int swingStepsPerBeat = 4;
    int gate = 100;
    Latch latch = Latch::off;
    bool sustainHoldsKeys = false;
    int inputChannel = 0; // 0 for any
    int outputChannel = 1;
    NonPlayingMode nonPlayingMode = NonPlayingMode::PASSTHROUGH; // in effect
    SwitchAt switchAt = SwitchAt::nextBar;
    bool programChangeSelects = false; // program 0-7 on the input channel requests slot A-H
    int rateNumerator = 1; // the pattern's time runs at this fraction of the song's
    int rateDenominator = 1;
    Retrigger retrigger = Retrigger::off;
    int catchMs = 0; // how late a hand may be for the beat it meant
    RowOrder rowOrder = RowOrder::pitch;
    bool recording = false; // while the clock runs, the input passes on and is taken down; the figure rests
    bool scaleRows = false; // rows beyond the chord walk the scale, not octaves
    int scaleRoot = 0;
    int scaleMode = 0;
    bool followMidiClock = false; // while the host stands still, a MIDI clock on the input is the transport
    bool sendMidiClock = false; // the transport the pattern plays by goes out as MIDI clock
    bool mpe = false; // keys on member channels, each note out on a member channel with its key's expression
    bool pressureToVelocity = false; // with MPE, a note's velocity is its key's pressure
};
