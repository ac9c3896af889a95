#include "Player.h"

#include "NoteData.h"

#include <cmath>
#include <limits>

namespace
{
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
    writtenOutput.ensureSize (8192 * 9);
}

void Player::takeOver (BuiltEvents& rebuilt, int slot) noexcept
{
    slot = juce::jlimit (0, numSlots - 1, slot);
    auto& events = slots[slot];

    // Only the playing slot sounds anything: a slot that switched away left its notes as tails.
    if (slot == switcher.getPlayingSlot())
        stopPending = true;

    std::swap (events, rebuilt);
    ++timelinesTaken;
}

Player::Report Player::playBlock (const HostTransport::Position& transport, const Settings& blockSettings,
    const Requests& requests, juce::MidiBuffer& midi, int numSamples)
{
    settings = blockSettings;
    patternClock.setLoopReset (settings.loopResetBeats);
    stopPending = stopPending || requests.stopAll;
    blockOutput.clear();
    writtenOutput.clear();
    switcher.startBlock();

    Block block { transport };
    block.numSamples = numSamples;
    block.hostIsPlaying = transport.isPlaying;
    block.ownClock = !block.hostIsPlaying && settings.nonPlayingMode == NonPlayingMode::PATTERN;
    block.canSend = numSamples > 0;
    block.report.timeSigNumerator = transport.timeSigNumerator;
    block.report.timeSigDenominator = transport.timeSigDenominator;

    readClock (block);
    takeSlotRequest (requests, block);
    router.startBlock (settings, requests.clearInputNotes, requests.releaseSustain);

    // A slot with no notes plays nothing, but while any slot holds a pattern the figure goes on
    // through it: passed notes are not stopped and a switch back finds the clock running.
    for (const auto& slot : slots)
        block.anySlotHasPattern = block.anySlotHasPattern || slot.plays();
    block.budget = { 2 * static_cast<juce::int64> (numSamples) + 64, static_cast<juce::int64> (numSamples) / 4 + 256 };

    playInput (block, midi);
    finishBlock (block);

    blockOutput.writeTo (writtenOutput);
    midi.swapWith (writtenOutput);
    return block.report;
}

void Player::readClock (Block& block)
{
    const auto& transport = block.transport;
    const auto playingSlot = switcher.getPlayingSlot();

    // The own clock counts from the first key at the tempo of every block, the host's while it
    // plays too, so that a stop hands the figure over where its count stands.
    // A host that says no tempo, or no position at all, gets the own clock's own.
    anchor.followOwnClock (transport.hasBpm && transport.bpm > 0.0 && std::isfinite (transport.bpm) ? transport.bpm : 128.0,
        settings.sampleRate, playingSlot);

    if (block.ownClock)
    {
        block.report.timeSigNumerator = transport.timeSigNumerator > 0 ? transport.timeSigNumerator : 3;
        block.report.timeSigDenominator = transport.timeSigDenominator > 0 ? transport.timeSigDenominator : 4;
    }

    if (block.hostIsPlaying)
    {
        const auto anchoring = anchor.anchorToHost (transport.ppqPosition, transport.bpm, transport.samplesContinue, block.numSamples,
            settings.sampleRate, playingSlot, transport.goesOn, transport.standsStill);

        // A start or a jump: the pattern follows the song again until the next restart.
        if (anchoring.newRun)
            patternClock.forgetRestart();

        block.hostMoves = anchoring.moves;
    }
    else
    {
        anchor.leaveHost();
    }

    // A new rate moves the pattern to where it puts it, as a jump does; what sounds keeps its end.
    if (patternClock.isNewRate (settings.rateNumerator, settings.rateDenominator))
    {
        if (wasPlaying)
            retireSounding (0, block.hostIsPlaying);
        patternClock.setRate (settings.rateNumerator, settings.rateDenominator);
        startNewRun();
    }
}

void Player::takeSlotRequest (const Requests& requests, Block& block)
{
    if (requests.selectSlot < 0)
        return;

    switcher.request (requests.selectSlot, 0);

    // A new instance, or one whose whole state was just replaced, starts on its slot.
    if ((requests.selectAtOnce || switcher.isFresh()) && switcher.getQueuedSlot() >= 0)
        switchTo (switcher.getQueuedSlot(), 0, block.hostIsPlaying);
}

void Player::playInput (Block& block, juce::MidiBuffer& midi)
{
    // The held keys change at the samples where keys go down and up: the block is played in the
    // stretches between, each with the keys held there, and the input at a sample counts before
    // the pattern's events at that sample.
    auto input = midi.begin();
    const auto inputEnd = midi.end();

    for (int from = 0;;)
    {
        const auto to = input != inputEnd ? juce::jmax (from, InputRouter::positionOf (*input, block.numSamples)) : block.numSamples;
        playStretch (block, from, to);

        if (input == inputEnd)
            break;

        // What the input at this sample passes on comes after the stop its keys cause, or the
        // pending one that they take up: that stop is of what sounded before.
        const auto firstAtSample = input;
        input = router.handleUntil (input, inputEnd, to, block.numSamples, block.hostIsPlaying, settings);
        playUntil (block, to, to);
        router.passOn (firstAtSample, input, to);

        if (const auto at = catcher.takeRestartRequest(); at >= 0 && block.hostIsPlaying)
            restartAt (at);

        if (block.canSend)
            catcher.catchChord (playingEvents(), router, settings, to);

        from = to;
    }
}

void Player::playStretch (Block& block, int from, int to)
{
    // Each stretch is cut where the queued slot takes over; while no clock runs, nothing plays
    // and a request takes effect at once.
    while (switcher.getQueuedSlot() >= 0)
    {
        const auto at = clockRuns (block) ? switcher.switchOffsetIn (from, to, settings.switchAt, block.transport, block.hostIsPlaying) : from;
        if (at < 0)
            break;

        playUntil (block, from, at);
        switchTo (switcher.getQueuedSlot(), at, block.hostIsPlaying);
        from = at;
    }

    playUntil (block, from, to);
}

void Player::playUntil (Block& block, int from, int to)
{
    const bool host = block.hostIsPlaying;
    if (settings.sendMidiClock || clockSender.isRunning())
        sendClock (block, from, to);

    taker.update (from, settings.recording, clockRuns (block), host);

    const auto& current = playingEvents();
    const bool hasPattern = current.plays();
    const bool playing = block.anySlotHasPattern && clockRuns (block);

    if (playing)
    {
        if (block.canSend && stopPending)
        {
            stopPending = false;
            stopAll (from);
        }

        if (router.anyHeld())
            block.report.numHeldNotes = router.numHeld();

        const auto& grid = anchor.gridFor (switcher.getPlayingSlot(), host);
        const auto blockStart = anchor.blockStart (host);
        if (hasPattern && !taker.isTaking() && grid.isValid() && to > from && (block.hostMoves || !host))
        {
            std::optional<FineTime> playedUntil;
            if (from == 0)
                playedUntil = anchor.carriedOnFrom (host, current.timebase);

            if (auto restartFrom = host ? catcher.takeRestartPlayedUntil() : std::optional<FineTime> {}; restartFrom.has_value())
                playedUntil = restartFrom;

            playWindow (grid, host, blockStart + from, blockStart + to, blockStart, playedUntil, block.budget);
        }

        if (to > from && sounding.hasTails())
            sounding.endTailsUntil (to - 1);

        wasPlaying = true;
        block.report.changed = true;
    }
    else if (block.canSend || !wasPlaying)
    {
        if (wasPlaying)
        {
            block.report.changed = true;
            stopAll (from);
            anchor.newStrikeEpoch();
        }

        wasPlaying = false;
    }
}

void Player::finishBlock (Block& block)
{
    const auto host = block.hostIsPlaying;
    const auto playingSlot = switcher.getPlayingSlot();
    auto& report = block.report;

    if (wasPlaying)
    {
        const auto& grid = anchor.gridFor (playingSlot, host);
        const auto endTime = grid.isValid() ? std::optional<FineTime> (grid.timeAt (anchor.blockStart (host) + block.numSamples))
                                            : std::nullopt;
        report.cursor = anchor.cursorAfter (endTime, block.transport.ppqPosition, block.ownClock, playingSlot);

        // Where in its loop the pattern stands at the block's end, for the editor's cursor.
        if (playingEvents().loopLength > 0)
            report.loopPosition = loopPositionAt (endTime, host);
    }

    anchor.advance (block.numSamples, block.hostMoves, playingSlot);
    switcher.endBlock (block.numSamples);
    catcher.endBlock();

    report.held = &router.heldNotes();
    report.playingSlot = playingSlot;
    report.queuedSlot = switcher.getQueuedSlot();
    report.slotByProgram = switcher.getSlotByProgram();
    report.taking = taker.isTaking();
    report.mpeSwitchedOn = router.isMpeSwitchedOn();
    report.changed = report.changed || switcher.hasSwitched() || report.slotByProgram >= 0;
}

void Player::sendClock (const Block& block, int from, int to) noexcept
{
    // What a block without samples sends would not arrive.
    if (!block.canSend)
        return;

    const bool host = block.hostIsPlaying;
    if (!settings.sendMidiClock || !clockRuns (block))
    {
        clockSender.stop (from);
        return;
    }

    clockSender.play (anchor.clockGrid (host), { from, to, anchor.blockStart (host), host, anchor.getRun (host), block.hostMoves || !host });
}

juce::int64 Player::loopPositionAt (std::optional<FineTime> time, bool hostIsPlaying)
{
    if (!time.has_value())
        return -1;

    const auto clock = patternClock.clockFor (switcher.getPlayingSlot(), hostIsPlaying);
    if (*time < clock.origin)
        return -1;

    const auto pass = passOf (0, *time, Fine::ofTicks (playingEvents().loopLength), clock);
    return Fine::ticksBelow (pass.patternStart + PatternClock::patternOffsetOf (pass, *time, clock));
}

//==============================================================================
void Player::stopAll (int offset)
{
    sounding.stopAll (playingEvents(), offset);
    catcher.forgetStrikes();
}

void Player::switchTo (int slot, int offset, bool hostIsPlaying)
{
    switcher.clearQueue();
    if (slot == switcher.getPlayingSlot())
        return;

    retireSounding (offset, hostIsPlaying);
    switcher.play (slot);
    startNewRun();
}

void Player::retireSounding (int offset, bool hostIsPlaying)
{
    sounding.retire (switcher.getPlayingSlot(), offset, hostIsPlaying);
}

void Player::restartAt (int offset)
{
    const auto playingSlot = switcher.getPlayingSlot();
    const auto& grid = anchor.gridFor (playingSlot, true);
    if (!anchor.isHostAnchored() || !grid.isValid() || playingEvents().timebase <= 0)
        return;

    // What sounds keeps its end; the pattern starts again from its loop start.
    retireSounding (offset, true);
    startNewRun();
    catcher.restart (playingSlot, anchor.blockStart (true) + offset, settings);
}

void Player::startNewRun() noexcept
{
    anchor.newStrikeEpoch();
    catcher.forgetStrikes();
}

const Groove& Player::grooveFor (int timebase, juce::int64 loopLength) noexcept
{
    const GrooveKey key { settings.swing, settings.swingStepsPerBeat, settings.gate, timebase, loopLength };
    if (!(key == grooveKey))
    {
        // Only a change of the values, not a new pattern or slot, moves steps that were due, and
        // only while the pattern plays on in the same run: after a start, a jump or a switch
        // nothing before the window's first time sounds.
        grooveChanged = wasPlaying && key.timebase == grooveKey.timebase && key.loopLength == grooveKey.loopLength
            && anchor.getStrikeEpoch() == lastWindowEpoch;
        previousGroove = groove;
        previousGrooveKey = grooveKey;
        groove = Groove (key.swing, key.stepsPerBeat, key.gate, key.timebase, key.loopLength);
        grooveKey = key;
        ++grooveValues;
    }
    return groove;
}

const Groove& Player::laneGrooveFor (int lane, int timebase, juce::int64 loopTicks) noexcept
{
    const GrooveKey key { grooveKey.swing, grooveKey.stepsPerBeat, grooveKey.gate, timebase, loopTicks };
    auto& lastOfLane = lane <= (int)laneGrooves.size() ? laneGrooves[(size_t)(lane - 1)] : otherLaneGroove;
    if (!(lastOfLane.key == key))
        lastOfLane = { key, Groove (key.swing, key.stepsPerBeat, key.gate, key.timebase, key.loopLength) };
    return lastOfLane.groove;
}

//==============================================================================
void Player::playWindow (const SampleGrid& grid, bool host, juce::int64 first, juce::int64 end, juce::int64 blockStart,
    std::optional<FineTime> playedUntil, BlockBudget& budget)
{
    auto& builtEvents = playingEvents();
    const auto timebase = builtEvents.timebase;
    const auto clock = patternClock.clockFor (switcher.getPlayingSlot(), host);
    const auto& mainGroove = grooveFor (timebase, builtEvents.loopLength);

    // Right after a swing or gate change, a step that the old values had not yet played but the
    // new ones place behind the play position sounds now, on the window's first sample.
    const bool changed = grooveChanged;
    grooveChanged = false;

    auto& actions = builtEvents.actions;
    auto& soundingEntries = builtEvents.sounding;

    // An event sounds at the first sample at or after its time: those of this window lie after
    // the time of its first sample's predecessor and no later than the time of its last sample.
    // Swing only ever delays, so the pattern times to look at reach back by its largest delay.
    const auto after = playedUntil.value_or (grid.timeAt (first - 1));
    const auto until = grid.timeAt (end - 1) + 1;
    const auto walkEnd = until + 2 * Fine::perTick;

    // Where playback begins (a start, a jump, a switch, a new own clock, the first key), it may
    // begin inside a roll whose note started before: its parts from there on sound. So may a swing
    // or gate change, which can open a gap between two parts in which nothing of the roll sounds.
    // Until every roll begun before has ended, the walk reaches back over the rolls' length too.
    const auto epoch = anchor.getStrikeEpoch();
    const bool rollsResume = epoch != lastWindowEpoch || (router.anyHeld() && !lastWindowHeld) || changed;
    if (rollsResume && rollWatchEpoch != epoch)
    {
        rollWatchEpoch = epoch;
        rollWatchUntil = Fine::minTime;
    }
    const bool rollsBegun = rollsResume || (rollWatchEpoch == epoch && after < rollWatchUntil);

    // Right after a change of the values times move, and where playback begins the walk finds the
    // rolls begun before: every loop is walked.
    if (changed)
        quietLanes.forgetAll();
    quietLanes.startWindow ({ epoch, timelinesTaken, grooveValues, patternClock.getChanges(), switcher.getPlayingSlot(), host }, after, until,
        skipsQuietLanes && !changed && !rollsBegun);

    // Most windows of a steady block find every loop quiet.
    const auto numLanes = 1 + (int)builtEvents.lanes.size();
    const bool allQuiet = quietLanes.allQuiet (numLanes);
    if (allQuiet)
        walksSkipped += numLanes;

    for (int lane = 0; !allQuiet && lane < numLanes; ++lane)
    {
        if (quietLanes.isQuiet (lane))
        {
            ++walksSkipped;
            continue;
        }

        const auto loop = PatternClock::laneLoop (builtEvents, lane);
        if (loop <= 0)
            continue;

        const auto& events = lane == 0 ? builtEvents.events : builtEvents.lanes[(size_t)(lane - 1)].events;
        const auto loopTicks = Fine::ticksBelow (loop);

        // A row with a loop of its own swings and gates within its own loop.
        const Groove laneBefore = changed ? Groove (previousGrooveKey.swing, previousGrooveKey.stepsPerBeat, previousGrooveKey.gate, timebase, loopTicks)
                                          : Groove();
        const auto& groove = lane == 0 ? mainGroove : laneGrooveFor (lane, timebase, loopTicks);
        const Groove* before = changed ? &laneBefore : nullptr;

        const auto lookBack = juce::jmax (groove.maxDelay(), before != nullptr ? before->maxDelay() : FineTime (0));
        const auto reach = lookBack > 0 ? Fine::ceilDiv (lookBack * clock.denominator, clock.numerator) : FineTime (0);
        const auto plainStart = juce::jmax (clock.origin, after - reach);

        // Where playback begins, the walk reaches back over the longest roll too, for the rolls alone.
        const auto rollReach = rollsBegun ? builtEvents.longestRoll : FineTime (0);
        const auto walkReach = rollReach > 0 ? Fine::ceilDiv ((lookBack + rollReach) * clock.denominator, clock.numerator) : reach;

        if (rollsResume)
            rollWatchUntil = juce::jmax (rollWatchUntil, until + walkReach);

        const auto walkStart = juce::jmax (clock.origin, after - walkReach);

        // The earliest time after the window that the walk sees, for the windows to come.
        auto nextDue = Fine::maxTime;
        bool walked = false;
        bool struck = false; // a roll struck brings times that later windows see

        // Walk the song's time pass by pass: each pass of the loop, cut short where a loop reset
        // comes first.
        auto t = walkStart;
        for (; t < walkEnd && budget.passes-- > 0 && budget.messages > 0;)
        {
            walked = true;
            const auto pass = passOf (lane, t, loop, clock);
            const auto passWalkEnd = juce::jmin (walkEnd, pass.end);
            const auto passLength = pass.patternLength;

            // Nothing of a pass sounds once the next one has begun. Consecutive windows share out
            // the times between them, so an event plays once even where inexact arithmetic (a far
            // transport, an odd tempo) would place it a sample outside: it is held inside.
            auto add = [&] (PlaybackAction::Kind kind, FineTime time, std::uint32_t index, int part = 0)
            {
                if (time >= pass.end || time <= after || time >= until)
                {
                    if (time >= until && time < pass.end)
                        nextDue = juce::jmin (nextDue, time);
                    return;
                }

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
                    if (struckInPass (entry, pass.start, part))
                        continue;

                    const auto partStart = start + part * partLength;
                    auto on = PatternClock::songTimeOf (pass, groove.place (partStart, passLength), clock);
                    auto off = PatternClock::songTimeOf (pass, groove.place (partStart + partLength, passLength), clock);

                    // Left behind by the change: late, with the length the new values give it.
                    if (before != nullptr && on <= after
                        && PatternClock::songTimeOf (pass, before->place (start + part * oldPartLength, passLength), clock) > after)
                    {
                        off = after + 1 + (off - on);
                        on = after + 1;
                    }

                    add (PlaybackAction::noteOn, on, index, part);
                    add (PlaybackAction::noteOff, off, index, part);
                }
            };

            actions.clear();

            if (t == pass.start)
                add (PlaybackAction::passStart, pass.start, (std::uint32_t)lane);

            for (const auto index : soundingEntries)
            {
                const auto& entry = builtEvents.data[index];
                if (entry.lane != lane)
                    continue;

                // What sounds keeps its end; the parts still to come take the values of now.
                add (PlaybackAction::noteOff, PatternClock::songTimeOf (pass, entry.endTime, clock), index, PlaybackAction::asStruck);
                if (entry.ratchet > 1)
                    addParts (entry, index, entry.part + 1, groove.partLength (entry), before != nullptr ? before->partLength (entry) : FineTime (0));
            }

            const auto fromTick = Fine::ticksBelow (PatternClock::patternOffsetOf (pass, t, clock));
            const auto toOffset = PatternClock::patternOffsetOf (pass, passWalkEnd, clock);
            auto plainFromTick = fromTick;
            if (t < plainStart)
                plainFromTick = plainStart < pass.end ? Fine::ticksBelow (PatternClock::patternOffsetOf (pass, plainStart, clock))
                                                      : std::numeric_limits<juce::int64>::max();

            auto it = std::lower_bound (events.begin(), events.end(), fromTick,
                [] (const BuiltEvent& e, juce::int64 time)
                { return e.time < time; });

            // The events before the walk's end and the pass's, in whole ticks: the first tick at or
            // after each.
            const auto passEndTick = Fine::ticksBelow (passLength + Fine::perTick - 1);
            const auto endTick = juce::jmin (Fine::ticksBelow (toOffset + Fine::perTick - 1), passEndTick);

            for (; it != events.end() && it->time < endTick; ++it)
            {
                for (const auto index : it->noteOns)
                {
                    const auto& entry = builtEvents.data[index];
                    if (it->time < plainFromTick && entry.ratchet <= 1)
                        continue;
                    if (playsInPass (entry, builtEvents.seed, pass.key))
                        addParts (entry, index, 0, groove.partLength (entry), before != nullptr ? before->partLength (entry) : FineTime (0));
                }
            }

            // The walk's last pass: the notes it did not reach start no earlier than the first of
            // them, and those of the next pass when it begins. Swing only ever delays.
            if (passWalkEnd >= walkEnd)
            {
                nextDue = juce::jmin (nextDue, pass.end);
                if (it != events.end() && it->time < passEndTick)
                    nextDue = juce::jmin (nextDue, PatternClock::songTimeOf (pass, Fine::ofTicks (it->time), clock));
            }

            if (!actions.empty())
            {
                std::sort (actions.begin(), actions.end());

                playingPass = pass;
                playingClock = clock;
                for (const auto& action : actions)
                {
                    budget.messages -= perform (action, static_cast<int> (action.sample - blockStart), groove);

                    // What a strike leaves sounding ends at a time the next windows see.
                    if (action.kind == PlaybackAction::noteOn)
                    {
                        const auto& entry = builtEvents.data[action.index];
                        if (entry.ratchet > 1)
                            struck = true;
                        else if (entry.lastNote >= 0)
                            nextDue = juce::jmin (nextDue, PatternClock::songTimeOf (pass, entry.endTime, clock));
                    }
                }
            }

            t = passWalkEnd;
        }

        if (walked && !struck && t >= walkEnd && !changed)
            quietLanes.remember (lane, nextDue);
        else
            quietLanes.forget (lane);
    }

    lastWindowEpoch = anchor.getStrikeEpoch();
    lastWindowHeld = router.anyHeld();
}

int Player::perform (const PlaybackAction& action, int offset, const Groove& groove)
{
    auto& builtEvents = playingEvents();
    auto& soundingEntries = builtEvents.sounding;

    // The notes the last slot left sounding end in time order with this slot's.
    auto messages = sounding.hasTails() ? sounding.endTailsUntil (offset) : 0;

    if (action.kind == PlaybackAction::passStart)
    {
        // Every pass through the loop start stops whatever of its loop still sounds, e.g. after
        // a loop reset; a row with a loop of its own has passes of its own.
        const auto lane = static_cast<int> (action.index);
        size_t kept = 0;
        for (const auto index : soundingEntries)
        {
            if (builtEvents.data[index].lane == lane)
                messages += sounding.silence (builtEvents.data[index], offset);
            else
                soundingEntries[kept++] = index;
        }
        soundingEntries.resize (kept);
        return messages;
    }

    auto& entry = builtEvents.data[action.index];

    // A part's end stops it, not a later part struck before it (after a swing or gate change); the
    // end of what sounded as the window began stops that only, not a strike since (after a jump).
    if (action.kind == PlaybackAction::noteOff)
    {
        const bool stopsIt = action.part == PlaybackAction::asStruck ? PatternClock::songTimeOf (playingPass, entry.endTime, playingClock) == action.time
                                                                     : action.part == entry.part;
        return stopsIt ? messages + sounding.stopEntry (builtEvents, entry, action.index, offset) : messages;
    }

    // The step has had its turn in this pass, whether or not a key was there to sound it. Passes
    // are told apart by their exact start: above 1x two of them can begin within one song tick.
    const bool inPass = entry.struckEpoch == anchor.getStrikeEpoch() && entry.struckPass == playingPass.start;

    // A part sounds once a pass, though the roll that sounds and the walk over its note both bring it.
    if (inPass && ((entry.struckParts >> (action.part & 7)) & 1) != 0)
        return messages;

    // An earlier part of the roll still sounds (a change of values brought this one sooner), or
    // a roll's part finds its entry sounding from before a jump: the part is struck anew.
    const bool earlierPartSounds = entry.lastNote >= 0 && (inPass || entry.ratchet > 1);

    if (!inPass)
    {
        entry.struckEpoch = anchor.getStrikeEpoch();
        entry.struckPass = playingPass.start;
        entry.struckParts = 0;
    }
    entry.struckParts |= static_cast<std::uint8_t> (1u << (action.part & 7));

    if (!router.anyHeld())
        return messages;

    double velocity = 0.0;
    const auto note = router.noteFor (entry, velocity, settings);
    if (note < 0)
        return messages;

    // The note it sounds now ends where this strike of it would: at the end of its part.
    const auto partLength = groove.partLength (entry);
    entry.part = action.part;
    // A part that sounds late, after a swing or gate change, keeps its length.
    const auto partStart = Fine::ofTicks (entry.start) + action.part * partLength;
    const auto late = juce::jmax (FineTime (0), PatternClock::patternOffsetOf (playingPass, action.time, playingClock) - groove.place (partStart, playingPass.patternLength));
    entry.endTime = groove.place (partStart + partLength, playingPass.patternLength) + late;

    if (note == entry.lastNote && !earlierPartSounds)
        return messages;

    // An entry sounds one note. Struck again before its end with another one (a host loop
    // jumped back over its start after the held keys changed), it releases the old one first,
    // which would otherwise hang until the transport stops.
    messages += sounding.stopEntry (builtEvents, entry, action.index, offset);

    // Stored clamped so that the note-off and the sounding-note set name the channel really used.
    entry.lastNote = static_cast<int> (note);
    entry.lastChannel = SoundingNotes::channelOf (settings.outputChannel);
    if (router.isMpe (settings))
        messages += router.takeMpeChannel (entry, velocity, offset, settings);
    entry.struckSample = anchor.getBlockFirstSample() + offset;
    catcher.remember (action.index);

    // The last slot's note of the same key ends here, or its later note-off would cut this one.
    messages += sounding.strike (entry.lastChannel, entry.lastNote, velocity, offset);
    soundingEntries.insert (std::lower_bound (soundingEntries.begin(), soundingEntries.end(), action.index), action.index);

    return messages;
}
