/*
 * Turns the processor's behaviour settings into properties of a saved tree and back. The writer
 * skips a setting that stands at its default and the reader puts the default where a property is
 * missing, so the two must agree on defaults and on names. Choices travel as names rather than
 * indices, and numbers from outside are held in range. The order of the writes is the order of the
 * properties in the tree.
 */
#include "BehaviourState.h"

#include "Kestrova.h"
#include "settings/StrictXml.h"

#include <cmath>

namespace
{
// Both directions use this text, so changing it would make states saved with the old one read as
// not holding.
const juce::String sustainHoldsKeysText { "holdsKeys" };

// A whole percentage from a state that came from outside: missing or not a number gives the
// fallback, anything else is rounded and held within the range.
int percentOf (const juce::var& value, int fallback, int low, int high) noexcept
{
    if (value.isVoid())
        return fallback;

    const auto number = StrictXml::doubleOf (value, fallback);
    // An infinity has no int to round to, so it goes to the nearer end of the range; a NaN
    // compares false and gives low.
    if (!std::isfinite (number))
        return number > 0.0 ? high : low;

    // Limiting before rounding keeps a huge value from overflowing the int: 1e12 in a range of 0
    // to 11 gives 11.
    return juce::roundToInt (juce::jlimit ((double)low, (double)high, number));
}
} // namespace

void BehaviourState::write (const Kestrova& p, int slot, juce::ValueTree& state)
{
    using K = Kestrova;

    if (p.swing->get() != K::straightSwing)
        state.setProperty (K::swingId, p.swing->get(), nullptr);
    // The reader looks for the literal 1/8, so renaming that choice would bring a saved eighths
    // grid back as the other one.
    if (p.getSwingGrid() != K::SwingGrid::sixteenths)
        state.setProperty (K::swingGridId, p.swingGrid->getCurrentChoiceName(), nullptr);
    if (p.gate->get() != K::fullGate)
        state.setProperty (K::gateId, p.gate->get(), nullptr);
    if (p.getLatchMode() != K::LatchMode::off)
        state.setProperty (K::latchId, p.latch->getCurrentChoiceName(), nullptr);
    if (p.sustainHoldsKeys.load())
        state.setProperty (K::sustainPedalId, sustainHoldsKeysText, nullptr);
    if (slot != 0)
        state.setProperty (K::patternSlotId, K::slotName (slot), nullptr);
    if (p.programChangeSelects.load())
        state.setProperty (K::programChangeId, K::programChangeNames[1], nullptr);
    // The enum value indexes the name list and read casts the index back, so both must keep the
    // same order.
    if (p.switchAt.load() != K::SwitchAt::nextBar)
        state.setProperty (K::switchAtId, K::switchAtNames[(int)p.switchAt.load()], nullptr);
    if (p.rate->getIndex() != K::defaultRate)
        state.setProperty (K::rateId, p.rate->getCurrentChoiceName(), nullptr);
    if (p.getRetrigger() != K::Retrigger::off)
        state.setProperty (K::retriggerId, p.retrigger->getCurrentChoiceName(), nullptr);
    if (p.catchMs.load() != 0)
        state.setProperty (K::catchMsId, p.catchMs.load(), nullptr);
    if (p.rowOrder.load() != K::RowOrder::pitch)
        state.setProperty (K::rowOrderId, K::rowOrderNames[(int)p.rowOrder.load()], nullptr);
    // On is the default here, so it is the off state that gets written.
    if (!p.getRecordQuantise())
        state.setProperty (K::recordQuantiseId, false, nullptr);
    if (p.getRecordOverdub())
        state.setProperty (K::recordOverdubId, true, nullptr);
    if (p.scaleRows.load())
        state.setProperty (K::beyondId, K::beyondNames[1], nullptr);
    if (p.scaleRoot.load() != 0)
        state.setProperty (K::scaleRootId, p.scaleRoot.load(), nullptr);
    if (p.scaleMode.load() != 0)
        state.setProperty (K::scaleModeId, Scale::modeNames()[p.scaleMode.load()], nullptr);
    if (p.followMidiClock.load())
        state.setProperty (K::followMidiClockId, true, nullptr);
    if (p.sendMidiClock.load())
        state.setProperty (K::sendMidiClockId, true, nullptr);
    if (p.mpe.load())
        state.setProperty (K::mpeId, true, nullptr);
    if (p.pressureToVelocity.load())
        state.setProperty (K::pressureToVelocityId, true, nullptr);
}

void BehaviourState::read (Kestrova& p, const juce::ValueTree& state)
{
    using K = Kestrova;

    // A state from before swing and gate existed plays straight and at the drawn lengths.
    *p.swing = percentOf (state[K::swingId], K::straightSwing, K::minSwing, K::maxSwing);
    *p.swingGrid = state[K::swingGridId].toString() == "1/8" ? 0 : 1;
    *p.gate = percentOf (state[K::gateId], K::fullGate, K::minGate, K::maxGate);
    *p.latch = juce::jmax (0, K::latchModeNames.indexOf (state[K::latchId].toString()));
    p.setSustainHoldsKeys (state[K::sustainPedalId].toString() == sustainHoldsKeysText);
    p.programChangeSelects.store (state[K::programChangeId].toString() == K::programChangeNames[1]);
    const auto switchIndex = K::switchAtNames.indexOf (state[K::switchAtId].toString());
    p.switchAt.store (switchIndex >= 0 ? static_cast<K::SwitchAt> (switchIndex) : K::SwitchAt::nextBar);
    // An unknown name gives -1, which becomes defaultRate; the lists read through jmax land on
    // their first entry instead.
    const auto rateIndex = p.rate->choices.indexOf (state[K::rateId].toString());
    *p.rate = rateIndex >= 0 ? rateIndex : K::defaultRate;
    *p.retrigger = juce::jmax (0, K::retriggerNames.indexOf (state[K::retriggerId].toString()));
    p.setCatchMs (percentOf (state[K::catchMsId], 0, 0, K::maxCatchMs));
    p.rowOrder.store (state[K::rowOrderId].toString() == K::rowOrderNames[1] ? K::RowOrder::played : K::RowOrder::pitch);
    // A missing value would convert to false, so the hasProperty test is what makes this default
    // to on.
    p.setRecordQuantise (!state.hasProperty (K::recordQuantiseId) || static_cast<bool> (state[K::recordQuantiseId]));
    p.setRecordOverdub (state.hasProperty (K::recordOverdubId) && static_cast<bool> (state[K::recordOverdubId]));
    p.scaleRows.store (state[K::beyondId].toString() == K::beyondNames[1]);
    // The percentage helper serves any whole number: a saved root of 14 becomes 11, it does not
    // wrap round to 2.
    p.setScaleRoot (percentOf (state[K::scaleRootId], 0, 0, 11));
    p.setScaleMode (juce::jmax (0, Scale::modeNames().indexOf (state[K::scaleModeId].toString())));
    p.setFollowMidiClock (state.hasProperty (K::followMidiClockId) && static_cast<bool> (state[K::followMidiClockId]));
    p.setSendMidiClock (state.hasProperty (K::sendMidiClockId) && static_cast<bool> (state[K::sendMidiClockId]));
    p.setMpe (state.hasProperty (K::mpeId) && static_cast<bool> (state[K::mpeId]));
    p.setPressureToVelocity (state.hasProperty (K::pressureToVelocityId) && static_cast<bool> (state[K::pressureToVelocityId]));
}
