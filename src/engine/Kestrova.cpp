/*
 * Turns held MIDI keys into a pattern inside a JUCE plug-in, and saves and restores everything
 * that shapes it. Other threads leave settings and requests in atomics; each block gathers them
 * into one set of settings and one set of requests, lets the player or the MIDI clock follower
 * fill the MIDI buffer, and publishes the report back into atomics for the editor. Patterns are
 * compiled into timelines on the thread that asks for it, and the next block takes them over
 * before it plays. Work the audio thread must not do, such as moving a host parameter, waits in an
 * atomic for the message thread's timer.
 */
#include "Kestrova.h"

#include "BehaviourState.h"

#include "settings/StrictXml.h"

namespace
{
using PatternLock = std::lock_guard<std::recursive_mutex>;
} // namespace

//==============================================================================
Kestrova::Kestrova()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::mono(), true)
                          .withOutput ("Output", juce::AudioChannelSet::mono(), true))
{
    globalSettings.markChanged();

    // The number in each ParameterID is JUCE's version hint, by which Audio Units order their
    // parameters: a released parameter keeps its hint, and a new one needs a higher one.
    auto octavesParameter = std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { "octaves", 1 }, "Octaves", true,
        juce::AudioParameterBoolAttributes().withLabel ("Overflow octave transposition"));
    // The raw pointer is fetched before release() empties the unique_ptr. addParameter passes
    // ownership to the AudioProcessor base, so the member pointers stay valid for the life of the
    // instance and must not be deleted. The parameters below are set up the same way.
    octaves = octavesParameter.get();
    addParameter (octavesParameter.release());

    auto velocityParameter = std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { "usingInputVelocity", 1 }, "Input velocity", true,
        juce::AudioParameterBoolAttributes().withLabel ("Use input note velocity"));
    usingInputVelocity = velocityParameter.get();
    addParameter (velocityParameter.release());

    auto swingParameter = std::make_unique<juce::AudioParameterInt> (
        juce::ParameterID { swingId.toString(), 2 }, "Swing", minSwing, maxSwing, straightSwing,
        juce::AudioParameterIntAttributes().withLabel ("%"));
    swing = swingParameter.get();
    addParameter (swingParameter.release());

    // Index 0 is eighths and 1 sixteenths; setSwingGrid, getSwingGrid and readSettings rely on
    // that order.
    auto swingGridParameter = std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { swingGridId.toString(), 2 }, "Swing grid", juce::StringArray { "1/8", "1/16" }, 1);
    swingGrid = swingGridParameter.get();
    addParameter (swingGridParameter.release());

    auto gateParameter = std::make_unique<juce::AudioParameterInt> (
        juce::ParameterID { gateId.toString(), 2 }, "Gate", minGate, maxGate, fullGate,
        juce::AudioParameterIntAttributes().withLabel ("%"));
    gate = gateParameter.get();
    addParameter (gateParameter.release());

    auto latchParameter = std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { latchId.toString(), 3 }, "Latch", latchModeNames, 0);
    latch = latchParameter.get();
    addParameter (latchParameter.release());

    // The choice index is the slot number, so the names must be added in slot order. A restored
    // state finds its slot by looking its name up in this list.
    juce::StringArray slotNames;
    for (int slot = 0; slot < numSlots; ++slot)
        slotNames.add (slotName (slot));
    auto slotParameter = std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { patternSlotId.toString(), 4 }, "Pattern", slotNames, 0);
    patternSlot = slotParameter.get();
    addParameter (slotParameter.release());
    // Host automation and playSlot both reach the player through this listener:
    // parameterValueChanged turns the new value into a slot request for the next block.
    patternSlot->addListener (this);

    // The names follow the order of rates, because readSettings uses the parameter's index to look
    // up the fraction. The default index 5 is the entry 1/1, "1x".
    juce::StringArray rateNames;
    for (const auto& r : rates)
        rateNames.add (r.name);
    auto rateParameter = std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { rateId.toString(), 5 }, "Rate", rateNames, defaultRate);
    rate = rateParameter.get();
    addParameter (rateParameter.release());

    auto retriggerParameter = std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { retriggerId.toString(), 5 }, "Retrigger", retriggerNames, 0);
    retrigger = retriggerParameter.get();
    addParameter (retriggerParameter.release());

    auto recordParameter = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "record", 6 }, "Record", false);
    record = recordParameter.get();
    addParameter (recordParameter.release());
    // takeRecorder is declared before player and so is destroyed after it: the pointer outlives
    // its user.
    player.setTakeRecorder (&takeRecorder);

    // Every slot has a timeline from the start, so that a switch finds one ready.
    for (int slot = 0; slot < numSlots; ++slot)
        requestRebuild (slot);

    // JUCE timers run on the message thread, so without a message manager none is started. The
    // callback then never comes, and passProgramSelectionToHost and collectTake have to be called
    // directly. At 20 Hz a program change's choice waits about 50 ms at most for the host
    // parameter, as long as the message thread is not busy.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimerHz (20);
}

Kestrova::~Kestrova()
{
    // Timer is a base class, so its own destructor would stop it after the members are gone. A
    // callback in between would use destroyed objects.
    stopTimer();
    // The parameter belongs to the AudioProcessor base and is still alive here, while this
    // listener is about to go.
    patternSlot->removeListener (this);
    editorNotifier.detach();
}

//==============================================================================
void Kestrova::setInputMidiChannel (int channel) noexcept
{
    // Keys held on the old channel send their note-offs there, where they no longer count. The
    // next block is therefore asked to forget the held keys as well as to stop what sounds.
    inputMidiChannel.store (channel);
    clearInputNotesRequested.store (true);
    requestStopAll();
}

void Kestrova::setOutputMidiChannel (int channel) noexcept
{
    // Sounding notes began on the old channel, so they are stopped. The held keys are not cleared,
    // because the input side has not changed.
    outputMidiChannel.store (channel);
    requestStopAll();
}

NonPlayingMode Kestrova::getEffectiveNonPlayingMode() const noexcept
{
    // NONE means that the instance overrides nothing and the global setting applies. The audio
    // thread comes through here for each block, hence the lock-free getter.
    const auto overrideMode = nonPlayingModeOverride.load (std::memory_order_relaxed);
    if (overrideMode != NonPlayingMode::NONE)
        return overrideMode;

    return globalSettings.getNonPlayingModeLockFree();
}

void Kestrova::setOctaves (bool on)
{
    // Comparing first keeps the host from being told of a change that is none.
    if (octaves->get() != on)
        octaves->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

void Kestrova::setUsingInputVelocity (bool on)
{
    if (usingInputVelocity->get() != on)
        usingInputVelocity->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

void Kestrova::setSwing (int percent)
{
    // The comparison uses the clamped value: with swing at 75, a request for 90 becomes 75 and
    // tells the host nothing.
    const auto clamped = juce::jlimit (minSwing, maxSwing, percent);
    if (swing->get() != clamped)
        *swing = clamped;
}

void Kestrova::setSwingGrid (SwingGrid grid)
{
    const auto index = grid == SwingGrid::eighths ? 0 : 1;
    if (swingGrid->getIndex() != index)
        *swingGrid = index;
}

void Kestrova::setGate (int percent)
{
    const auto clamped = juce::jlimit (minGate, maxGate, percent);
    if (gate->get() != clamped)
        *gate = clamped;
}

void Kestrova::setLatchMode (LatchMode mode)
{
    // The enum value is used as the choice index, and getLatchMode casts it back, so LatchMode and
    // latchModeNames must keep the same order.
    const auto index = static_cast<int> (mode);
    if (latch->getIndex() != index)
        *latch = index;
}

void Kestrova::setSustainHoldsKeys (bool holds) noexcept
{
    // Keys the pedal held are let go when the pedal stops holding them.
    if (sustainHoldsKeys.exchange (holds) && !holds)
        releaseSustainRequested.store (true);
}

void Kestrova::drawNewVariation()
{
    const auto before = PatternChange::capture (*this);
    slots.drawNewSeed (getEditedSlot());
    recordPatternChange (before, "New variation");
}

void Kestrova::recordPatternChange (const PatternChange::State& before, const juce::String& name)
{
    // The states are compared before a transaction begins, so an edit that changed nothing leaves
    // no empty step in the history.
    auto after = PatternChange::capture (*this);
    if (PatternChange::same (before, after))
        return;

    undoManager.beginNewTransaction (name);
    // The UndoManager takes ownership of the action and performs it at once, though the change is
    // already in place by then. Performing it must therefore give the same result when the
    // instance already holds the after state.
    undoManager.perform (new PatternChange (*this, before, std::move (after)));
}

PatternChange::State Kestrova::getPatternState()
{
    // The slot travels with its pattern, so that an undo puts the pattern back where it came from
    // even when another slot is being edited by then.
    return { getPattern(), getLoopReset(), getEditedSlot() };
}

void Kestrova::setPatternState (const PatternChange::State& state)
{
    setLoopReset (state.loopReset);
    setPattern (state.slot, state.pattern);

    // An undone or redone step shows the slot it changed.
    setEditedSlot (state.slot);
}

void Kestrova::changePattern (const Pattern& newPattern, double newLoopReset, const juce::String& name)
{
    // Captured before either setter runs; taken any later, the old loop reset or pattern would be
    // missing from the undo step.
    const auto before = PatternChange::capture (*this);
    setLoopReset (newLoopReset);
    setPattern (newPattern);
    recordPatternChange (before, name);
}

void Kestrova::setUpdateInfo (const UpdateInfo& info)
{
    const std::lock_guard<std::recursive_mutex> lock (updateInfoMutex);
    updateInfo = info;
}

//==============================================================================
void Kestrova::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl (buffer, midi);
}

void Kestrova::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl (buffer, midi);
}

template <typename Sample>
void Kestrova::processBlockImpl (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // Input audio passes through; output channels without an input counterpart are silenced.
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, buffer.getNumSamples());

    // Only the block's length goes on: the pattern works on the MIDI alone, which is why both
    // sample types can share this path.
    processPattern (buffer.getNumSamples(), midi);
}

//==============================================================================
void Kestrova::requestRebuild (int slot)
{
    // A slot out of range is clamped rather than refused: -1 rebuilds the first slot.
    slot = juce::jlimit (0, numSlots - 1, slot);
    const auto& pattern = getPattern (slot);

    // The pattern's mutex also keeps two threads from rebuilding it at once.
    const PatternLock lock (pattern.getMutex());
    // Compiling and allocating happen here, on the calling thread, and not in the audio callback.
    // Publishing stays under the lock as well, so that of two threads the one that built from the
    // older pattern cannot publish last. The mutex is recursive, so a caller that already holds it
    // for an edit does not deadlock.
    rebuilds.publish (slot, std::make_unique<BuiltEvents> (pattern.buildEvents()));
}

void Kestrova::takeOverRebuild()
{
    if (rebuilds.handTo (player) > 0)
        notifyEditor();
}

void Kestrova::processPattern (int numSamples, juce::MidiBuffer& midi)
{
    // Comes first, so that this block already plays the newest timelines.
    takeOverRebuild();

    const auto transport = hostTransport.read (getPlayHead(), numSamples, getSampleRate());
    const auto settings = readSettings();
    // takeRequests() clears what it returns, so it must run once per block; it stands in both
    // branches, but just one of them is evaluated. The MIDI buffer is passed by reference, as the
    // block's input and the place for its output.
    publish (settings.followMidiClock ? clockFollower.playBlock (player, transport, settings, takeRequests(), midi, numSamples)
                                      : player.playBlock (transport, settings, takeRequests(), midi, numSamples));
}

Player::Settings Kestrova::readSettings() const noexcept
{
    // The settings are copied once, so a change made during a block counts from the next one. The
    // loads are relaxed and independent of each other: two settings changed together may take
    // effect in different blocks.
    Player::Settings settings;
    settings.sampleRate = getSampleRate();
    settings.loopResetBeats = loopReset.load (std::memory_order_relaxed);
    settings.octaves = octaves->get();
    settings.usingInputVelocity = usingInputVelocity->get();
    settings.swing = swing->get();
    // Counted per quarter-note beat: two eighths or four sixteenths.
    settings.swingStepsPerBeat = swingGrid->getIndex() == 0 ? 2 : 4;
    settings.gate = gate->get();
    settings.latch = getLatchMode();
    settings.sustainHoldsKeys = sustainHoldsKeys.load (std::memory_order_relaxed);
    settings.inputChannel = inputMidiChannel.load (std::memory_order_relaxed);
    settings.outputChannel = outputMidiChannel.load (std::memory_order_relaxed);
    settings.nonPlayingMode = getEffectiveNonPlayingMode();
    settings.switchAt = switchAt.load (std::memory_order_relaxed);
    settings.programChangeSelects = programChangeSelects.load (std::memory_order_relaxed);
    // The index is clamped to the table before it is used. Index 7, for example, gives 3/2. The
    // rate stays a pair of integers, so thirds are not rounded.
    const auto& r = rates[(size_t)juce::jlimit (0, (int)rates.size() - 1, rate->getIndex())];
    settings.rateNumerator = r.numerator;
    settings.rateDenominator = r.denominator;
    settings.retrigger = getRetrigger();
    settings.catchMs = catchMs.load (std::memory_order_relaxed);
    settings.rowOrder = rowOrder.load (std::memory_order_relaxed);
    settings.recording = record->get();
    settings.scaleRows = scaleRows.load (std::memory_order_relaxed);
    settings.scaleRoot = scaleRoot.load (std::memory_order_relaxed);
    settings.scaleMode = scaleMode.load (std::memory_order_relaxed);
    settings.followMidiClock = followMidiClock.load (std::memory_order_relaxed);
    settings.sendMidiClock = sendMidiClock.load (std::memory_order_relaxed);
    settings.mpe = mpe.load (std::memory_order_relaxed);
    settings.pressureToVelocity = pressureToVelocity.load (std::memory_order_relaxed);
    return settings;
}

namespace
{
// A request is seldom set: a plain load tells, and only a set one costs the exchange.
template <typename Value>
Value take (std::atomic<Value>& request, Value none) noexcept
{
    // A request that the plain load just misses stays set and is taken by the next block. The
    // exchange reads and clears in one step, so a value stored in between is not lost: if slot 2
    // and then slot 5 are asked for before a block, the block gets 5.
    return request.load (std::memory_order_relaxed) == none ? none : request.exchange (none, std::memory_order_acquire);
}
} // namespace

Player::Requests Kestrova::takeRequests() noexcept
{
    Player::Requests requests;
    requests.stopAll = take (stopAllRequested, false);
    requests.clearInputNotes = take (clearInputNotesRequested, false);
    requests.releaseSustain = take (releaseSustainRequested, false);
    // -1 stands for no request, since 0 is a valid slot. Whether the switch is immediate is a flag
    // of its own, raised by a restored state.
    requests.selectSlot = take (slotRequest, -1);
    requests.selectAtOnce = take (slotAtOnce, false);
    return requests;
}

void Kestrova::publish (const Player::Report& report) noexcept
{
    timeSigNumerator.store (report.timeSigNumerator, std::memory_order_relaxed);
    timeSigDenominator.store (report.timeSigDenominator, std::memory_order_relaxed);
    // A negative count means that the block has none to report; the last one stays.
    if (report.numHeldNotes >= 0)
        numInputNotes.store (report.numHeldNotes, std::memory_order_relaxed);
    lastPosition.store (report.cursor, std::memory_order_relaxed);
    loopPosition.store (report.loopPosition, std::memory_order_relaxed);
    // Without held rows in the report, the mirror keeps those of an earlier block.
    if (report.held != nullptr)
        heldRows.write (report.held->rows, report.held->numRows);
    playingSlot.store (report.playingSlot, std::memory_order_relaxed);
    queuedSlot.store (report.queuedSlot, std::memory_order_relaxed);
    taking.store (report.taking, std::memory_order_relaxed);
    // The audio thread does not move the host parameter itself. It leaves the slot here, and the
    // timer passes it on through passProgramSelectionToHost.
    if (report.slotByProgram >= 0)
        slotForHost.store (report.slotByProgram);
    // The report can switch MPE on but not off, so a false one leaves the user's setting alone.
    if (report.mpeSwitchedOn)
        mpe.store (true, std::memory_order_relaxed);

    if (report.changed)
        notifyEditor();
}

//==============================================================================
juce::ValueTree Kestrova::toValueTree() const
{
    juce::ValueTree state (stateType);
    // Slot A is written even when it is empty. The restore takes the first pattern child for slot
    // A, so without this one the next slot's pattern would land there.
    state.appendChild (slots.getPattern (0).toValueTree(), nullptr);

    // Older builds read the first pattern child, slot A; the others follow it, when they hold notes.
    for (int slot = 1; slot < numSlots; ++slot)
    {
        // A slot left out here comes back as a default pattern, because the restore fills each
        // slot that has no child.
        if (!slotHasNotes (slot))
            continue;

        auto tree = slots.getPattern (slot).toValueTree();
        // The restore places the slots after A by this name and not by their position, since empty
        // ones leave gaps.
        tree.setProperty (slotId, slotName (slot), nullptr);
        state.appendChild (tree, nullptr);
    }

    {
        const std::lock_guard<std::mutex> lock (pendingEditorStateMutex);
        // A view state still waiting for the message thread is newer than the editor's, so it is
        // the one to save.
        state.appendChild ((pendingEditorState.has_value() ? *pendingEditorState : editorState).toValueTree(), nullptr);
    }

    state.setProperty (loopResetId, StrictXml::exactNumber (loopReset.load()), nullptr);
    state.setProperty (patternXmlId, patternXml, nullptr);
    state.setProperty (octavesId, octaves->get(), nullptr);
    state.setProperty (usingInputVelocityId, usingInputVelocity->get(), nullptr);
    state.setProperty (numInputNotesId, numInputNotes.load(), nullptr);
    state.setProperty (outputMidiChannelId, outputMidiChannel.load(), nullptr);
    state.setProperty (inputMidiChannelId, inputMidiChannel.load(), nullptr);
    state.setProperty (nonPlayingModeOverrideId, nonPlayingModeToString (nonPlayingModeOverride.load()), nullptr);

    // A program change's choice that the timer has not yet passed to the host is the newest.
    const auto pendingSlot = slotForHost.load();
    BehaviourState::write (*this, pendingSlot >= 0 ? pendingSlot : patternSlot->getIndex(), state);

    return state;
}

void Kestrova::getStateInformation (juce::MemoryBlock& destData)
{
    destData.setSize (0);
    juce::MemoryOutputStream stream (destData, false);
    stream.writeString (toValueTree().toXmlString());
    // The stream may have grown the block beyond what was written; flushing trims it to the real
    // size, which is the size the host stores.
    stream.flush();
}

void Kestrova::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // The stream reads the host's memory in place, without a copy. That memory is not needed once
    // the text has been read.
    juce::MemoryInputStream stream (data, static_cast<size_t> (sizeInBytes), false);
    const auto text = stream.readString();

    const auto xml = StrictXml::parse (text);
    if (xml == nullptr)
        return;

    const auto state = juce::ValueTree::fromXml (*xml);
    if (!state.isValid() || !state.hasType (stateType))
        return;

    // Everything is read before anything of the instance changes, so a bad block changes nothing.
    std::array<std::optional<Pattern>, numSlots> restoredPatterns;
    // Stays empty when the state holds no view, which is told apart below from a view that was
    // restored.
    std::optional<EditorState> restoredEditorState;

    try
    {
        restoredPatterns[0].emplace (Pattern::fromValueTree (state.getChildWithName (Pattern::treeType)));

        // Slots B to H follow slot A; one with a name that is no slot's, or a slot named twice,
        // is left out.
        bool first = true;
        // The first pattern child is slot A, which is already read. The exchange sits behind the
        // || so that a child of another type, such as the view state, does not use up the flag.
        for (const auto& child : state)
        {
            if (!child.hasType (Pattern::treeType) || std::exchange (first, false))
                continue;

            const auto name = child[slotId].toString();
            // "C" gives 2. An empty or longer name gives -1, and "A" gives 0; both fail the test
            // for slot >= 1 below.
            const auto slot = name.length() == 1 ? name[0] - 'A' : -1;
            if (slot >= 1 && slot < numSlots && !restoredPatterns[(size_t)slot].has_value())
                restoredPatterns[(size_t)slot].emplace (Pattern::fromValueTree (child));
        }

        const auto editorTree = state.getChildWithName (EditorState::treeType);
        if (editorTree.isValid())
            restoredEditorState = EditorState::fromValueTree (editorTree);
    }
    catch (const std::invalid_argument&)
    {
        return;
    }

    if (restoredEditorState.has_value())
    {
        const std::lock_guard<std::mutex> lock (pendingEditorStateMutex);

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            // An older state left by another thread would otherwise overwrite this newer one at
            // the next applyPendingEditorState.
            pendingEditorState.reset();
            editorState = *restoredEditorState;
        }
        else
        {
            pendingEditorState = *restoredEditorState;
        }
    }
    else
    {
        // A state saved without a view shows its pattern fitted.
        viewFitRequested.store (true);
    }

    // From here on, a single value missing from the state keeps what the instance has now. The
    // patterns below differ: every slot is replaced.
    if (state.hasProperty (loopResetId))
        loopReset.exchange (StrictXml::doubleOf (state[loopResetId], 0.0));

    if (state.hasProperty (octavesId))
        *octaves = static_cast<bool> (state[octavesId]);

    if (state.hasProperty (usingInputVelocityId))
        *usingInputVelocity = static_cast<bool> (state[usingInputVelocityId]);

    if (state.hasProperty (numInputNotesId))
        numInputNotes.store (static_cast<int> (state[numInputNotesId]));

    if (state.hasProperty (outputMidiChannelId))
        outputMidiChannel.store (static_cast<int> (state[outputMidiChannelId]));

    if (state.hasProperty (inputMidiChannelId))
    {
        // Keys held on the old input channel come up on one that no longer counts; forgotten now,
        // they would otherwise stay held and keep the pattern playing.
        const auto channel = static_cast<int> (state[inputMidiChannelId]);
        if (inputMidiChannel.exchange (channel) != channel)
            clearInputNotesRequested.store (true);
    }

    if (state.hasProperty (nonPlayingModeOverrideId))
        nonPlayingModeOverride.store (nonPlayingModeFromString (state[nonPlayingModeOverrideId].toString()));

    BehaviourState::read (*this, state);

    // Slots without a pattern in the state get an empty optional and so a default pattern;
    // otherwise notes from before the restore would stay in them.
    for (int slot = 0; slot < numSlots; ++slot)
        setPattern (slot, restoredPatterns[(size_t)slot].value_or (Pattern (Pattern::defaultTimebase)));

    // The restored slot plays from the first block on, not at the next switch point.
    *patternSlot = juce::jmax (0, patternSlot->choices.indexOf (state[patternSlotId].toString()));
    // It outdates a program change's choice still waiting for the timer, even where it equals
    // the parameter's value and so calls no listener.
    slotForHost.store (-1);
    // A slot name that is missing or unknown gives index -1 above, which is raised to 0, so such a
    // state plays slot A.
    slotRequest.store (patternSlot->getIndex());
    slotAtOnce.store (true);

    // JUCE sends synchronous change messages on the message thread only, so a restore on another
    // thread skips this call.
    if (juce::MessageManager::existsAndIsCurrentThread())
        getSlotBroadcaster().sendSynchronousChangeMessage();

    // The history was of the pattern the host has just replaced.
    if (juce::MessageManager::existsAndIsCurrentThread())
        undoManager.clearUndoHistory();
    else
        clearHistoryRequested.store (true);
}

void Kestrova::applyPendingEditorState()
{
    if (clearHistoryRequested.exchange (false))
        undoManager.clearUndoHistory();

    // The same mutex guards the write in setStateInformation and the read in toValueTree, so a
    // restore or a save on another thread does not meet a half-copied state.
    const std::lock_guard<std::mutex> lock (pendingEditorStateMutex);
    if (pendingEditorState.has_value())
    {
        editorState = *pendingEditorState;
        pendingEditorState.reset();
    }

    // Comes after the pending state is taken over, because that assignment replaces the whole view
    // state and would wipe the flag.
    if (viewFitRequested.exchange (false))
        editorState.fitPending = true;
}

void Kestrova::playSlot (int slot)
{
    slot = juce::jlimit (0, numSlots - 1, slot);
    patternSlot->beginChangeGesture();
    // The host expects a value from 0 to 1: with eight slots, slot 2 becomes 2/7, about 0.29. The
    // call also runs parameterValueChanged, which is how the slot reaches the player.
    patternSlot->setValueNotifyingHost (patternSlot->convertTo0to1 ((float)slot));
    patternSlot->endChangeGesture();
}

void Kestrova::parameterValueChanged (int, float)
{
    // Any thread, the audio thread among them: an atomic store only. The host parameter moving
    // after a program change already asked for that slot, and a later one may have asked since.
    if (passingSlotToHost.load() == juce::Thread::getCurrentThreadId())
        return;

    // A newer choice than a program change's that waits for the timer: that one is stale now.
    slotForHost.store (-1);
    // The value passed in is normalised, so the index is read from the parameter, which already
    // holds the new value. Just one parameter has this listener, so its index needs no check.
    slotRequest.store (patternSlot->getIndex());
}

void Kestrova::passProgramSelectionToHost()
{
    // The exchange takes the choice once, so the next timer call does not repeat it. A slot the
    // parameter already shows needs no gesture in the host.
    const auto slot = slotForHost.exchange (-1);
    if (slot < 0 || slot == patternSlot->getIndex())
        return;

    // playSlot calls parameterValueChanged on this same thread, which recognises the id and
    // returns. A plain flag would also swallow a change that the host makes on another thread
    // meanwhile.
    passingSlotToHost.store (juce::Thread::getCurrentThreadId());
    playSlot (slot);
    passingSlotToHost.store (nullptr);
}

int Kestrova::getCurrentProgram()
{
    if (!hasProgramList())
        return 0;

    // A program change's choice still waiting for the timer is the newest.
    const auto pendingSlot = slotForHost.load();
    return pendingSlot >= 0 ? pendingSlot : patternSlot->getIndex();
}

void Kestrova::setCurrentProgram (int index)
{
    // Any thread, the audio thread among them: atomic stores only. A program asks for its slot
    // as a program change on the input does: at the switch point, and only where those select.
    // Hosts also select a program as they load or restore an instance; a restored slot that
    // waits for its first block wins over that.
    if (!hasProgramList() || !juce::isPositiveAndBelow (index, numSlots) || !programChangeSelects.load() || slotAtOnce.load())
        return;

    // The first store makes the player switch; the second has the timer move the host parameter to
    // match. Until then getCurrentProgram already answers with the new index.
    slotRequest.store (index);
    slotForHost.store (index);
}

const juce::String Kestrova::getProgramName (int index)
{
    if (!hasProgramList())
        return "Default";

    return juce::isPositiveAndBelow (index, numSlots) ? slotName (index) : juce::String();
}

bool Kestrova::loadPatternFromFile (const juce::File& file)
{
    // The file is read in full before the edited slot is touched. Unlike changePattern, this
    // leaves the loop reset as it is.
    const auto loaded = Pattern::loadFromFile (file);
    if (!loaded.has_value())
        return false;

    setPattern (*loaded);
    return true;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plug-in wrappers call this for each instance and take ownership of the result.
    return new Kestrova();
}
