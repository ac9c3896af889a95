/*
 * Joins three sides that run on different threads: the host and editor that change settings, the
 * audio callback that plays, and the saved state. A pattern edit happens under the pattern's
 * mutex, then a new timeline is built and published through pendingEvents. The next audio block
 * takes it over and passes the used object back through retiredFifo, to be deleted by a later
 * rebuild or the destructor. Settings and one-shot requests reach the player through parameters
 * and atomics, and its report returns through atomics. Restoring a state uses the same paths, but
 * leaves the editor state and undo history for the message thread when called from another one.
 */
#include "Kestrova.h"

#include "settings/StrictXml.h"

#include <cmath>

namespace
{
using PatternLock = std::lock_guard<std::recursive_mutex>;

// The order matters, since setLatchMode casts the enum straight to an index here. The texts matter
// too: the saved state stores the name and looks it up in this list again.
const juce::StringArray latchModeNames { "Off", "Latch", "Add", "Transpose" };
const juce::String sustainHoldsKeysText { "holdsKeys" };

// A whole percentage from a state that came from outside: missing or not a number gives the
// fallback, anything else is rounded and held within the range.
int percentOf (const juce::var& value, int fallback, int low, int high) noexcept
{
    // A property that the tree lacks arrives as a void var.
    if (value.isVoid())
        return fallback;

    const auto number = StrictXml::doubleOf (value, fallback);
    // An infinity goes to the end of the range on its side; a NaN fails the comparison and takes
    // the low end.
    if (!std::isfinite (number))
        return number > 0.0 ? high : low;

    // Clamped while still a double, because a huge value would not fit the int. With a range of 50
    // to 75, 62.6 gives 63 and 1e12 gives 75.
    return juce::roundToInt (juce::jlimit ((double)low, (double)high, number));
}
} // namespace

//==============================================================================
Kestrova::Kestrova()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::mono(), true)
                          .withOutput ("Output", juce::AudioChannelSet::mono(), true))
{
    globalSettings.markChanged();

    // addParameter takes ownership, so each member set in this constructor is a plain pointer that
    // stays valid as long as the processor does. The number beside each ID is JUCE's version hint,
    // by which Audio Unit parameters are ordered: a parameter added later needs a higher hint, or
    // it would shift the existing ones.
    auto octavesParameter = std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { "octaves", 1 }, "Octaves", true,
        juce::AudioParameterBoolAttributes().withLabel ("Overflow octave transposition"));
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

    // Index 0 is eighths and 1 is sixteenths, the default; readSettings turns them into 2 and 4
    // steps per beat.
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
}

Kestrova::~Kestrova()
{
    editorNotifier.detach();
    // A timeline is left here if no block ran after the last rebuild. The ones that blocks did
    // take over wait in the fifo, so both places need emptying.
    delete pendingEvents.exchange (nullptr);
    freeRetiredEvents();
}

//==============================================================================
void Kestrova::setInputMidiChannel (int channel) noexcept
{
    inputMidiChannel.store (channel);
    // Both requests are only flags for the next block, as the held keys belong to the audio
    // thread.
    clearInputNotesRequested.store (true);
    requestStopAll();
}

void Kestrova::setOutputMidiChannel (int channel) noexcept
{
    // The keys held on the input stay valid, so unlike a change of input channel this does not
    // clear them.
    outputMidiChannel.store (channel);
    requestStopAll();
}

NonPlayingMode Kestrova::getEffectiveNonPlayingMode() const noexcept
{
    // NONE means that this instance has no choice of its own and follows the global setting.
    // readSettings calls this in every block, so it must not wait for a lock.
    const auto overrideMode = nonPlayingModeOverride.load (std::memory_order_relaxed);
    if (overrideMode != NonPlayingMode::NONE)
        return overrideMode;

    return globalSettings.getNonPlayingModeLockFree();
}

void Kestrova::setOctaves (bool on)
{
    // Writing only on a difference keeps the host from being notified of a change that is none.
    // The host's scale is normalised, hence 1 and 0.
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
    // Clamped before the comparison, so a value beyond the limit counts as no change when the
    // parameter is already at that limit.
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
    // Captured before the seed changes; recordPatternChange compares it with the state afterwards.
    const auto before = PatternChange::capture (*this);
    {
        const PatternLock lock (pattern.getMutex());
        auto next = pattern.seed;
        // Draws again if the old seed comes up, so the command always changes the pattern and
        // always leaves an undo step.
        while (next == pattern.seed)
            next = static_cast<juce::uint32> (juce::Random::getSystemRandom().nextInt());
        pattern.seed = next;
    }

    requestRebuild();
    recordPatternChange (before, "New variation");
}

void Kestrova::recordPatternChange (const PatternChange::State& before, const juce::String& name)
{
    // Called after the change is made. An edit that ended where it began adds no step to the
    // history.
    auto after = PatternChange::capture (*this);
    if (PatternChange::same (before, after))
        return;

    // A transaction of its own makes each recorded change one undo step under its name. The
    // manager owns the action and runs its perform at once, although the new state is already in
    // place.
    undoManager.beginNewTransaction (name);
    undoManager.perform (new PatternChange (*this, before, std::move (after)));
}

PatternChange::State Kestrova::getPatternState()
{
    return { pattern, getLoopReset() };
}

void Kestrova::setPatternState (const PatternChange::State& state)
{
    // Sets both parts without recording anything, in contrast to changePattern.
    setLoopReset (state.loopReset);
    setPattern (state.pattern);
}

void Kestrova::changePattern (const Pattern& newPattern, double newLoopReset, const juce::String& name)
{
    // Has to come before both setters, or undo would bring back a half-changed state.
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

// One body for both sample types, which matter only for the audio buffer; the MIDI work is the
// same for either.
template <typename Sample>
void Kestrova::processBlockImpl (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // Input audio passes through; output channels without an input counterpart are silenced.
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, buffer.getNumSamples());

    processPattern (buffer.getNumSamples(), midi);
}

//==============================================================================
void Kestrova::requestRebuild()
{
    // The pattern's mutex also keeps two threads from rebuilding at once.
    const PatternLock lock (pattern.getMutex());
    // Building allocates, and this method also locks and deletes, so it must stay off the audio
    // thread. The lock keeps the pattern still while it is read.
    auto rebuilt = std::make_unique<BuiltEvents> (pattern.buildEvents());

    // Emptied before the new timeline is published, because from then on a block may retire it at
    // any moment.
    freeRetiredEvents();

    // A timeline that no block took over yet is replaced; only this exchange can see it.
    delete pendingEvents.exchange (rebuilt.release());
}

void Kestrova::freeRetiredEvents()
{
    // The reading end of the fifo, which allows one reader at a time: requestRebuild calls this
    // under the pattern's mutex. Ready entries may wrap round the end of the array, hence two
    // ranges. In a fifo of 4 slots with 2 entries from slot 3, the first range is slot 3 and the
    // second slot 0. The slots become free for writing when the scope ends, after the deletes.
    const auto scope = retiredFifo.read (retiredFifo.getNumReady());
    for (auto i = 0; i < scope.blockSize1; ++i)
        delete retiredEvents[static_cast<size_t> (scope.startIndex1 + i)];
    for (auto i = 0; i < scope.blockSize2; ++i)
        delete retiredEvents[static_cast<size_t> (scope.startIndex2 + i)];
}

void Kestrova::takeOverRebuild()
{
    // The exchange makes this block the sole owner, so a rebuild running at the same time cannot
    // delete the timeline while the player takes it over.
    auto* rebuilt = pendingEvents.exchange (nullptr);
    if (rebuilt == nullptr)
        return;

    player.takeOver (*rebuilt);

    // Every rebuild empties the fifo before it publishes, so it always has room.
    const auto scope = retiredFifo.write (1);
    // Parking the pointer leaves the delete to another thread. The last branch, which frees it
    // here, is the fallback that keeps it from leaking if the fifo gave no slot.
    if (scope.blockSize1 == 1)
        retiredEvents[static_cast<size_t> (scope.startIndex1)] = rebuilt;
    else if (scope.blockSize2 == 1)
        retiredEvents[static_cast<size_t> (scope.startIndex2)] = rebuilt;
    else
        delete rebuilt;

    notifyEditor();
}

void Kestrova::processPattern (int numSamples, juce::MidiBuffer& midi)
{
    // First, so that this block already plays the newest timeline.
    takeOverRebuild();

    // Read exactly once per block, since reading moves the expected position on. After a playing
    // block of 512 samples at sample 1000 it expects 1512; a second read at 1000 would look like a
    // jump.
    const auto transport = hostTransport.read (getPlayHead(), numSamples, getSampleRate());
    publish (player.playBlock (transport, readSettings(), takeRequests(), midi, numSamples));
}

Player::Settings Kestrova::readSettings() const noexcept
{
    // A snapshot, so the whole block plays with one set of values even if a parameter moves
    // meanwhile. Relaxed loads suffice because each value stands on its own.
    Player::Settings settings;
    settings.sampleRate = getSampleRate();
    settings.loopResetBeats = loopReset.load (std::memory_order_relaxed);
    settings.octaves = octaves->get();
    settings.usingInputVelocity = usingInputVelocity->get();
    settings.swing = swing->get();
    settings.swingStepsPerBeat = swingGrid->getIndex() == 0 ? 2 : 4;
    settings.gate = gate->get();
    settings.latch = getLatchMode();
    settings.sustainHoldsKeys = sustainHoldsKeys.load (std::memory_order_relaxed);
    settings.inputChannel = inputMidiChannel.load (std::memory_order_relaxed);
    settings.outputChannel = outputMidiChannel.load (std::memory_order_relaxed);
    settings.nonPlayingMode = getEffectiveNonPlayingMode();
    return settings;
}

Player::Requests Kestrova::takeRequests() noexcept
{
    // Reading and clearing in one step gives each request to one block only; one raised just
    // afterwards waits for the next, and repeats before a block merge into one. The order here
    // must match the fields of Requests.
    return { stopAllRequested.exchange (false), clearInputNotesRequested.exchange (false),
        releaseSustainRequested.exchange (false) };
}

void Kestrova::publish (const Player::Report& report) noexcept
{
    timeSigNumerator.store (report.timeSigNumerator, std::memory_order_relaxed);
    timeSigDenominator.store (report.timeSigDenominator, std::memory_order_relaxed);
    // A negative count leaves the stored one as it was, which may be the one restored from a
    // state.
    if (report.numHeldNotes >= 0)
        numInputNotes.store (report.numHeldNotes, std::memory_order_relaxed);
    lastPosition.exchange (report.cursor);
    // One bit per note: the first word has notes 0 to 63, the second 64 to 127.
    heldNoteBits[0].store (report.heldNoteBits[0], std::memory_order_relaxed);
    heldNoteBits[1].store (report.heldNoteBits[1], std::memory_order_relaxed);

    if (report.changed)
        notifyEditor();
}

std::vector<int> Kestrova::getHeldNoteNumbers() const
{
    std::vector<int> notes;
    // The upper part of the number picks the word and the lower six bits the position: note 72 is
    // word 1, bit 8. The result is ascending.
    for (int note = 0; note < 128; ++note)
        if ((heldNoteBits[(size_t)(note >> 6)].load (std::memory_order_relaxed) >> (note & 63)) & 1)
            notes.push_back (note);
    return notes;
}

//==============================================================================
juce::ValueTree Kestrova::toValueTree() const
{
    juce::ValueTree state (stateType);
    state.appendChild (pattern.toValueTree(), nullptr);
    {
        const std::lock_guard<std::mutex> lock (pendingEditorStateMutex);
        // A restored editor state that the message thread has not applied yet is newer than
        // editorState, so saving right after a restore must write that one.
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

    // Written only when set, so that a state without them keeps the bytes it always had.
    if (swing->get() != straightSwing)
        state.setProperty (swingId, swing->get(), nullptr);
    // Stored by name, not index. Reading takes anything but "1/8" as sixteenths, which is why the
    // default can be left out.
    if (getSwingGrid() != SwingGrid::sixteenths)
        state.setProperty (swingGridId, swingGrid->getCurrentChoiceName(), nullptr);
    if (gate->get() != fullGate)
        state.setProperty (gateId, gate->get(), nullptr);
    if (getLatchMode() != LatchMode::off)
        state.setProperty (latchId, latch->getCurrentChoiceName(), nullptr);
    if (sustainHoldsKeys.load())
        state.setProperty (sustainPedalId, sustainHoldsKeysText, nullptr);

    return state;
}

void Kestrova::getStateInformation (juce::MemoryBlock& destData)
{
    destData.setSize (0);
    juce::MemoryOutputStream stream (destData, false);
    stream.writeString (toValueTree().toXmlString());
    // The stream may have grown the block beyond what was written; flushing trims it to the real
    // size.
    stream.flush();
}

void Kestrova::setStateInformation (const void* data, int sizeInBytes)
{
    // An empty block leaves the instance as it is, as do text that does not parse and a tree of
    // another type below.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    juce::MemoryInputStream stream (data, static_cast<size_t> (sizeInBytes), false);
    const auto text = stream.readString();

    const auto xml = StrictXml::parse (text);
    if (xml == nullptr)
        return;

    const auto state = juce::ValueTree::fromXml (*xml);
    if (!state.isValid() || !state.hasType (stateType))
        return;

    // Everything is read before anything of the instance changes, so a bad block changes nothing.
    std::optional<Pattern> restoredPattern;
    // Stays empty if the state has no editor part, and the current editor state is then kept.
    std::optional<EditorState> restoredEditorState;

    try
    {
        restoredPattern.emplace (Pattern::fromValueTree (state.getChildWithName (Pattern::treeType)));

        const auto editorTree = state.getChildWithName (EditorState::treeType);
        if (editorTree.isValid())
            restoredEditorState = EditorState::fromValueTree (editorTree);
    }
    catch (const std::invalid_argument&)
    {
        // Nothing has been assigned to the instance yet, so leaving here needs no undoing.
        return;
    }

    if (restoredEditorState.has_value())
    {
        const std::lock_guard<std::mutex> lock (pendingEditorStateMutex);

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            // An older state still waiting would otherwise overwrite this one at the next
            // applyPendingEditorState.
            pendingEditorState.reset();
            editorState = *restoredEditorState;
        }
        else
        {
            // editorState is left to the message thread, which fetches this copy through
            // applyPendingEditorState.
            pendingEditorState = *restoredEditorState;
        }
    }

    // For the properties tested with hasProperty, a missing one keeps the instance's current
    // value. Swing, grid, gate, latch and pedal further down go to their defaults instead, because
    // toValueTree leaves them out when they have those values.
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
        // Restoring the same channel keeps the held keys, so a playing pattern is not cut off by
        // it.
        if (inputMidiChannel.exchange (channel) != channel)
            clearInputNotesRequested.store (true);
    }

    if (state.hasProperty (nonPlayingModeOverrideId))
        nonPlayingModeOverride.store (nonPlayingModeFromString (state[nonPlayingModeOverrideId].toString()));

    // A state from before swing and gate existed plays straight and at the drawn lengths.
    *swing = percentOf (state[swingId], straightSwing, minSwing, maxSwing);
    *swingGrid = state[swingGridId].toString() == "1/8" ? 0 : 1;
    *gate = percentOf (state[gateId], fullGate, minGate, maxGate);
    *latch = juce::jmax (0, latchModeNames.indexOf (state[latchId].toString()));
    // Goes through the setter, so that switching the pedal off here also releases the keys it
    // held.
    setSustainHoldsKeys (state[sustainPedalId].toString() == sustainHoldsKeysText);

    // Last of the playback settings, so they are all stored when the rebuilt timeline is
    // published.
    setPattern (*restoredPattern);

    // The history was of the pattern the host has just replaced.
    if (juce::MessageManager::existsAndIsCurrentThread())
        undoManager.clearUndoHistory();
    else
        clearHistoryRequested.store (true);
}

void Kestrova::applyPendingEditorState()
{
    // Meant for the message thread: it does what a restore on another thread had to put off. The
    // flag is cleared as it is read, so one restore clears the history once.
    if (clearHistoryRequested.exchange (false))
        undoManager.clearUndoHistory();

    const std::lock_guard<std::mutex> lock (pendingEditorStateMutex);
    if (pendingEditorState.has_value())
    {
        editorState = *pendingEditorState;
        pendingEditorState.reset();
    }
}

void Kestrova::setPattern (const Pattern& newPattern)
{
    {
        // requestRebuild locks again for itself. If another thread changes the pattern in between,
        // the rebuild simply includes that change.
        const PatternLock lock (pattern.getMutex());
        pattern = newPattern;
    }

    requestRebuild();
}

bool Kestrova::loadPatternFromFile (const juce::File& file)
{
    // A file that cannot be loaded leaves the pattern untouched and returns false. A successful
    // load records no undo step here.
    const auto loaded = Pattern::loadFromFile (file);
    if (!loaded.has_value())
        return false;

    setPattern (*loaded);
    return true;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plug-in wrapper calls this for each instance and takes ownership of the result.
    return new Kestrova();
}
