#include "Player.h"

#include "NoteData.h"
#include "Ticks.h"

#include <cmath>
#include <limits>

namespace
{
// A status byte's channel nibble; channels outside 1..16 are clamped where bytes are formed.
int clampChannel (int channel) noexcept
{
    return juce::jlimit (1, 16, channel);
}

juce::MidiMessage noteOnMessage (int channel, int note, float velocity) noexcept
{
    // As juce::MidiMessage::noteOn with a float velocity: nearest integer, ties to even, clamped.
    const auto velocityByte = juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    return juce::MidiMessage (0x90 + (clampChannel (channel) - 1), note & 0x7f, velocityByte);
}

juce::MidiMessage noteOffMessage (int channel, int note) noexcept
{
    return juce::MidiMessage (0x80 + (clampChannel (channel) - 1), note & 0x7f, 0);
}

bool isNoteOnBytes (const juce::uint8* data, int size) noexcept
{
    return size >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0;
}

bool isNoteOffBytes (const juce::uint8* data, int size) noexcept
{
    return size >= 3 && ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0));
}

// Whether a note of a chance below 1 plays in the pass that starts at the tick: the same song
// position always gives the same answer, so a render equals a live run and a host loop replays
// the same bars, while successive passes differ.
bool playsInPass (const EventNoteData& entry, juce::uint32 seed, juce::int64 passStart) noexcept
{
    if (entry.chance >= 1.0)
        return true;
    if (!(entry.chance > 0.0))
        return false;

    // splitmix64's finaliser over the seed, the note and the pass.
    auto x = ((static_cast<juce::uint64> (seed) << 32) | entry.noteIndex) ^ (static_cast<juce::uint64> (passStart) * 0x9e3779b97f4a7c15ull);
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;

    return static_cast<double> (x >> 11) * 0x1p-53 < entry.chance;
}
} // namespace

//==============================================================================
Player::Player()
{
    // The output buffer is sized up front so that blocks do not allocate.
    blockOutput.ensureSize (8192);
}

void Player::takeOver (BuiltEvents& rebuilt, int slot) noexcept
{
    slot = juce::jlimit (0, numSlots - 1, slot);
    auto& events = slots[(size_t) slot];

    // Only the playing slot sounds anything: a slot that switched away left its notes as tails.
    if (slot == playingSlot)
        stopPending = true;

    std::swap (events, rebuilt);
}

void Player::requestSlot (int slot, int offset) noexcept
{
    slot = juce::jlimit (0, numSlots - 1, slot);
    if (slot == playingSlot)
    {
        queuedSlot = -1;
        return;
    }

    queuedSlot = slot;
    requestOffset = offset;
}

Player::Report Player::playBlock (const HostTransport::Position& transport, const Settings& blockSettings,
    const Requests& requests, juce::MidiBuffer& midi, int numSamples)
{
    settings = blockSettings;
    stopPending = stopPending || requests.stopAll;
    blockOutput.clear();

    if (const auto key = settings.scaleRoot * Scale::numModes + settings.scaleMode; key != scaleKey)
    {
        scale = Scale (settings.scaleRoot, settings.scaleMode);
        scaleKey = key;
    }
    slotByProgram = -1;
    switched = false;

    Report report;
    const bool hostIsPlaying = transport.isPlaying;
    const bool ownClock = !hostIsPlaying && settings.nonPlayingMode == NonPlayingMode::PATTERN;

    // Hosts send blocks of no samples to flush parameters. A message in one lies outside the block
    // and is lost, so a stop waits for the next block that has samples.
    const bool canSend = numSamples > 0;

    report.timeSigNumerator = transport.timeSigNumerator;
    report.timeSigDenominator = transport.timeSigDenominator;

    if (ownClock)
    {
        // A host that says no tempo, or no position at all, gets the own clock's own.
        followOwnClock (transport.hasBpm && transport.bpm > 0.0 && std::isfinite (transport.bpm) ? transport.bpm : 128.0);
        report.timeSigNumerator = transport.timeSigNumerator > 0 ? transport.timeSigNumerator : 3;
        report.timeSigDenominator = transport.timeSigDenominator > 0 ? transport.timeSigDenominator : 4;
    }

    const bool hostMoves = hostIsPlaying && anchorToHost (transport.ppqPosition, transport.bpm, transport.samplesContinue, numSamples);
    if (!hostIsPlaying)
        hostAnchored = false;

    // A new rate moves the pattern to where it puts it, as a jump does; what sounds keeps its end.
    const auto newNumerator = FineTime (juce::jmax (1, settings.rateNumerator));
    const auto newDenominator = FineTime (juce::jmax (1, settings.rateDenominator));
    if (newNumerator != rateNumerator || newDenominator != rateDenominator)
    {
        if (wasPlaying)
            retireSounding (0, hostIsPlaying);
        rateNumerator = newNumerator;
        rateDenominator = newDenominator;
        ++strikeEpoch;
        numRecentStrikes = 0;
    }

    if (requests.selectSlot >= 0)
    {
        requestSlot (requests.selectSlot, 0);

        // A new instance, or one whose whole state was just replaced, starts on its slot.
        if ((requests.selectAtOnce || fresh) && queuedSlot >= 0)
            switchTo (queuedSlot, 0, hostIsPlaying);
    }

    // The held keys change only here and where input arrives.
    heldKeysChanged = heldKeysChanged || requests.clearInputNotes || requests.releaseSustain || settings.latch != lastLatch
                      || settings.rowOrder != heldKeys.getOrder();
    heldKeys.setOrder (settings.rowOrder);

    if (requests.clearInputNotes)
        heldKeys.clear();

    // Latch switched off lets go of every latched note that no key holds.
    if (settings.latch == Latch::off && lastLatch != Latch::off)
        heldKeys.keepOnlyKeysDown();
    lastLatch = settings.latch;

    if (requests.releaseSustain)
        heldKeys.setPedal (false, settings.latch);

    // A slot with no notes plays nothing, but while any slot holds a pattern the figure goes on
    // through it: passed notes are not stopped and a switch back finds the clock running.
    bool anySlotHasPattern = false;
    for (const auto& slot : slots)
        anySlotHasPattern = anySlotHasPattern || slot.plays();

    BlockBudget budget { 2 * static_cast<juce::int64> (numSamples) + 64, static_cast<juce::int64> (numSamples) / 4 + 256 };

    auto clockRuns = [&] { return hostIsPlaying || (ownClock && !heldKeys.notes().isEmpty()); };

    // The held keys change at the samples where keys go down and up: the block is played in the
    // stretches between, each with the keys held there, and the input at a sample counts before
    // the pattern's events at that sample.
    auto playUntil = [&] (int from, int to)
    {
        updateTake (from, clockRuns(), hostIsPlaying);

        const auto& current = playingEvents();
        const bool hasPattern = current.plays();
        const bool playing = anySlotHasPattern && clockRuns();

        if (playing)
        {
            if (canSend && stopPending)
            {
                stopPending = false;
                stopAll (from);
            }

            if (!heldKeys.notes().isEmpty())
                report.numHeldNotes = heldKeys.notes().size();

            const auto& grid = gridFor (playingSlot, hostIsPlaying);
            const auto blockStart = hostIsPlaying ? hostSample : ownClockSample;
            if (hasPattern && !taking && grid.isValid() && to > from && (hostMoves || !hostIsPlaying))
            {
                std::optional<FineTime> playedUntil;
                if (hostIsPlaying && hostCarriesOn && from == 0 && coveredTimebase > 0)
                    playedUntil = Fine::floorDiv (hostCoveredUntil * current.timebase, coveredTimebase);
                else if (!hostIsPlaying && ownCarriesOn && from == 0 && ownCoveredTimebase > 0)
                    playedUntil = Fine::floorDiv (ownCoveredUntil * current.timebase, ownCoveredTimebase);

                if (hostIsPlaying && restartPlayedUntil.has_value())
                    playedUntil = std::exchange (restartPlayedUntil, std::nullopt);

                playWindow (grid, hostIsPlaying, blockStart + from, blockStart + to, blockStart, playedUntil, budget);
            }

            if (to > from)
                endTailsUntil (to - 1);

            wasPlaying = true;
            report.changed = true;
        }
        else if (canSend || !wasPlaying)
        {
            if (wasPlaying)
            {
                report.changed = true;
                stopAll (from);
                ++strikeEpoch;
            }

            wasPlaying = false;
        }
    };

    // Each stretch is cut where the queued slot takes over; while no clock runs, nothing plays
    // and a request takes effect at once.
    auto playStretch = [&] (int from, int to)
    {
        while (queuedSlot >= 0)
        {
            const auto at = clockRuns() ? switchOffsetIn (from, to, transport, hostIsPlaying) : from;
            if (at < 0)
                break;

            playUntil (from, at);
            switchTo (queuedSlot, at, hostIsPlaying);
            from = at;
        }

        playUntil (from, to);
    };

    auto input = midi.begin();
    const auto inputEnd = midi.end();
    auto positionOf = [numSamples] (const juce::MidiMessageMetadata& m)
    { return juce::jlimit (0, juce::jmax (0, numSamples), m.samplePosition); };

    for (int from = 0;;)
    {
        const auto to = input != inputEnd ? juce::jmax (from, positionOf (*input)) : numSamples;
        playStretch (from, to);

        if (input == inputEnd)
            break;

        // What the input at this sample passes on comes after the stop its keys cause, or the
        // pending one that they take up: that stop is of what sounded before.
        const auto firstAtSample = input;
        int count = 0;
        for (; input != inputEnd && positionOf (*input) <= to; ++input, ++count)
        {
            const auto passing = handleInput (*input, to, hostIsPlaying);
            if (count < (int) passings.size())
                passings[(size_t) count] = passing;
            else
                pass (*input, passing, to);
        }
        heldKeysChanged = true;

        playUntil (to, to);

        count = 0;
        for (auto it = firstAtSample; it != input && count < (int) passings.size(); ++it, ++count)
            pass (*it, passings[(size_t) count], to);

        if (restartOffset >= 0 && hostIsPlaying)
            restartAt (restartOffset);
        restartOffset = -1;

        if (canSend)
            catchChord (to);

        from = to;
    }

    report.cursor = wasPlaying ? cursorAfter (numSamples, transport.ppqPosition, hostIsPlaying, ownClock) : 0;

    // Where in its loop the pattern stands at the block's end, for the editor's cursor.
    if (wasPlaying && playingEvents().loopLength > 0)
    {
        const auto& grid = gridFor (playingSlot, hostIsPlaying);
        if (grid.isValid())
        {
            const auto clock = clockFor (playingSlot, hostIsPlaying);
            const auto time = grid.timeAt ((hostIsPlaying ? hostSample : ownClockSample) + numSamples);
            if (time >= clock.origin)
            {
                const auto pass = passAt (time, Fine::ofTicks (playingEvents().loopLength), clock);
                report.loopPosition = Fine::ticksBelow (pass.patternStart + patternOffsetOf (pass, time, clock));
            }
        }
    }

    if (hostMoves)
    {
        if (numSamples > 0)
        {
            hostCoveredUntil = gridFor (playingSlot, true).timeAt (hostSample + numSamples - 1);
            coveredTimebase = playingEvents().timebase;
            hostCarriesOn = false;
        }

        hostSample += numSamples;
    }
    ownClockSample = juce::jmin (ownClockSample + numSamples, SampleGrid::sampleLimit);
    if (numSamples > 0)
        ownCarriesOn = false;

    // A request left waiting counts from the next block's start.
    requestOffset = 0;
    restartPlayedUntil.reset();
    if (numSamples > 0)
    {
        fresh = false;
        blockFirstSample = juce::jmin (blockFirstSample + numSamples, SampleGrid::sampleLimit);
    }

    if (heldKeysChanged)
    {
        heldNoteBits = {};
        for (const auto& n : heldKeys.notes())
            heldNoteBits[(size_t) (n.noteNumber >> 6)] |= juce::uint64 (1) << (n.noteNumber & 63);
        heldRows = {};
        const auto rows = heldKeys.rows();
        for (int i = 0; i < rows.size(); ++i)
            heldRows[(size_t) (i >> 3)] |= juce::uint64 (rows[i].noteNumber) << (8 * (i & 7));
        numHeldRows = rows.size();
        heldKeysChanged = false;
    }
    report.heldNoteBits = heldNoteBits;
    report.heldRows = heldRows;
    report.numHeldRows = numHeldRows;
    report.playingSlot = playingSlot;
    report.queuedSlot = queuedSlot;
    report.slotByProgram = slotByProgram;
    report.taking = taking;
    report.changed = report.changed || switched || slotByProgram >= 0;

    midi.swapWith (blockOutput);
    return report;
}

juce::int64 Player::cursorAfter (int numSamples, double ppqPosition, bool hostIsPlaying, bool ownClock)
{
    const auto& grid = gridFor (playingSlot, hostIsPlaying);
    const auto blockStart = hostIsPlaying ? hostSample : ownClockSample;

    juce::int64 cursor = 0;
    if (grid.isValid())
        cursor = Fine::ticksBelow (grid.timeAt (blockStart + numSamples) + Fine::perTick - 1);
    else if (const auto tick = std::floor (playingEvents().timebase * ppqPosition); std::abs (tick) < 4.0e18)
        cursor = static_cast<juce::int64> (tick);

    return ownClock ? juce::jmax ((juce::int64)0, cursor) : cursor;
}

void Player::followOwnClock (double bpm)
{
    if (bpm != ownBpm || settings.sampleRate != ownRate)
    {
        // The clock goes on from where it stands, at the new tempo: it is anchored anew at its
        // position, and the block takes up exactly where the last one's times ended, as the
        // host's transport does.
        if (ownBpm > 0.0 && ownRate > 0.0)
        {
            const auto& grid = gridFor (playingSlot, false);
            ownCarriesOn = grid.isValid();
            ownCoveredUntil = grid.timeAt (ownClockSample - 1);
            ownCoveredTimebase = playingEvents().timebase;
            ownAnchorPpq += static_cast<double> (ownClockSample) * ownBpm / (60.0 * ownRate);
            ownClockSample = 0;
        }

        ++ownVersion;
        ownBpm = bpm;
        ownRate = settings.sampleRate;
    }
}

const SampleGrid& Player::gridFor (int slot, bool host) noexcept
{
    auto& slotGrid = (host ? hostGrids : ownGrids)[(size_t) slot];
    const auto timebase = slots[(size_t) slot].timebase;
    const auto version = host ? hostVersion : ownVersion;

    if (slotGrid.version != version || slotGrid.timebase != timebase)
    {
        if (host)
            slotGrid.grid.set (anchorRate, anchorBpm, timebase, anchorPpq);
        else
            slotGrid.grid.set (ownRate, ownBpm, timebase, ownAnchorPpq);

        slotGrid.version = version;
        slotGrid.timebase = timebase;
    }

    return slotGrid.grid;
}

bool Player::anchorToHost (double ppqPosition, double bpm, bool samplesContinue, int numSamples)
{
    const auto sampleRate = settings.sampleRate;
    const auto samplesPerBeat = sampleRate * 60.0 / bpm;
    const bool sameGrid = hostAnchored && bpm == anchorBpm && sampleRate == anchorRate;

    // Hosts round their positions, so one within half a sample of where the last block ended
    // carries on from it, and so does one that is off by no more than a host's rounding while
    // its sample count runs on; anything else is a start or a jump, and the counting starts anew.
    const auto samplesOff = std::abs ((ppqPosition - expectedPpq) * samplesPerBeat);
    const bool continues = hostAnchored && sampleRate == anchorRate
        && (samplesOff < 0.5 || (samplesContinue && samplesOff < samplesPerBeat / 480.0));
    const bool rolling = continues && bpm == anchorBpm;

    // A transport that says it plays but stands where the last block started (stalled, or a play
    // head that never moves) would replay that block's notes in every block: it plays nothing
    // until it moves on.
    const bool stalled = sameGrid && !rolling && ppqPosition == lastHostPpq;
    lastHostPpq = ppqPosition;

    if (stalled)
        return false;

    // At a new tempo the counting starts anew, but the transport goes on: the new block takes up
    // exactly where the last one's times ended, so that an event in between plays once, on the
    // new block's first sample.
    hostCarriesOn = continues && !rolling;

    // A start or a jump begins a new run: what struck before may strike again, and the pattern
    // follows the song again until the next restart.
    if (!continues)
    {
        ++strikeEpoch;
        restarted = false;
    }

    if (!rolling)
    {
        // Any positive timebase tells whether the transport can be placed at all; each slot's
        // grid is set from the anchor when it is first asked for.
        const auto timebase = juce::jmax (1, playingEvents().timebase);
        SampleGrid probe;
        hostAnchored = probe.set (sampleRate, bpm, timebase, ppqPosition);
        ++hostVersion;
        hostSample = 0;
        anchorBpm = bpm;
        anchorRate = sampleRate;
        anchorPpq = ppqPosition;
    }

    expectedPpq = ppqPosition + numSamples / samplesPerBeat;
    return hostAnchored;
}

Player::Pass Player::passAt (FineTime time, FineTime loop, const Clock& clock) noexcept
{
    Pass pass;
    const auto window = clock.reset > 0 ? Fine::floorDiv (time - clock.origin, clock.reset) : FineTime (0);
    pass.base = clock.origin + window * clock.reset;

    const auto position = Fine::floorDiv ((time - pass.base) * clock.numerator, clock.denominator);
    pass.patternStart = Fine::floorDiv (position, loop) * loop;
    auto patternEnd = pass.patternStart + loop;

    // The last pass before a reset is cut short. Rates have denominators that divide a tick's
    // fine ticks, so the reset's pattern length is exact.
    bool cut = false;
    if (clock.reset > 0)
    {
        const auto resetLength = clock.reset * clock.numerator / clock.denominator;
        if (resetLength <= patternEnd)
        {
            patternEnd = resetLength;
            cut = true;
        }
    }

    pass.patternLength = patternEnd - pass.patternStart;
    pass.start = pass.base + Fine::ceilDiv (pass.patternStart * clock.denominator, clock.numerator);
    pass.end = cut ? pass.base + clock.reset : pass.base + Fine::ceilDiv (patternEnd * clock.denominator, clock.numerator);
    pass.key = Fine::ticksBelow (pass.start);
    return pass;
}

FineTime Player::songTimeOf (const Pass& pass, FineTime offset, const Clock& clock) noexcept
{
    return pass.base + Fine::ceilDiv ((pass.patternStart + offset) * clock.denominator, clock.numerator);
}

FineTime Player::patternOffsetOf (const Pass& pass, FineTime time, const Clock& clock) noexcept
{
    return Fine::floorDiv ((time - pass.base) * clock.numerator, clock.denominator) - pass.patternStart;
}

Player::Clock Player::clockFor (int slot, bool host) const noexcept
{
    const auto timebase = slots[(size_t) slot].timebase;

    Clock clock;
    clock.reset = Fine::ofTicks (resetLengthFor (timebase));
    clock.numerator = rateNumerator;
    clock.denominator = rateDenominator;

    if (host && restarted)
    {
        // A slot rebuilt with another timebase finds its origin in its new ticks.
        const auto origin = restartOrigin[(size_t) slot];
        const auto originTimebase = restartTimebase[(size_t) slot];
        clock.origin = originTimebase != timebase && originTimebase > 0 && timebase > 0
                           ? Fine::floorDiv (origin * timebase, originTimebase)
                           : origin;
    }

    return clock;
}

FineTime Player::laneLoop (const BuiltEvents& events, int lane) const noexcept
{
    const auto length = lane == 0 ? events.loopLength : events.lanes[(size_t) (lane - 1)].loopLength;
    return Fine::ofTicks (length);
}

juce::int64 Player::resetLengthFor (int timebase) const noexcept
{
    // A reset further away than any tick a block can reach never happens; such a length (from a
    // restored state) would not even fit the tick type.
    const auto resetBeats = settings.loopResetBeats;
    const auto resetTicks = resetBeats > 0.0 ? std::ceil (timebase * resetBeats) : 0.0;
    return resetTicks >= 1.0 && resetTicks < 4.0e18 ? static_cast<juce::int64> (resetTicks) : 0;
}

//==============================================================================
FineTime Player::switchPointAtOrAfter (FineTime time, const HostTransport::Position& transport, bool hostIsPlaying) const noexcept
{
    const auto& current = playingEvents();
    const auto timebase = current.timebase;

    if (settings.switchAt == SwitchAt::now)
        return time;

    if (settings.switchAt == SwitchAt::endOfPass)
    {
        if (current.loopLength <= 0)
            return time;

        const auto pass = passAt (time, Fine::ofTicks (current.loopLength), clockFor (playingSlot, hostIsPlaying));
        return pass.start == time ? time : pass.end;
    }

    // Beats are the metre's: a quarter in 4/4, an eighth in 6/8. The own clock's bars start
    // where it started; the host's where it says, else at the song's start.
    const auto denominator = transport.timeSigDenominator > 0 ? transport.timeSigDenominator : 4;
    const auto numerator = transport.timeSigNumerator > 0 ? transport.timeSigNumerator : 4;
    auto length = juce::jmax (FineTime (1), Fine::ofTicks (timebase) * 4 / denominator);
    if (settings.switchAt == SwitchAt::nextBar)
        length *= numerator;

    FineTime origin = 0;
    if (hostIsPlaying && transport.hasBarStart)
    {
        const auto barStart = static_cast<long double> (transport.ppqOfLastBarStart) * timebase;
        if (std::fabs (barStart) < 4.0e18L)
            origin = Fine::ofTicks (static_cast<juce::int64> (std::llround (barStart)));
    }

    return origin + Fine::ceilDiv (time - origin, length) * length;
}

int Player::switchOffsetIn (int from, int to, const HostTransport::Position& transport, bool hostIsPlaying)
{
    const auto earliest = juce::jmax (from, requestOffset);
    if (settings.switchAt == SwitchAt::now)
        return earliest <= to ? earliest : -1;

    const auto& grid = gridFor (playingSlot, hostIsPlaying);
    if (!grid.isValid())
        return earliest <= to ? earliest : -1;

    // The point at or after the time that the request's sample plays, on the sample that plays it.
    const auto blockStart = hostIsPlaying ? hostSample : ownClockSample;
    const auto time = grid.timeAt (blockStart + earliest - 1) + 1;
    const auto point = switchPointAtOrAfter (time, transport, hostIsPlaying);
    const auto offset = grid.firstSampleAtOrAfter (point) - blockStart;

    return offset < to ? static_cast<int> (juce::jmax ((juce::int64) earliest, offset)) : -1;
}

void Player::switchTo (int slot, int offset, bool hostIsPlaying)
{
    queuedSlot = -1;
    if (slot == playingSlot)
        return;

    retireSounding (offset, hostIsPlaying);
    playingSlot = slot;
    switched = true;
    ++strikeEpoch;
    numRecentStrikes = 0;
}

void Player::retireSounding (int offset, bool hostIsPlaying)
{
    auto& old = playingEvents();
    if (!old.sounding.empty())
    {
        // What sounds ends where its pass would have ended it: at its own end, or the pass's.
        const auto& grid = gridFor (playingSlot, hostIsPlaying);
        const auto clock = clockFor (playingSlot, hostIsPlaying);
        const auto blockStart = hostIsPlaying ? hostSample : ownClockSample;
        const auto lastTime = grid.timeAt (blockStart + offset - 1);

        for (const auto index : old.sounding)
        {
            auto& entry = old.data[index];
            if (entry.lastNote < 0)
                continue;

            const auto loop = laneLoop (old, entry.lane);
            const auto pass = loop > 0 ? passAt (lastTime, loop, clock) : Pass {};
            auto end = juce::jmin (songTimeOf (pass, entry.endTime, clock), pass.end);
            auto sample = grid.isValid() ? grid.firstSampleAtOrAfter (end) - blockStart : (juce::int64) offset;
            sample = juce::jmax ((juce::int64) offset, sample);

            if (numTails < (int) tails.size())
            {
                tails[(size_t) numTails++] = { Ticks::add (blockFirstSample, sample), entry.lastChannel, entry.lastNote };
            }
            else
            {
                blockOutput.addEvent (noteOffMessage (entry.lastChannel, entry.lastNote), offset);
                playingNotes.markSilent (entry.lastChannel, entry.lastNote);
            }

            entry.lastNote = -1;
            entry.lastChannel = -1;
        }

        old.sounding.clear();
    }
}

int Player::endTailsUntil (int offset)
{
    const auto until = blockFirstSample + offset;
    int messages = 0;

    for (int i = 0; i < numTails;)
    {
        const auto& tail = tails[(size_t) i];
        if (tail.sample > until)
        {
            ++i;
            continue;
        }

        const auto at = static_cast<int> (juce::jlimit ((juce::int64) 0, (juce::int64) offset, tail.sample - blockFirstSample));
        blockOutput.addEvent (noteOffMessage (tail.channel, tail.note), at);
        playingNotes.markSilent (tail.channel, tail.note);
        ++messages;
        tails[(size_t) i] = tails[(size_t) --numTails];
    }

    return messages;
}

int Player::endTailOf (int channel, int note, int offset)
{
    int messages = 0;
    for (int i = 0; i < numTails;)
    {
        const auto& tail = tails[(size_t) i];
        if (tail.channel != channel || tail.note != note)
        {
            ++i;
            continue;
        }

        blockOutput.addEvent (noteOffMessage (channel, note), offset);
        playingNotes.markSilent (channel, note);
        ++messages;
        tails[(size_t) i] = tails[(size_t) --numTails];
    }
    return messages;
}

const Groove& Player::grooveFor (int timebase, juce::int64 loopLength) noexcept
{
    const GrooveKey key { settings.swing, settings.swingStepsPerBeat, settings.gate, timebase, loopLength };
    if (! (key == grooveKey))
    {
        // Only a change of the values, not a new pattern or slot, moves steps that were due.
        grooveChanged = wasPlaying && key.timebase == grooveKey.timebase && key.loopLength == grooveKey.loopLength;
        previousGroove = groove;
        previousGrooveKey = grooveKey;
        groove = Groove (key.swing, key.stepsPerBeat, key.gate, key.timebase, key.loopLength);
        grooveMaxDelay = groove.maxDelay();
        grooveKey = key;
    }
    return groove;
}

//==============================================================================
void Player::playWindow (const SampleGrid& grid, bool host, juce::int64 first, juce::int64 end, juce::int64 blockStart,
    std::optional<FineTime> playedUntil, BlockBudget& budget)
{
    auto& builtEvents = playingEvents();
    const auto timebase = builtEvents.timebase;
    const auto clock = clockFor (playingSlot, host);
    const auto& mainGroove = grooveFor (timebase, builtEvents.loopLength);

    // Right after a swing or gate change, a step that the old values had not yet played but the
    // new ones place behind the play position sounds now, on the window's first sample.
    const bool changed = grooveChanged;
    grooveChanged = false;

    auto& actions = builtEvents.actions;
    auto& sounding = builtEvents.sounding;

    // An event sounds at the first sample at or after its time: those of this window lie after
    // the time of its first sample's predecessor and no later than the time of its last sample.
    // Swing only ever delays, so the pattern times to look at reach back by its largest delay.
    const auto after = playedUntil.value_or (grid.timeAt (first - 1));
    const auto until = grid.timeAt (end - 1) + 1;
    const auto walkEnd = until + 2 * Fine::perTick;

    for (int lane = 0; lane <= (int) builtEvents.lanes.size(); ++lane)
    {
        const auto loop = laneLoop (builtEvents, lane);
        if (loop <= 0)
            continue;

        const auto& events = lane == 0 ? builtEvents.events : builtEvents.lanes[(size_t) (lane - 1)].events;
        const auto loopTicks = Fine::ticksBelow (loop);

        // A row with a loop of its own swings and gates within its own loop.
        const Groove laneGroove = lane == 0 ? Groove()
                                            : Groove (grooveKey.swing, grooveKey.stepsPerBeat, grooveKey.gate, timebase, loopTicks);
        const Groove laneBefore = changed ? Groove (previousGrooveKey.swing, previousGrooveKey.stepsPerBeat, previousGrooveKey.gate, timebase, loopTicks)
                                          : Groove();
        const auto& groove = lane == 0 ? mainGroove : laneGroove;
        const Groove* before = changed ? &laneBefore : nullptr;

        const auto lookBack = juce::jmax (groove.maxDelay(), before != nullptr ? before->maxDelay() : FineTime (0));
        const auto walkStart = juce::jmax (clock.origin, after - Fine::ceilDiv (lookBack * clock.denominator, clock.numerator));

        // Walk the song's time pass by pass: each pass of the loop, cut short where a loop reset
        // comes first.
        for (auto t = walkStart; t < walkEnd && budget.passes-- > 0 && budget.messages > 0;)
        {
            const auto pass = passAt (t, loop, clock);
            const auto passWalkEnd = juce::jmin (walkEnd, pass.end);
            const auto passLength = pass.patternLength;

            // Nothing of a pass sounds once the next one has begun. Consecutive windows share out
            // the times between them, so an event plays once even where inexact arithmetic (a far
            // transport, an odd tempo) would place it a sample outside: it is held inside.
            auto add = [&] (PlaybackAction::Kind kind, FineTime time, std::uint32_t index, int part = 0)
            {
                if (time >= pass.end || time <= after || time >= until)
                    return;

                // A time that the block before left for this one sounds on its first sample.
                const auto sample = juce::jlimit (first, end - 1, grid.firstSampleAtOrAfter (time));
                actions.push_back ({ sample, kind, static_cast<std::uint8_t> (part), time, index });
            };

            // A ratcheted note's parts from the given one on: each starts where the one before
            // stops. Every part sounds once a pass, whatever swing and gate do meanwhile.
            auto addParts = [&] (const EventNoteData& entry, std::uint32_t index, int fromPart, FineTime partLength, FineTime oldPartLength)
            {
                const auto start = Fine::ofTicks (entry.start);
                for (auto part = fromPart; part < juce::jlimit (1, NoteData::maxRatchet, entry.ratchet); ++part)
                {
                    if (struckInPass (entry, pass.key, part))
                        continue;

                    const auto partStart = start + part * partLength;
                    auto on = songTimeOf (pass, groove.place (partStart, passLength), clock);
                    auto off = songTimeOf (pass, groove.place (partStart + partLength, passLength), clock);

                    // Left behind by the change: late, with the length the new values give it.
                    if (before != nullptr && on <= after
                        && songTimeOf (pass, before->place (start + part * oldPartLength, passLength), clock) > after)
                    {
                        off = after + 1 + (off - on);
                        on = after + 1;
                    }

                    add (PlaybackAction::noteOn, on, index, part);
                    add (PlaybackAction::noteOff, off, index);
                }
            };

            actions.clear();

            if (t == pass.start)
                add (PlaybackAction::passStart, pass.start, (std::uint32_t) lane);

            for (const auto index : sounding)
            {
                const auto& entry = builtEvents.data[index];
                if (entry.lane != lane)
                    continue;

                add (PlaybackAction::noteOff, songTimeOf (pass, entry.endTime, clock), index);
                addParts (entry, index, entry.part + 1, entry.partLength, entry.partLength);
            }

            const auto fromTick = Fine::ticksBelow (patternOffsetOf (pass, t, clock));
            const auto toOffset = patternOffsetOf (pass, passWalkEnd, clock);

            auto it = std::lower_bound (events.begin(), events.end(), fromTick,
                [] (const BuiltEvent& e, juce::int64 time)
                { return e.time < time; });

            for (; it != events.end() && Fine::ofTicks (it->time) < toOffset && Fine::ofTicks (it->time) < passLength; ++it)
            {
                for (const auto index : it->noteOns)
                {
                    const auto& entry = builtEvents.data[index];
                    if (playsInPass (entry, builtEvents.seed, pass.key))
                        addParts (entry, index, 0, groove.partLength (entry), before != nullptr ? before->partLength (entry) : FineTime (0));
                }
            }

            std::sort (actions.begin(), actions.end());

            playingPass = pass;
            playingClock = clock;
            for (const auto& action : actions)
                budget.messages -= perform (action, static_cast<int> (action.sample - blockStart), groove);

            t = passWalkEnd;
        }
    }
}

int Player::silence (EventNoteData& entry, int offset)
{
    if (entry.lastNote < 0)
        return 0;

    blockOutput.addEvent (noteOffMessage (entry.lastChannel, entry.lastNote), offset);
    playingNotes.markSilent (entry.lastChannel, entry.lastNote);
    entry.lastNote = -1;
    entry.lastChannel = -1;
    return 1;
}

int Player::stopEntry (EventNoteData& entry, std::uint32_t index, int offset)
{
    if (silence (entry, offset) == 0)
        return 0;

    auto& sounding = playingEvents().sounding;
    const auto it = std::lower_bound (sounding.begin(), sounding.end(), index);
    if (it != sounding.end() && *it == index)
        sounding.erase (it);

    return 1;
}

int Player::perform (const PlaybackAction& action, int offset, const Groove& groove)
{
    auto& builtEvents = playingEvents();
    auto& sounding = builtEvents.sounding;

    // The notes the last slot left sounding end in time order with this slot's.
    auto messages = numTails > 0 ? endTailsUntil (offset) : 0;

    if (action.kind == PlaybackAction::passStart)
    {
        // Every pass through the loop start stops whatever of its loop still sounds, e.g. after
        // a loop reset; a row with a loop of its own has passes of its own.
        const auto lane = static_cast<int> (action.index);
        size_t kept = 0;
        for (const auto index : sounding)
        {
            if (builtEvents.data[index].lane == lane)
                messages += silence (builtEvents.data[index], offset);
            else
                sounding[kept++] = index;
        }
        sounding.resize (kept);
        return messages;
    }

    auto& entry = builtEvents.data[action.index];

    if (action.kind == PlaybackAction::noteOff)
        return messages + stopEntry (entry, action.index, offset);

    // The step has had its turn in this pass, whether or not a key was there to sound it.
    if (entry.struckEpoch != strikeEpoch || entry.struckPass != playingPass.key)
    {
        entry.struckEpoch = strikeEpoch;
        entry.struckPass = playingPass.key;
        entry.struckParts = 0;
    }
    entry.struckParts |= static_cast<std::uint8_t> (1u << (action.part & 7));

    if (heldKeys.notes().isEmpty())
        return messages;

    double velocity = 0.0;
    const auto note = noteFor (entry, velocity);
    if (note < 0)
        return messages;

    // The note it sounds now ends where this strike of it would: at the end of its part.
    const auto partLength = action.part == 0 ? groove.partLength (entry) : entry.partLength;
    entry.part = action.part;
    entry.partLength = partLength;
    // A part that sounds late, after a swing or gate change, keeps its length.
    const auto partStart = Fine::ofTicks (entry.start) + action.part * partLength;
    const auto late = juce::jmax (FineTime (0), patternOffsetOf (playingPass, action.time, playingClock) - groove.place (partStart, playingPass.patternLength));
    entry.endTime = groove.place (partStart + partLength, playingPass.patternLength) + late;

    if (note == entry.lastNote)
        return messages;

    // An entry sounds one note. Struck again before its end with another one (a host loop
    // jumped back over its start after the held keys changed), it releases the old one first,
    // which would otherwise hang until the transport stops.
    messages += stopEntry (entry, action.index, offset);

    // Stored clamped so that the note-off and the sounding-note set name the channel really used.
    entry.lastNote = static_cast<int> (note);
    entry.lastChannel = clampChannel (settings.outputChannel);
    entry.struckSample = blockFirstSample + offset;
    recentStrikes[(size_t) nextRecentStrike] = action.index;
    nextRecentStrike = (nextRecentStrike + 1) % (int) recentStrikes.size();
    numRecentStrikes = juce::jmin (numRecentStrikes + 1, (int) recentStrikes.size());

    // The last slot's note of the same key ends here, or its later note-off would cut this one.
    if (numTails > 0)
        messages += endTailOf (entry.lastChannel, entry.lastNote, offset);
    blockOutput.addEvent (noteOnMessage (entry.lastChannel, entry.lastNote, static_cast<float> (velocity)), offset);
    playingNotes.markSounding (entry.lastChannel, entry.lastNote);
    sounding.insert (std::lower_bound (sounding.begin(), sounding.end(), action.index), action.index);

    return messages + 1;
}

int Player::noteFor (const EventNoteData& entry, double& velocity) const noexcept
{
    if (heldKeys.notes().isEmpty())
        return -1;

    const auto held = heldKeys.rows();
    const auto numHeld = static_cast<juce::int64> (held.size());
    const auto row = static_cast<juce::int64> (entry.noteNumber);
    const auto key = held[static_cast<int> (Ticks::floorMod (row, numHeld))];
    velocity = settings.usingInputVelocity ? key.velocity * entry.velocity * 1.25 : entry.velocity;

    // Beyond the chord, a scale's next notes above the highest held note or below the lowest.
    if (settings.scaleRows && (row < 0 || row >= numHeld))
    {
        const auto& byPitch = heldKeys.notes();
        return row < 0 ? scale.stepFrom (byPitch.getFirst().noteNumber, row)
                       : scale.stepFrom (byPitch.getLast().noteNumber, row - numHeld + 1);
    }

    auto note = static_cast<juce::int64> (key.noteNumber);
    if (settings.octaves)
        note += 12 * Ticks::floorDiv (row, numHeld);

    return note < 0 || note > 127 ? -1 : static_cast<int> (note);
}

int Player::catchChord (int offset)
{
    // Keys all up is no chord that was meant: what sounds keeps sounding.
    if (settings.catchMs <= 0 || numRecentStrikes == 0 || heldKeys.notes().isEmpty())
        return 0;

    const auto now = blockFirstSample + offset;
    const auto window = static_cast<juce::int64> (std::llround (settings.catchMs * settings.sampleRate / 1000.0));
    auto& events = playingEvents();
    int messages = 0;

    for (int i = 0; i < numRecentStrikes; ++i)
    {
        const auto index = recentStrikes[(size_t) i];
        if (index >= events.data.size())
            continue;

        // Struck a moment before the keys changed, and still sounding: the hand meant the new chord.
        auto& entry = events.data[index];
        if (entry.lastNote < 0 || entry.struckSample >= now || entry.struckSample < now - window)
            continue;

        double velocity = 0.0;
        const auto note = noteFor (entry, velocity);
        if (note == entry.lastNote)
            continue;

        // A row the new chord leaves out of range falls silent.
        if (note < 0)
        {
            messages += stopEntry (entry, index, offset);
            continue;
        }

        // It keeps the end it was struck with: the sounding list still holds it.
        blockOutput.addEvent (noteOffMessage (entry.lastChannel, entry.lastNote), offset);
        playingNotes.markSilent (entry.lastChannel, entry.lastNote);
        ++messages;

        entry.lastNote = note;
        entry.lastChannel = clampChannel (settings.outputChannel);
        if (numTails > 0)
            messages += endTailOf (entry.lastChannel, entry.lastNote, offset);
        blockOutput.addEvent (noteOnMessage (entry.lastChannel, entry.lastNote, static_cast<float> (velocity)), offset);
        playingNotes.markSounding (entry.lastChannel, entry.lastNote);
        ++messages;
    }

    return messages;
}

void Player::restartAt (int offset)
{
    const auto& grid = gridFor (playingSlot, true);
    const auto timebase = playingEvents().timebase;
    if (!hostAnchored || !grid.isValid() || timebase <= 0)
        return;

    // What sounds keeps its end; the pattern starts again from its loop start.
    retireSounding (offset, true);
    ++strikeEpoch;
    numRecentStrikes = 0;

    const auto keySample = hostSample + offset;
    const auto keyTime = grid.timeAt (keySample - 1) + 1;

    // On the beat: the song's sixteenth at or before the key when the key is no later than a
    // late hand may be, else the next one.
    std::optional<juce::int64> sixteenth;
    if (settings.retrigger == Retrigger::onTheBeat)
    {
        const auto step = Fine::ofTicks (timebase) / 4;
        auto index = Fine::floorDiv (grid.timeAt (keySample), step);
        const auto late = keySample - grid.firstSampleAtOrAfter (index * step);
        if (late > static_cast<juce::int64> (std::llround (settings.catchMs * settings.sampleRate / 1000.0)))
            ++index;
        sixteenth = static_cast<juce::int64> (juce::jlimit<FineTime> (std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max(), index));
    }

    restarted = true;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto slotTimebase = slots[(size_t) slot].timebase;
        if (slotTimebase <= 0)
            continue;

        restartOrigin[(size_t) slot] = sixteenth.has_value() ? FineTime (*sixteenth) * (Fine::ofTicks (slotTimebase) / 4)
                                                             : gridFor (slot, true).timeAt (keySample - 1) + 1;
        restartTimebase[(size_t) slot] = slotTimebase;
    }

    // From the sixteenth before the key, what lies before the key sounds on the key's sample.
    const auto origin = restartOrigin[(size_t) playingSlot];
    restartPlayedUntil.reset();
    if (origin < keyTime)
        restartPlayedUntil = origin - 1;
}

void Player::updateTake (int offset, bool clockRunning, bool hostIsPlaying)
{
    const bool shouldTake = settings.recording && clockRunning && takeRecorder != nullptr;
    if (shouldTake == taking)
        return;

    if (shouldTake)
    {
        // The figure rests while the player plays: what it sounds ends as struck.
        retireSounding (offset, hostIsPlaying);
        takeRecorder->setFull (false);
    }
    else
    {
        TakeRecorder::Event end;
        end.kind = TakeRecorder::Event::end;
        end.sample = blockFirstSample + offset;
        takeRecorder->push (end);
    }

    taking = shouldTake;
}

void Player::takeNote (bool on, int note, float velocity, int offset, bool hostIsPlaying)
{
    // A full take takes no more notes; what it holds stays.
    if (takeRecorder->isFull())
        return;

    TakeRecorder::Event event;
    event.kind = on ? TakeRecorder::Event::noteOn : TakeRecorder::Event::noteOff;
    event.note = static_cast<std::uint8_t> (note & 0x7f);
    event.velocity = velocity;
    event.sample = blockFirstSample + offset;

    // Where the pattern stands in its loop at the key, as playback reads it.
    const auto& current = playingEvents();
    const auto& grid = gridFor (playingSlot, hostIsPlaying);
    if (grid.isValid() && current.loopLength > 0)
    {
        const auto clock = clockFor (playingSlot, hostIsPlaying);
        const auto time = grid.timeAt ((hostIsPlaying ? hostSample : ownClockSample) + offset);
        const auto pass = passAt (time, Fine::ofTicks (current.loopLength), clock);
        event.position = Fine::ticksBelow (patternOffsetOf (pass, time, clock));

        const auto bpm = hostIsPlaying ? anchorBpm : ownBpm;
        const auto rate = hostIsPlaying ? anchorRate : ownRate;
        if (bpm > 0.0 && rate > 0.0)
            event.ticksPerSample = current.timebase * bpm / (60.0 * rate) * static_cast<double> (rateNumerator) / static_cast<double> (rateDenominator);
    }

    if (! takeRecorder->push (event))
        takeRecorder->setFull (true);
}

void Player::stopAll (int offset)
{
    if (playingNotes.any())
        for (int channel = 1; channel <= PlayingNoteSet::numChannels; ++channel)
            for (int note = 0; note < PlayingNoteSet::numNotes; ++note)
                if (playingNotes.isSounding (channel, note))
                    blockOutput.addEvent (noteOffMessage (channel, note), offset);

    playingNotes.clear();
    numTails = 0;
    numRecentStrikes = 0;

    auto& builtEvents = playingEvents();
    for (auto& entry : builtEvents.data)
    {
        entry.lastNote = -1;
        entry.lastChannel = -1;
    }

    builtEvents.sounding.clear();
}

//==============================================================================
Player::Passing Player::handleInput (const juce::MidiMessageMetadata& metadata, int position, bool hostIsPlaying)
{
    const auto* data = metadata.data;
    const auto size = metadata.numBytes;

    if (size <= 0)
        return Passing::no;

    const auto inputChannel = settings.inputChannel;
    const bool hasChannel = data[0] < 0xf0;
    const int channel = hasChannel ? (data[0] & 0x0f) + 1 : 0;
    const bool matches = inputChannel == 0 || (hasChannel && channel == inputChannel);

    const bool noteOn = isNoteOnBytes (data, size);
    const bool noteOff = !noteOn && isNoteOffBytes (data, size);

    const auto latch = settings.latch;

    // The pedal that holds keys is this plug-in's: the instrument would smear the figure.
    if (matches && size >= 3 && (data[0] & 0xf0) == 0xb0 && data[1] == 64 && settings.sustainHoldsKeys)
    {
        heldKeys.setPedal (data[2] >= 64, latch);
        return Passing::no;
    }

    // A program change that selects a slot is this plug-in's too; one beyond the slots does nothing.
    if (matches && settings.programChangeSelects && size >= 2 && (data[0] & 0xf0) == 0xc0)
    {
        if (data[1] < numSlots)
        {
            requestSlot (data[1], position);
            slotByProgram = data[1];
        }
        return Passing::no;
    }

    if (!matches || (!noteOn && !noteOff))
    {
        if (noteOn)
            return Passing::sounding;

        if (noteOff)
        {
            // A key that passed through before the input channel changed has its note-off now.
            passedThroughNotes.markSilent (channel, data[1] & 0x7f);
            return Passing::silent;
        }

        return Passing::yes;
    }

    const auto note = data[1] & 0x7f;
    const bool ownClockMode = !hostIsPlaying && settings.nonPlayingMode == NonPlayingMode::PATTERN;
    if (noteOn)
    {
        // The own clock starts over, on this key's sample, when it starts a new figure.
        if (heldKeys.press (note, data[2] / 127.0, latch))
        {
            if (hostIsPlaying && settings.retrigger != Retrigger::off)
                restartOffset = position;

            ownClockSample = -static_cast<juce::int64> (position);
            ownAnchorPpq = 0.0;
            ownCarriesOn = false;
            ++ownVersion;
            ++strikeEpoch;
        }
    }
    else
    {
        heldKeys.release (note, latch);
    }

    // A key that starts the own clock starts a take with it, its last key up ends one.
    if (settings.recording)
    {
        const bool clockRunning = hostIsPlaying || (ownClockMode && !heldKeys.notes().isEmpty());
        if (noteOn)
            updateTake (position, clockRunning, hostIsPlaying);
        if (taking)
            takeNote (noteOn, note, noteOn ? data[2] / 127.0f : 0.0f, position, hostIsPlaying);
        if (noteOff)
            updateTake (position, clockRunning, hostIsPlaying);
    }

    // A note that passed through gets its note-off through too, also when the transport has
    // started or the mode has changed since: else the instrument behind holds it. While a take
    // runs the player hears what they play.
    if ((!hostIsPlaying && settings.nonPlayingMode == NonPlayingMode::PASSTHROUGH)
        || (noteOn && taking)
        || (noteOff && passedThroughNotes.isSounding (channel, note)))
    {
        if (noteOn)
            passedThroughNotes.markSounding (channel, note);
        else
            passedThroughNotes.markSilent (channel, note);

        return Passing::yes;
    }

    return Passing::no;
}

void Player::pass (const juce::MidiMessageMetadata& metadata, Passing passing, int position)
{
    const auto* data = metadata.data;
    if (passing == Passing::no || metadata.numBytes <= 0)
        return;

    const auto channel = (data[0] & 0x0f) + 1;
    if (passing == Passing::sounding)
        playingNotes.markSounding (channel, data[1] & 0x7f);
    else if (passing == Passing::silent)
        playingNotes.markSilent (channel, data[1] & 0x7f);

    blockOutput.addEvent (data, metadata.numBytes, position);
}
