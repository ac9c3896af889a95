#pragma once

#include "EditorNotifier.h"
#include "EditorState.h"
#include "HeldKeys.h"
#include "HeldRowsMirror.h"
#include "HostTransport.h"
#include "MidiClockFollower.h"
#include "Pattern.h"
#include "PatternChange.h"
#include "Player.h"
#include "SlotEditor.h"
#include "TakeCollector.h"
#include "TimelineHandOver.h"
#include "settings/GlobalSettings.h"
#include "settings/NonPlayingMode.h"
#include "settings/UpdateInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// The plug-in's audio processor: a MIDI effect that plays the held notes as the pattern, in time
// with the host's transport or with its own clock while the host is stopped.
class Kestrova : public juce::AudioProcessor,
                 public PatternChange::Target,
                 private juce::AudioProcessorParameter::Listener,
                 private juce::Timer
{
public:
    static inline const juce::Identifier stateType { "kestrovaPlugin" };
    static inline const juce::Identifier loopResetId { "loopReset" };
    static inline const juce::Identifier patternXmlId { "patternXml" };
    static inline const juce::Identifier octavesId { "octaves" };
    static inline const juce::Identifier usingInputVelocityId { "usingInputVelocity" };
    static inline const juce::Identifier numInputNotesId { "numInputNotes" };
    static inline const juce::Identifier outputMidiChannelId { "outputMidiChannel" };
    static inline const juce::Identifier inputMidiChannelId { "inputMidiChannel" };
    static inline const juce::Identifier nonPlayingModeOverrideId { "nonPlayingModeOverride" };
    static inline const juce::Identifier swingId { "swing" };
    static inline const juce::Identifier swingGridId { "swingGrid" };
    static inline const juce::Identifier gateId { "gate" };
    static inline const juce::Identifier latchId { "latch" };
    static inline const juce::Identifier sustainPedalId { "sustainPedal" };
    static inline const juce::Identifier patternSlotId { "patternSlot" };
    static inline const juce::Identifier programChangeId { "programChange" };
    static inline const juce::Identifier switchAtId { "switchAt" };
    static inline const juce::Identifier slotId { "slot" };

    // The pattern slots, "A" to "H".
    static constexpr int numSlots = Player::numSlots;
    static juce::String slotName (int slot) { return SlotEditor::slotName (slot); }
    using SwitchAt = Player::SwitchAt;
    static inline const juce::StringArray latchModeNames { "Off", "Latch", "Add", "Transpose" };
    static inline const juce::StringArray switchAtNames { "Now", "Next beat", "Next bar", "End of pass" };
    static inline const juce::StringArray programChangeNames { "Passes through", "Selects pattern" };

    static inline const juce::Identifier rateId { "rate" };
    static inline const juce::Identifier retriggerId { "retrigger" };
    static inline const juce::Identifier catchMsId { "catchMs" };
    static inline const juce::Identifier rowOrderId { "rowOrder" };

    // The rate choices as fractions, and their names; "1x" is the default.
    struct Rate
    {
        int numerator, denominator;
        const char* name;
    };
    static constexpr std::array<Rate, 11> rates { { { 1, 4, "1/4x" }, { 1, 3, "1/3x" }, { 1, 2, "1/2x" }, { 2, 3, "2/3x" },
        { 3, 4, "3/4x" }, { 1, 1, "1x" }, { 4, 3, "4/3x" }, { 3, 2, "3/2x" }, { 2, 1, "2x" }, { 3, 1, "3x" }, { 4, 1, "4x" } } };
    static constexpr int defaultRate = 5;
    using Retrigger = Player::Retrigger;
    static inline const juce::StringArray retriggerNames { "Off", "On the beat", "On the key" };
    static constexpr int maxCatchMs = 60;
    using RowOrder = Player::RowOrder;
    static inline const juce::StringArray rowOrderNames { "Pitch", "Played" };

    static inline const juce::Identifier recordQuantiseId { "recordQuantise" };
    static inline const juce::Identifier recordOverdubId { "recordOverdub" };
    static inline const juce::Identifier beyondId { "beyond" };
    static inline const juce::Identifier scaleRootId { "scaleRoot" };
    static inline const juce::Identifier scaleModeId { "scaleMode" };
    static inline const juce::StringArray beyondNames { "Octaves", "Scale" };
    static inline const juce::Identifier followMidiClockId { "followMidiClock" };
    static inline const juce::Identifier sendMidiClockId { "sendMidiClock" };
    static inline const juce::Identifier mpeId { "mpe" };
    static inline const juce::Identifier pressureToVelocityId { "pressureToVelocity" };

    // Swing and gate in percent; 50 % swing is straight, 100 % gate plays the drawn lengths.
    static constexpr int straightSwing = 50;
    static constexpr int minSwing = 50;
    static constexpr int maxSwing = 75;
    static constexpr int fullGate = 100;
    static constexpr int minGate = 10;
    static constexpr int maxGate = 200;

    using LatchMode = HeldKeys::Latch;

    // The step that swing delays every second one of.
    enum class SwingGrid
    {
        eighths,
        sixteenths
    };

    Kestrova();
    ~Kestrova() override;

    //==============================================================================
    const juce::String getName() const override { return "Kestrova"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    // The slots are the programs, "A" to "H": Ardour, for one, sends a VST3 a track's program
    // changes only as a choice from its program list. An LV2 host gets them as MIDI, and would show
    // programs as presets, so the LV2 keeps the single program it always had.
    int getNumPrograms() override { return hasProgramList() ? numSlots : 1; }
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    // The LV2's single program needs a name in a host's list too.
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override { }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    void prepareToPlay (double, int) override { }
    void releaseResources() override { }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // Message-thread operations for the editor and the state code.

    // The pattern of the slot the editor edits, which is what the editor's operations, presets and
    // MIDI files work on.
    Pattern& getPattern() noexcept { return getPattern (getEditedSlot()); }
    Pattern& getPattern (int slot) noexcept { return slots.getPattern (slot); }
    void setPattern (const Pattern& newPattern) { setPattern (getEditedSlot(), newPattern); }
    void setPattern (int slot, const Pattern& newPattern) { slots.setPattern (slot, newPattern); }
    bool slotHasNotes (int slot) const { return slots.slotHasNotes (slot); }

    int getEditedSlot() const noexcept { return slots.getEditedSlot(); }
    // The editor follows through the broadcaster, which also tells of a slot's notes coming or going.
    void setEditedSlot (int slot) { slots.setEditedSlot (slot); }
    juce::ChangeBroadcaster& getSlotBroadcaster() noexcept { return slots.getBroadcaster(); }

    // The slot playing and the one waiting for its switch point (-1 for none), as of the last block.
    int getPlayingSlot() const noexcept { return playingSlot.load (std::memory_order_relaxed); }
    int getQueuedSlot() const noexcept { return queuedSlot.load (std::memory_order_relaxed); }
    // Asks the host parameter for the slot, as a gesture the host records.
    void playSlot (int slot);

    // One step of the history each; the changed slot becomes the edited one.
    void copySlot (int from, int to) { slots.copySlot (from, to, getLoopReset()); }
    void clearSlot (int slot) { slots.clearSlot (slot, getLoopReset()); }

    bool getProgramChangeSelects() const noexcept { return programChangeSelects.load (std::memory_order_relaxed); }
    void setProgramChangeSelects (bool selects) noexcept { programChangeSelects.store (selects); }
    SwitchAt getSwitchAt() const noexcept { return switchAt.load (std::memory_order_relaxed); }
    void setSwitchAt (SwitchAt at) noexcept { switchAt.store (at); }

    // Rate and Retrigger are host parameters; Catch and Row order settings of the instance.
    juce::AudioParameterChoice& getRateParameter() noexcept { return *rate; }
    juce::AudioParameterChoice& getRetriggerParameter() noexcept { return *retrigger; }
    Retrigger getRetrigger() const noexcept { return static_cast<Retrigger> (juce::jlimit (0, 2, retrigger->getIndex())); }
    int getCatchMs() const noexcept { return catchMs.load (std::memory_order_relaxed); }
    void setCatchMs (int ms) noexcept { catchMs.store (juce::jlimit (0, maxCatchMs, ms)); }
    RowOrder getRowOrder() const noexcept { return rowOrder.load (std::memory_order_relaxed); }
    void setRowOrder (RowOrder order) noexcept { rowOrder.store (order); }

    // "Rows beyond the chord": by octaves (the "Octave transposition" setting), or through a
    // scale: a root 0 (C) to 11 (B) and one of Scale::modeNames().
    bool getScaleRows() const noexcept { return scaleRows.load (std::memory_order_relaxed); }
    void setScaleRows (bool on) noexcept { scaleRows.store (on); }
    int getScaleRoot() const noexcept { return scaleRoot.load (std::memory_order_relaxed); }
    void setScaleRoot (int root) noexcept { scaleRoot.store (juce::jlimit (0, 11, root)); }
    int getScaleMode() const noexcept { return scaleMode.load (std::memory_order_relaxed); }
    void setScaleMode (int mode) noexcept { scaleMode.store (juce::jlimit (0, Scale::numModes - 1, mode)); }

    // Recording: the host parameter "Record", and how a take becomes the edited pattern (snapped
    // to the editor's snap, replacing the pattern or added to it). Message thread.
    juce::AudioParameterBool& getRecordParameter() noexcept { return *record; }
    bool getRecordQuantise() const noexcept { return takeCollector.getQuantise(); }
    void setRecordQuantise (bool on) noexcept { takeCollector.setQuantise (on); }
    bool getRecordOverdub() const noexcept { return takeCollector.getOverdub(); }
    void setRecordOverdub (bool on) noexcept { takeCollector.setOverdub (on); }
    // Whether the take ran out of room and stopped taking notes.
    bool isTakeFull() const noexcept { return takeRecorder.isFull(); }
    // Whether a take ran at the last block's end: Record on, and the clock running.
    bool isTaking() const noexcept { return taking.load (std::memory_order_relaxed); }
    // Message thread: reads what the audio thread took down; a take that ended becomes the edited
    // pattern, as one step of the history. The timer does this; tests call it directly.
    void collectTake() { takeCollector.collect(); }

    // Message thread: hands a slot that program changes asked for to the host parameter. A timer
    // does this a few times a second; tests call it directly.
    void passProgramSelectionToHost();

    // Returns false, leaving the pattern unchanged, when the file could not be read as a pattern.
    bool loadPatternFromFile (const juce::File& file);

    juce::ValueTree toValueTree() const;

    // Compiles the edited slot's pattern (or the given slot's) now, on the calling thread, and
    // hands the result to the audio thread, which takes it over at the start of its next block.
    // Callers may hold the pattern's mutex.
    void requestRebuild() { requestRebuild (getEditedSlot()); }
    void requestRebuild (int slot);
    void requestStopAll() noexcept { stopAllRequested.store (true); }

    juce::int64 getLastPosition() const noexcept { return lastPosition.load (std::memory_order_relaxed); }
    // The playing pattern's tick at the last block's end since it last started over (the song's
    // start, a restart or a loop reset; at its rate); -1 while nothing plays.
    juce::int64 getLoopPosition() const noexcept { return loopPosition.load (std::memory_order_relaxed); }
    double getLoopReset() const noexcept { return loopReset.load (std::memory_order_relaxed); }
    // Negative beats and NaN mean no reset.
    void setLoopReset (double beats) noexcept { loopReset.exchange (beats > 0.0 ? beats : 0.0); }
    int getNumInputNotes() const noexcept { return numInputNotes.load (std::memory_order_relaxed); }

    // The notes the rows index as of the last block (keys held, latched or kept by the pedal),
    // in row order; for the editor's row names and the MIDI export.
    std::vector<int> getHeldNoteNumbers() const { return heldRows.read(); }
    int getTimeSigNumerator() const noexcept { return timeSigNumerator.load (std::memory_order_relaxed); }
    int getTimeSigDenominator() const noexcept { return timeSigDenominator.load (std::memory_order_relaxed); }

    int getInputMidiChannel() const noexcept { return inputMidiChannel.load (std::memory_order_relaxed); }
    void setInputMidiChannel (int channel) noexcept;
    int getOutputMidiChannel() const noexcept { return outputMidiChannel.load (std::memory_order_relaxed); }
    void setOutputMidiChannel (int channel) noexcept;

    NonPlayingMode getNonPlayingModeOverride() const noexcept { return nonPlayingModeOverride.load (std::memory_order_relaxed); }
    void setNonPlayingModeOverride (NonPlayingMode mode) noexcept { nonPlayingModeOverride.store (mode); }
    NonPlayingMode getEffectiveNonPlayingMode() const noexcept;

    bool getOctaves() const noexcept { return octaves->get(); }
    void setOctaves (bool on);
    bool getUsingInputVelocity() const noexcept { return usingInputVelocity->get(); }
    void setUsingInputVelocity (bool on);

    int getSwing() const noexcept { return swing->get(); }
    void setSwing (int percent);
    SwingGrid getSwingGrid() const noexcept { return swingGrid->getIndex() == 0 ? SwingGrid::eighths : SwingGrid::sixteenths; }
    void setSwingGrid (SwingGrid grid);
    int getGate() const noexcept { return gate->get(); }
    void setGate (int percent);

    LatchMode getLatchMode() const noexcept { return static_cast<LatchMode> (juce::jlimit (0, 3, latch->getIndex())); }
    void setLatchMode (LatchMode mode);

    // While the sustain pedal (controller 64 on the input channel) is down, released keys stay held,
    // and the pedal is not passed on; otherwise the pedal passes through to the instrument.
    bool getSustainHoldsKeys() const noexcept { return sustainHoldsKeys.load (std::memory_order_relaxed); }
    void setSustainHoldsKeys (bool holds) noexcept;

    // While the host's transport is not playing, a MIDI clock on the input (Start, Continue, Stop,
    // Song Position Pointer and clocks) drives the pattern as a transport does.
    bool getFollowMidiClock() const noexcept { return followMidiClock.load (std::memory_order_relaxed); }
    void setFollowMidiClock (bool on) noexcept { followMidiClock.store (on); }
    // The transport the pattern plays by goes out as MIDI clock, in place of the input's.
    bool getSendMidiClock() const noexcept { return sendMidiClock.load (std::memory_order_relaxed); }
    void setSendMidiClock (bool on) noexcept { sendMidiClock.store (on); }

    // MPE: the keys are the notes of the zone's member channels, each with its channel's bend,
    // pressure and slide, and every arpeggiated note goes out on a member channel of its own with
    // its key's expression. A configuration message on the input switches it on too.
    bool getMpe() const noexcept { return mpe.load (std::memory_order_relaxed); }
    // The channels the keys come on and the notes go out on change their meaning: as a change of
    // the input channel, the held keys are forgotten and what sounds stops.
    void setMpe (bool on) noexcept
    {
        if (mpe.exchange (on) != on)
        {
            clearInputNotesRequested.store (true);
            requestStopAll();
        }
    }
    // With MPE, a note's velocity is its key's pressure at the note-on.
    bool getPressureToVelocity() const noexcept { return pressureToVelocity.load (std::memory_order_relaxed); }
    void setPressureToVelocity (bool on) noexcept { pressureToVelocity.store (on); }

    // Message thread: a new seed for the notes that play by chance, and the pattern rebuilt; one
    // step of the editor's history.
    void drawNewVariation();

    // Message thread. The editor's history of pattern changes belongs to the instance, so that it
    // outlives the editor; a restored state clears it.
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    // Records the change from before to what the instance holds now as one undoable step named
    // name (nothing when nothing changed). Edits made in place call this once they are done.
    void recordPatternChange (const PatternChange::State& before, const juce::String& name);

    // The same for a new pattern and loop reset, applied here: a preset load, a MIDI import.
    void changePattern (const Pattern& newPattern, double newLoopReset, const juce::String& name);

    // For the editor's attachments.
    juce::AudioParameterInt& getSwingParameter() noexcept { return *swing; }
    juce::AudioParameterChoice& getSwingGridParameter() noexcept { return *swingGrid; }
    juce::AudioParameterInt& getGateParameter() noexcept { return *gate; }
    juce::AudioParameterChoice& getLatchParameter() noexcept { return *latch; }
    juce::AudioParameterChoice& getPatternSlotParameter() noexcept { return *patternSlot; }

    GlobalSettings& getGlobalSettings() noexcept { return globalSettings; }

    const UpdateInfo& getUpdateInfo() const noexcept { return updateInfo; }
    void setUpdateInfo (const UpdateInfo& info);

    // Message thread. The editor reads the view state through this reference.
    EditorState& getEditorState() noexcept { return editorState; }

    // Message thread: takes over a view state that a restore on another thread left pending, and
    // clears the history such a restore made stale.
    void applyPendingEditorState();

    // The open editor attaches here to be refreshed after blocks that change what it shows.
    EditorNotifier& getEditorNotifier() noexcept { return editorNotifier; }

private:
    friend class BehaviourState;

    template <typename Sample>
    void processBlockImpl (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);

    void processPattern (int numSamples, juce::MidiBuffer& midi);
    void takeOverRebuild();
    Player::Settings readSettings() const noexcept;
    Player::Requests takeRequests() noexcept;
    void publish (const Player::Report& report) noexcept;
    void notifyEditor() { editorNotifier.notify(); }

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override { }
    void timerCallback() override
    {
        passProgramSelectionToHost();
        collectTake();
    }

    bool hasProgramList() const noexcept { return wrapperType != wrapperType_LV2; }

    // What the history's steps change.
    PatternChange::State getPatternState() override;
    void setPatternState (const PatternChange::State& state) override;

    //==============================================================================
    GlobalSettings globalSettings;

    std::recursive_mutex updateInfoMutex;
    UpdateInfo updateInfo;

    EditorState editorState;

    // A restore on another thread than the message thread must not write the view state the open
    // editor is reading: it leaves it here, and the message thread takes it over.
    mutable std::mutex pendingEditorStateMutex;
    std::optional<EditorState> pendingEditorState;
    std::atomic<bool> viewFitRequested { false }; // set by a restore on any thread, taken with the pending state

    // Room for at least 200 steps of large patterns (a unit is a note).
    juce::UndoManager undoManager { 200 * 2000, 200 };

    SlotEditor slots { *this, undoManager, editorState, [this] (int slot)
        { requestRebuild (slot); } };
    juce::String patternXml; // never set; kept in the state block for older readers

    juce::AudioParameterBool* octaves = nullptr;
    juce::AudioParameterBool* usingInputVelocity = nullptr;
    juce::AudioParameterInt* swing = nullptr;
    juce::AudioParameterChoice* swingGrid = nullptr;
    juce::AudioParameterInt* gate = nullptr;
    juce::AudioParameterChoice* latch = nullptr;
    juce::AudioParameterChoice* patternSlot = nullptr;
    juce::AudioParameterChoice* rate = nullptr;
    juce::AudioParameterChoice* retrigger = nullptr;
    juce::AudioParameterBool* record = nullptr;

    TakeRecorder takeRecorder;
    TakeCollector takeCollector { takeRecorder, slots, editorState,
        [this] (const Pattern& take)
        { changePattern (take, getLoopReset(), "Record take"); } };

    // Written by the audio thread, read by the editor.
    std::atomic<juce::int64> lastPosition { 0 };
    std::atomic<juce::int64> loopPosition { -1 };

    // Written by the message thread or the state code, read by the audio thread.
    std::atomic<double> loopReset { 0.0 };

    // Audio thread only.
    HostTransport hostTransport { wrapperType == wrapperType_LV2 };
    Player player;
    MidiClockFollower clockFollower;

    // Requests to the audio thread, consumed by exchange before acting.
    std::atomic<bool> stopAllRequested { false };

    // Compiled timelines on their way to the audio thread, and back to be freed.
    TimelineHandOver rebuilds;

    // Slot requests: from the host parameter (any thread), to the next block; a restored state's
    // slot plays at once. Program changes' choices go the other way, for the message thread.
    std::atomic<int> slotRequest { -1 };
    std::atomic<bool> slotAtOnce { false };
    std::atomic<int> slotForHost { -1 };
    std::atomic<juce::Thread::ThreadID> passingSlotToHost { nullptr }; // the thread that does
    std::atomic<int> playingSlot { 0 };
    std::atomic<int> queuedSlot { -1 };
    std::atomic<bool> programChangeSelects { false };
    std::atomic<SwitchAt> switchAt { SwitchAt::nextBar };
    std::atomic<int> catchMs { 0 };
    std::atomic<bool> taking { false };
    std::atomic<bool> scaleRows { false };
    std::atomic<int> scaleRoot { 0 };
    std::atomic<int> scaleMode { 0 };
    std::atomic<RowOrder> rowOrder { RowOrder::pitch };
    std::atomic<bool> clearInputNotesRequested { false };
    std::atomic<bool> releaseSustainRequested { false };

    // A restore on another thread leaves the history for the message thread to clear.
    std::atomic<bool> clearHistoryRequested { false };

    // Written by the audio thread (and restored state), read by the editor.
    std::atomic<int> numInputNotes { 0 };
    HeldRowsMirror heldRows;
    std::atomic<int> timeSigNumerator { 4 };
    std::atomic<int> timeSigDenominator { 4 };

    // Written by the message thread or the state code, read by the audio thread.
    std::atomic<int> outputMidiChannel { 1 };
    std::atomic<int> inputMidiChannel { 0 };
    std::atomic<NonPlayingMode> nonPlayingModeOverride { NonPlayingMode::NONE };
    std::atomic<bool> sustainHoldsKeys { false };
    std::atomic<bool> followMidiClock { false };
    std::atomic<bool> sendMidiClock { false };
    std::atomic<bool> mpe { false }; // and by the audio thread, when a configuration message switches it on
    std::atomic<bool> pressureToVelocity { false };

    EditorNotifier editorNotifier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kestrova)
};
