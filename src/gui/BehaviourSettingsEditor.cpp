/*
 * Ties each control on a settings page to one value of the processor, in both directions. The
 * constructor fills the controls and gives them callbacks that store a change at once, while
 * refresh reads the values back whenever the page is shown or resized, before layout places the
 * controls. The latch box is the exception: a parameter attachment keeps it in step, so refresh
 * leaves it out. The controls hold no settings of their own, and those that depend on another
 * setting are enabled by what the processor reports.
 */
#include "BehaviourSettingsEditor.h"

#include "engine/Kestrova.h"

namespace
{
// Each of these texts serves a control and the label beside it, so that hovering over either
// explains the setting. The one for the rows beyond the chord also serves the two scale boxes.
const juce::String nonPlayingModeTooltip { "Affects how the plugin behaves when the host is not playing." };
const juce::String sustainTooltip { "Passes through: the sustain pedal goes on to the instrument. "
                                    "Holds keys: while the pedal is down, released keys stay held, and the pedal is not passed on." };
const juce::String programChangeTooltip { "Passes through: program changes go on to the instrument. "
                                          "Selects pattern: the first eight programs on the input channel play patterns A to H from the switch point, "
                                          "and are not passed on." };
const juce::String rowOrderTooltip { "Which held note each row of the pattern plays. Pitch: row 0 the lowest, the next row the next one up. "
                                     "Played: row 0 the note pressed first, the next row the one pressed next." };
const juce::String beyondTooltip { "What the rows above and below the held notes play. Octaves: the held notes again, an octave up or down "
                                   "with \"Octave transposition\" on. Scale: the next notes of the scale above the highest held note, "
                                   "and below the lowest." };
const juce::String catchTooltip { "How late a key may come for the beat it was meant for: a key this close after a grid line counts as played on it." };
const juce::String switchAtTooltip { "When another pattern starts to play once it is chosen: at once, on the next beat, on the next bar, "
                                     "or when the playing pattern's loop ends." };

// Items from id 1, in the order of the processor's names, so that an index maps to an id.
void setUpChoiceBox (juce::ComboBox& box, juce::Label& label, const juce::String& name, const juce::StringArray& items,
    const juce::String& tooltip)
{
    // Ids start at 1 because a ComboBox reserves 0 for no selection. The item at index 2 therefore
    // has id 3, and callbacks that need the index subtract 1.
    box.addItemList (items, 1);
    // The title is the name given to assistive technology; the visible label is a separate
    // component.
    box.setTitle (name);
    box.setTooltip (tooltip);
    label.setText (name, juce::dontSendNotification);
    label.setTooltip (tooltip);
}

// The minimum is the only difference between the two channel sliders: the input's starts at 0, a
// value its text function shows as "Any", and the output's at 1. The interval of 1 keeps the
// values whole, so the callbacks' casts to int lose nothing.
void setUpChannelSlider (juce::Slider& slider, double minimum)
{
    slider.setSliderStyle (juce::Slider::IncDecButtons);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 32, 24);
    slider.setRange (minimum, 16.0, 1.0);
}
} // namespace

BehaviourSettingsEditor::BehaviourSettingsEditor (Kestrova& p)
    : processor (p)
{
    setUpChannelSlider (inputChannelSlider, 0.0);
    inputChannelSlider.textFromValueFunction = [] (double value) {
        const auto channel = static_cast<int> (value);
        return channel == 0 ? juce::String ("Any") : juce::String (channel);
    };
    inputChannelSlider.onValueChange = [this] { processor.setInputMidiChannel (static_cast<int> (inputChannelSlider.getValue())); };
    inputChannelLabel.setText ("MIDI Input Channel", juce::dontSendNotification);

    setUpChannelSlider (outputChannelSlider, 1.0);
    outputChannelSlider.onValueChange = [this] { processor.setOutputMidiChannel (static_cast<int> (outputChannelSlider.getValue())); };
    outputChannelLabel.setText ("MIDI Output Channel", juce::dontSendNotification);

    octavesToggle.setButtonText ("Octave transposition");
    octavesToggle.setTooltip ("Enables transposition by octaves when hitting notes that are out of bounds");
    // A ToggleButton flips its state before onClick runs, so the state read here is already the
    // new one. The other toggles rely on the same order.
    octavesToggle.onClick = [this] { processor.setOctaves (octavesToggle.getToggleState()); };

    velocityToggle.setButtonText ("Use input note velocity");
    velocityToggle.setTooltip ("Enables using the velocity of input notes to calculate output velocity.");
    velocityToggle.onClick = [this] { processor.setUsingInputVelocity (velocityToggle.getToggleState()); };

    // The mode's own enum value is the item's id, unlike the boxes whose ids count from 1 by
    // position. The callback and refresh can then cast straight between the two, but no mode
    // offered here may have the value 0, which a ComboBox does not accept as an id.
    nonPlayingModeBox.addItem ("Default (Global)", static_cast<int> (NonPlayingMode::NONE));
    nonPlayingModeBox.addItem ("Silence", static_cast<int> (NonPlayingMode::SILENCE));
    nonPlayingModeBox.addItem ("Passthrough", static_cast<int> (NonPlayingMode::PASSTHROUGH));
    nonPlayingModeBox.addItem ("Pattern", static_cast<int> (NonPlayingMode::PATTERN));
    nonPlayingModeBox.setEditableText (false);
    nonPlayingModeBox.setTooltip (nonPlayingModeTooltip);
    nonPlayingModeBox.onChange = [this] {
        // No selection (id 0) is not a mode; storing it would leave the instance in none.
        if (const auto id = nonPlayingModeBox.getSelectedId(); id != 0)
            processor.setNonPlayingModeOverride (static_cast<NonPlayingMode> (id));
    };

    nonPlayingModeLabel.setText ("Non-playing mode", juce::dontSendNotification);
    nonPlayingModeLabel.setTooltip (nonPlayingModeTooltip);

    // The items follow the parameter's choices in order: the attachment maps index to index.
    auto& latchParameter = processor.getLatchParameter();
    // These items have to be in the box before the attachment is made: its constructor already
    // sends the parameter's current value to the box, which selects an item by index among those
    // present.
    latchBox.addItemList (latchParameter.choices, 1);
    latchBox.setTitle (latchParameter.getName (64));
    latchBox.setTooltip (latchTooltip);
    latchAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (latchParameter, latchBox);
    latchLabel.setText (latchParameter.getName (64), juce::dontSendNotification);
    latchLabel.setTooltip (latchTooltip);

    sustainBox.addItem ("Passes through", sustainPassesThroughId);
    sustainBox.addItem ("Holds keys", sustainHoldsKeysId);
    sustainBox.setTitle ("Sustain pedal");
    sustainBox.setTooltip (sustainTooltip);
    sustainBox.onChange = [this] {
        // An id of 0 has to be ignored here, since the comparison below would otherwise take an
        // empty box for "Passes through" and store that. The remaining boxes skip it too, and
        // those that subtract 1 would turn it into -1.
        if (const auto id = sustainBox.getSelectedId(); id != 0)
            processor.setSustainHoldsKeys (id == sustainHoldsKeysId);
    };
    sustainLabel.setText ("Sustain pedal", juce::dontSendNotification);
    sustainLabel.setTooltip (sustainTooltip);

    // The items are numbered by their place in the list of names, so programChangeSelectsId has to
    // match the place, counted from 1, of the name that stands for selecting patterns. Reordering
    // the names alone would swap the meaning of the choices.
    setUpChoiceBox (programChangeBox, programChangeLabel, "Program change", Kestrova::programChangeNames, programChangeTooltip);
    programChangeBox.onChange = [this] {
        if (const auto id = programChangeBox.getSelectedId(); id != 0)
            processor.setProgramChangeSelects (id == programChangeSelectsId);
    };

    // The names have to follow the order of the enum's values from 0, since only the position
    // links them. Choosing the third name gives id 3 and stores the value 2, and refresh adds the
    // 1 back. The row order box works the same way.
    setUpChoiceBox (switchAtBox, switchAtLabel, "Switch at", Kestrova::switchAtNames, switchAtTooltip);
    switchAtBox.onChange = [this] {
        if (const auto id = switchAtBox.getSelectedId(); id != 0)
            processor.setSwitchAt (static_cast<Kestrova::SwitchAt> (id - 1));
    };

    setUpChoiceBox (rowOrderBox, rowOrderLabel, "Row order", Kestrova::rowOrderNames, rowOrderTooltip);
    rowOrderBox.onChange = [this] {
        if (const auto id = rowOrderBox.getSelectedId(); id != 0)
            processor.setRowOrder (static_cast<Kestrova::RowOrder> (id - 1));
    };

    setUpChoiceBox (beyondBox, beyondLabel, "Rows beyond the chord", Kestrova::beyondNames, beyondTooltip);
    beyondBox.onChange = [this] {
        // The second name stands for rows that follow the scale and the first for octaves; refresh
        // uses the same 2 and 1.
        if (const auto id = beyondBox.getSelectedId(); id != 0)
            processor.setScaleRows (id == 2);
        // After the setter, because it reads the choice from the processor and not from the box.
        // Called earlier, it would leave the scale boxes enabled or disabled by the previous
        // choice.
        showScaleEnabled();
    };

    // The processor holds the root as an index into these names, so the fifth name has id 5 and is
    // stored as 4. The scale mode below is kept in the same way, as an index into its own list.
    scaleRootBox.addItemList (Scale::rootNames(), 1);
    scaleRootBox.setTitle ("Scale root");
    scaleRootBox.setTooltip (beyondTooltip);
    scaleRootBox.onChange = [this] {
        if (const auto id = scaleRootBox.getSelectedId(); id != 0)
            processor.setScaleRoot (id - 1);
    };

    scaleModeBox.addItemList (Scale::modeNames(), 1);
    scaleModeBox.setTitle ("Scale mode");
    scaleModeBox.setTooltip (beyondTooltip);
    scaleModeBox.onChange = [this] {
        if (const auto id = scaleModeBox.getSelectedId(); id != 0)
            processor.setScaleMode (id - 1);
    };

    catchSlider.setSliderStyle (juce::Slider::IncDecButtons);
    // Twice as wide as a channel slider's text box, to leave room for the unit after the number.
    catchSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 64, 24);
    // Whole milliseconds, from 0 to the processor's own limit, so a change of that limit carries
    // over to the slider.
    catchSlider.setRange (0.0, Kestrova::maxCatchMs, 1.0);
    catchSlider.setTextValueSuffix (" ms");
    catchSlider.setTitle ("Catch");
    catchSlider.setTooltip (catchTooltip);
    catchSlider.onValueChange = [this] { processor.setCatchMs (static_cast<int> (catchSlider.getValue())); };
    catchLabel.setText ("Catch", juce::dontSendNotification);
    catchLabel.setTooltip (catchTooltip);

    followClockToggle.setButtonText ("Follow MIDI clock");
    followClockToggle.setTooltip ("While the host's transport is not playing, a MIDI clock on the input (from a drum machine or a hardware sequencer: "
                                  "Start, Continue, Stop, Song Position Pointer and 24 clocks a beat) plays the pattern in its time. The clock passes on to the instrument.");
    followClockToggle.onClick = [this] { processor.setFollowMidiClock (followClockToggle.getToggleState()); };

    sendClockToggle.setButtonText ("Send MIDI clock");
    sendClockToggle.setTooltip ("Sends the transport the pattern plays by, the host's or the own clock, as MIDI clock: Start, Stop, "
                                "Song Position Pointer and 24 clocks a beat. It takes the place of a clock on the input.");
    // Neither clock toggle disables the other, so both can be on at once.
    sendClockToggle.onClick = [this] { processor.setSendMidiClock (sendClockToggle.getToggleState()); };

    mpeToggle.setButtonText ("MPE");
    mpeToggle.setTooltip ("For an MPE controller: the keys are the notes on the member channels (2 to 16, or the zone a configuration message sets), "
                          "and each note goes out on a member channel of its own with the pitch bend, pressure and slide of its key. "
                          "A configuration message on the input switches it on.");
    mpeToggle.onClick = [this]
    {
        // Stored first, since the enabled state of the pressure toggle is then read from the
        // processor.
        processor.setMpe (mpeToggle.getToggleState());
        showPressureVelocityEnabled();
    };

    pressureVelocityToggle.setButtonText ("Pressure sets velocity");
    pressureVelocityToggle.setTooltip ("With MPE, a note's velocity is its key's pressure as the note starts, scaled by the pattern note's velocity.");
    pressureVelocityToggle.onClick = [this] { processor.setPressureToVelocity (pressureVelocityToggle.getToggleState()); };

    // A control needs an entry here as well as a place in layout: without it, it has bounds but no
    // parent and never appears. The page does not take ownership of the children, which are its
    // own members.
    for (auto* child : std::initializer_list<juce::Component*> { &inputChannelLabel, &inputChannelSlider,
                                                                  &outputChannelLabel, &outputChannelSlider,
                                                                  &octavesToggle, &velocityToggle,
                                                                  &nonPlayingModeBox, &nonPlayingModeLabel,
                                                                  &latchBox, &latchLabel, &sustainBox, &sustainLabel,
                                                                  &programChangeBox, &programChangeLabel, &switchAtBox, &switchAtLabel,
                                                                  &rowOrderBox, &rowOrderLabel, &catchSlider, &catchLabel,
                                                                  &beyondBox, &scaleRootBox, &scaleModeBox, &beyondLabel,
                                                                  &followClockToggle, &sendClockToggle, &mpeToggle, &pressureVelocityToggle })
        addAndMakeVisible (child);
}

// Needed besides resized, because a hidden page skips both the refresh and the layout. A size set
// or a value changed while it was hidden is caught up with here.
void BehaviourSettingsEditor::visibilityChanged()
{
    refreshAndLayout();
}

void BehaviourSettingsEditor::resized()
{
    refreshAndLayout();
}

// The values are read before the layout, which has the sliders write their text again and so needs
// them to hold the current ones. Only this component's own visible flag is tested, not whether its
// parents are showing.
void BehaviourSettingsEditor::refreshAndLayout()
{
    if (! isVisible())
        return;

    refresh();
    layout();
}

void BehaviourSettingsEditor::refresh()
{
    // Tested here as well, so that a call which does not come through refreshAndLayout also leaves
    // a hidden page alone.
    if (! isVisible())
        return;

    // Values may have changed elsewhere meanwhile: restored state, host automation. Setting a
    // value a control already shows does nothing, so this may run as often as it likes.
    inputChannelSlider.setValue (processor.getInputMidiChannel(), juce::dontSendNotification);
    // Without a notification the slider's callback does not run, so showing a value does not store
    // it in the processor again.
    outputChannelSlider.setValue (processor.getOutputMidiChannel(), juce::dontSendNotification);
    octavesToggle.setToggleState (processor.getOctaves(), juce::dontSendNotification);
    velocityToggle.setToggleState (processor.getUsingInputVelocity(), juce::dontSendNotification);
    // Unlike the other controls set here, this box notifies. If the selection changes, its
    // callback runs later from the message loop and stores the mode the box shows by then;
    // selecting the mode already shown sends nothing.
    nonPlayingModeBox.setSelectedId (static_cast<int> (processor.getNonPlayingModeOverride()), juce::sendNotificationAsync);
    sustainBox.setSelectedId (processor.getSustainHoldsKeys() ? sustainHoldsKeysId : sustainPassesThroughId, juce::dontSendNotification);
    programChangeBox.setSelectedId (processor.getProgramChangeSelects() ? programChangeSelectsId : programChangePassesId, juce::dontSendNotification);
    // Reverses the subtraction in the callback: the enum value 0 selects id 1, the first item.
    switchAtBox.setSelectedId (static_cast<int> (processor.getSwitchAt()) + 1, juce::dontSendNotification);
    rowOrderBox.setSelectedId (static_cast<int> (processor.getRowOrder()) + 1, juce::dontSendNotification);
    beyondBox.setSelectedId (processor.getScaleRows() ? 2 : 1, juce::dontSendNotification);
    scaleRootBox.setSelectedId (processor.getScaleRoot() + 1, juce::dontSendNotification);
    scaleModeBox.setSelectedId (processor.getScaleMode() + 1, juce::dontSendNotification);
    // Follows the processor's current choice, so the scale boxes are right even if it changed
    // without a click on this page.
    showScaleEnabled();
    catchSlider.setValue (processor.getCatchMs(), juce::dontSendNotification);
    followClockToggle.setToggleState (processor.getFollowMidiClock(), juce::dontSendNotification);
    sendClockToggle.setToggleState (processor.getSendMidiClock(), juce::dontSendNotification);
    mpeToggle.setToggleState (processor.getMpe(), juce::dontSendNotification);
    pressureVelocityToggle.setToggleState (processor.getPressureToVelocity(), juce::dontSendNotification);
    showPressureVelocityEnabled();
}

// Asks the processor and not the MPE toggle, because MPE can also be switched on by a message on
// the input. A caller that changes the mode has to store it before calling this.
void BehaviourSettingsEditor::showPressureVelocityEnabled()
{
    // Kept while MPE is off, but plays no part then.
    pressureVelocityToggle.setEnabled (processor.getMpe());
}

void BehaviourSettingsEditor::showScaleEnabled()
{
    // The scale is kept while the rows go by octaves, but plays no part then.
    scaleRootBox.setEnabled (processor.getScaleRows());
    scaleModeBox.setEnabled (processor.getScaleRows());
}

// Cuts one strip after another off the top of the remaining area, so the order of the statements
// is the order on the page. The rows, gaps and margins add up to a height of 412. On a shorter
// page the strips shrink to what is left, and the last controls get a height of 0 rather than a
// negative one.
void BehaviourSettingsEditor::layout()
{
    auto area = getLocalBounds().reduced (8);

    // Assigning a text function does not rewrite the text already in the box, and setting an
    // unchanged value does nothing. Without this call a slider that stays at 0 could go on showing
    // the number instead of "Any".
    inputChannelSlider.updateText();
    auto row = area.removeFromTop (24);
    // The text box takes 32 of the 96 pixels and leaves 64 for the buttons. The catch slider keeps
    // the same 64, with a text box of 64 in a width of 128.
    inputChannelSlider.setBounds (row.removeFromLeft (96));
    inputChannelLabel.setBounds (row);

    area.removeFromTop (4);

    outputChannelSlider.updateText();
    row = area.removeFromTop (24);
    outputChannelSlider.setBounds (row.removeFromLeft (96));
    outputChannelLabel.setBounds (row);

    area.removeFromTop (8);

    octavesToggle.setBounds (area.removeFromTop (24));
    velocityToggle.setBounds (area.removeFromTop (24));

    area.removeFromTop (4);

    // A control 128 wide with its label beside it, then a gap.
    auto placeRow = [&area] (juce::Component& control, juce::Component& label, int gapAfter)
    {
        // The area is captured by reference, so each call continues below the row before it, and
        // rows placed without this helper can stand between the calls.
        auto line = area.removeFromTop (24);
        control.setBounds (line.removeFromLeft (128));
        label.setBounds (line);
        area.removeFromTop (gapAfter);
    };

    placeRow (nonPlayingModeBox, nonPlayingModeLabel, 4);
    placeRow (latchBox, latchLabel, 4);
    placeRow (sustainBox, sustainLabel, 8);

    // How the patterns are chosen while playing.
    placeRow (programChangeBox, programChangeLabel, 4);
    placeRow (switchAtBox, switchAtLabel, 8);

    // How the held keys meet the pattern.
    placeRow (rowOrderBox, rowOrderLabel, 4);

    // Three boxes share this row and one label, so it is laid out by hand. Boxes and gaps take 128
    // + 4 + 56 + 4 + 144 = 336 pixels, and the label gets the rest: on a page 500 wide the row has
    // 484, which leaves 148. In a row of 336 or less the label has no width.
    row = area.removeFromTop (24);
    beyondBox.setBounds (row.removeFromLeft (128));
    row.removeFromLeft (4);
    scaleRootBox.setBounds (row.removeFromLeft (56));
    row.removeFromLeft (4);
    scaleModeBox.setBounds (row.removeFromLeft (144));
    beyondLabel.setBounds (row);

    area.removeFromTop (4);

    catchSlider.updateText();
    placeRow (catchSlider, catchLabel, 8);

    // A MIDI clock in and out, for a rig of hardware, and beside it an expressive controller's keys.
    row = area.removeFromTop (24);
    // The half is worked out before the strip is removed. With an odd width the right column gets
    // the extra pixel: 485 splits into 242 and 243.
    followClockToggle.setBounds (row.removeFromLeft (row.getWidth() / 2));
    mpeToggle.setBounds (row);
    row = area.removeFromTop (24);
    sendClockToggle.setBounds (row.removeFromLeft (row.getWidth() / 2));
    // Directly under the MPE toggle that enables it; both rows have the same width, so their
    // halves line up.
    pressureVelocityToggle.setBounds (row);
}
