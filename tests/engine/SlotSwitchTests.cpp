// Pattern slots through the processor: which slot plays, where a switch lands, what the notes
// sounding at a switch do, and the program changes that ask for slots.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace KestrovaTest;

namespace
{
// 120 bpm at 48 kHz: a beat is 24,000 samples, a tick of timebase 96 is 250.
constexpr juce::int64 beat = 24000;

MidiEvent programChange (int channel, int program, int offset = 0)
{
    return { offset, { (juce::uint8) (0xc0 + channel - 1), (juce::uint8) program } };
}

// Slot A: row 0 on beats 0, 1 and 2 of a loop of two and a half beats, half a beat long. Slot B:
// row 1 on every eighth of a four-beat loop, a sixteenth long.
void setUpTwoSlots (ProcessorHarness& h)
{
    h.processor.setPattern (0, makePattern ({ { 0, 48, 0 }, { 96, 144, 0 }, { 192, 240, 0 } }, 240));

    std::vector<Note> eighths;
    for (int i = 0; i < 8; ++i)
        eighths.push_back ({ i * 48, i * 48 + 24, 1 });
    h.processor.setPattern (1, makePattern (eighths, 384));
}

// Every start of slot A's notes before the switch, and of B's from it on, until the end.
KeyTimes expectedA (juce::int64 switchSample)
{
    KeyTimes times;
    for (juce::int64 pass = 0; pass < switchSample; pass += beat * 5 / 2)
        for (const auto start : { pass, pass + beat, pass + 2 * beat })
            if (start < switchSample)
            {
                times.ons.push_back (start);
                times.offs.push_back (start + beat / 2);
            }
    return times;
}

KeyTimes expectedB (juce::int64 switchSample, juce::int64 total)
{
    KeyTimes times;
    for (auto start = switchSample; start < total; start += beat / 2)
    {
        times.ons.push_back (start);
        if (start + beat / 4 < total)
            times.offs.push_back (start + beat / 4);
    }
    return times;
}
} // namespace

//==============================================================================
// A program change at beat 1.25 asks for slot B; it lands on the first sample of its point, the
// same at every block size, and A's note sounding then ends where it was struck to end.
TEST (SlotSwitch, LandsOnTheSampleOfItsPointAtEveryBlockSize)
{
    struct Case
    {
        const char* name;
        Kestrova::SwitchAt at;
        int numerator;
        juce::int64 switchSample;
    };

    const Case cases[] = {
        // B's next eighth after the request: 1.5 beats.
        { "now, 4/4", Kestrova::SwitchAt::now, 4, beat * 3 / 2 },
        { "next beat, 4/4", Kestrova::SwitchAt::nextBeat, 4, 2 * beat },
        { "next beat, 3/4", Kestrova::SwitchAt::nextBeat, 3, 2 * beat },
        { "next bar, 4/4", Kestrova::SwitchAt::nextBar, 4, 4 * beat },
        { "next bar, 3/4", Kestrova::SwitchAt::nextBar, 3, 3 * beat },
        // A's loop is two and a half beats long.
        { "end of pass, 4/4", Kestrova::SwitchAt::endOfPass, 4, beat * 5 / 2 },
        { "end of pass, 3/4", Kestrova::SwitchAt::endOfPass, 3, beat * 5 / 2 },
    };

    constexpr juce::int64 total = 5 * beat;

    for (const auto& c : cases)
    {
        for (const auto blockSize : { 1, 512, 8192 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            ProcessorHarness h;
            setUpTwoSlots (h);
            h.processor.setProgramChangeSelects (true);
            h.processor.setSwitchAt (c.at);
            h.playHead.numerator = c.numerator;

            const auto events = roll (h, total, blockSize, { { beat * 5 / 4, programChange (1, 1) } });

            // "Now" takes effect at the request; B's first note is on its next eighth.
            const auto firstB = c.at == Kestrova::SwitchAt::now ? beat * 5 / 4 : c.switchSample;
            const auto a = timesOf (events, 60);
            const auto b = timesOf (events, 64);
            EXPECT_EQ (a.ons, expectedA (firstB).ons);
            EXPECT_EQ (a.offs, expectedA (firstB).offs);
            EXPECT_EQ (b.ons, expectedB (c.switchSample, total).ons);
            EXPECT_EQ (b.offs, expectedB (c.switchSample, total).offs);

            EXPECT_EQ (h.processor.getPlayingSlot(), 1);
            EXPECT_EQ (h.processor.getQueuedSlot(), -1);

            // The program change is the plug-in's, not the instrument's.
            for (const auto& t : events)
                EXPECT_NE (t.event.kind(), 0xc0) << t.event;
        }
    }
}

// A request waits; a later one before its point replaces it; one for the playing slot cancels it.
TEST (SlotSwitch, LaterRequestsReplaceOrCancelTheWaitingOne)
{
    for (const auto blockSize : { 512, 8192 })
    {
        SCOPED_TRACE (blockSize);
        ProcessorHarness h;
        setUpTwoSlots (h);
        h.processor.setPattern (2, makePattern ({ { 0, 24, 1 } }, 96)); // slot C: row 1 on every beat
        h.processor.setProgramChangeSelects (true);

        // B asked for in bar 1, then C: C takes over at bar 2. In bar 2, B, then C again: C keeps playing.
        const auto events = roll (h, 12 * beat, blockSize,
            { { beat, programChange (1, 1) }, { 2 * beat, programChange (1, 2) },
              { 5 * beat, programChange (1, 1) }, { 6 * beat, programChange (1, 2) } });

        const auto b = timesOf (events, 64);
        ASSERT_FALSE (b.ons.empty());
        EXPECT_EQ (b.ons.front(), 4 * beat);

        // C's notes are a beat apart (B's would be half a beat), through bar 3.
        for (size_t i = 1; i < b.ons.size(); ++i)
            EXPECT_EQ (b.ons[i] - b.ons[i - 1], beat);

        EXPECT_TRUE (timesOf (events, 60).ons.back() < 4 * beat);
        EXPECT_EQ (h.processor.getPlayingSlot(), 2);
    }
}

// The new slot's note on the key that an old slot's note still holds ends the old one first, so
// that the old one's later note-off does not cut the new one.
TEST (SlotSwitch, ANoteStruckAgainByTheNewSlotEndsTheOldOneFirst)
{
    ProcessorHarness h;
    h.processor.setPattern (0, makePattern ({ { 0, 288, 0 } }, 384)); // three beats of 60
    h.processor.setPattern (1, makePattern ({ { 96, 120, 0 } }, 384)); // 60 on beat 1
    h.processor.setProgramChangeSelects (true);
    h.processor.setSwitchAt (Kestrova::SwitchAt::now);

    const auto events = roll (h, 2 * beat, 512, { { beat / 2, programChange (1, 1) } });

    std::vector<std::pair<juce::int64, bool>> sixty;
    for (const auto& t : events)
        if (t.event.note() == 60 && (t.event.isNoteOn() || t.event.isNoteOff()))
            sixty.push_back ({ t.sample, t.event.isNoteOn() });

    const std::vector<std::pair<juce::int64, bool>> expected { { 0, true }, { beat, false }, { beat, true }, { beat + beat / 4, false } };
    EXPECT_EQ (sixty, expected);
}

// A slot with no notes plays nothing, also not the notes of other channels passing through; the
// next slot picks up the song position folded by its own loop.
TEST (SlotSwitch, AnEmptySlotMutesTheFigureAndTheNextTakesUpTheSongPosition)
{
    ProcessorHarness h;
    h.processor.setPattern (0, makePattern ({ { 0, 24, 0 }, { 48, 72, 0 } }, 96)); // 60 on every half beat
    h.processor.setProgramChangeSelects (true);
    h.processor.setInputMidiChannel (1);

    const auto events = roll (h, 12 * beat, 512,
        { { beat, programChange (1, 3) }, { beat + 100, noteOn (5, 40, 90) }, { 5 * beat, programChange (1, 0) } });

    const auto a = timesOf (events, 60);
    for (const auto on : a.ons)
        EXPECT_TRUE (on < 4 * beat || on >= 8 * beat) << on;
    ASSERT_FALSE (a.ons.empty());
    EXPECT_EQ (a.ons.back(), 12 * beat - beat / 2);
    EXPECT_EQ (a.ons.size(), 8u + 8u);

    // The note passed through on channel 5 is the instrument's until its key comes up.
    EXPECT_EQ (timesOf (events, 40).ons, std::vector<juce::int64> { beat + 100 });
    EXPECT_TRUE (timesOf (events, 40).offs.empty());
}

// Slots may differ in timebase: each places its own ticks on the same samples.
TEST (SlotSwitch, SlotsOfOtherTimebasesKeepExactTime)
{
    ProcessorHarness h;
    h.processor.setPattern (0, makePattern ({ { 0, 24, 0 } }, 96));
    h.processor.setPattern (1, makePattern ({ { 160, 200, 1 } }, 480, 480)); // a third of a beat in
    h.processor.setProgramChangeSelects (true);

    const auto events = roll (h, 6 * beat, 441, { { beat, programChange (1, 1) } });

    EXPECT_EQ (timesOf (events, 64).ons, (std::vector<juce::int64> { 4 * beat + beat / 3, 5 * beat + beat / 3 }));
    EXPECT_EQ (timesOf (events, 64).offs, (std::vector<juce::int64> { 4 * beat + beat * 5 / 12, 5 * beat + beat * 5 / 12 }));
}

// The own clock counts its bars from the key that started it.
TEST (SlotSwitch, TheOwnClockCountsBarsFromItsFirstKey)
{
    ProcessorHarness h;
    setUpTwoSlots (h);
    h.processor.setNonPlayingModeOverride (NonPlayingMode::PATTERN);
    h.processor.setProgramChangeSelects (true);

    constexpr juce::int64 keys = 1000;
    const auto events = roll (h, 6 * beat, 512, { { beat, programChange (1, 1) } }, false, keys);

    EXPECT_EQ (timesOf (events, 64).ons.front(), keys + 4 * beat);
    EXPECT_EQ (timesOf (events, 60).ons.back(), keys + beat * 5 / 2 + beat);
}

//==============================================================================
// With the host stopped nothing plays, and a request takes effect at once; the host parameter
// asks too, and a change that no switch point has reached yet waits.
TEST (SlotSwitch, TheHostParameterAsksAndAStoppedTransportSwitchesAtOnce)
{
    ProcessorHarness h;
    setUpTwoSlots (h);
    auto& parameter = h.processor.getPatternSlotParameter();

    h.stop();
    parameter = 2;
    h.runBlock (64);
    EXPECT_EQ (h.processor.getPlayingSlot(), 2);

    parameter = 1;
    h.playAt (0.25);
    h.runBlock (64);
    EXPECT_EQ (h.processor.getPlayingSlot(), 2);
    EXPECT_EQ (h.processor.getQueuedSlot(), 1);

    h.stop();
    h.runBlock (64);
    EXPECT_EQ (h.processor.getPlayingSlot(), 1);
    EXPECT_EQ (h.processor.getQueuedSlot(), -1);
}

// Program changes pass through unless they select; selecting ones beyond the slots do nothing;
// the input channel filters them like keys. A selection moves the host parameter once the
// message thread passes it on.
TEST (SlotSwitch, ProgramChangesPassOrSelectAndMoveTheHostParameter)
{
    ProcessorHarness h;
    setUpTwoSlots (h);
    h.stop();

    auto kinds = [] (const std::vector<MidiEvent>& events)
    {
        std::vector<MidiEvent> changes;
        for (const auto& e : events)
            if (e.kind() == 0xc0)
                changes.push_back (e);
        return changes;
    };

    EXPECT_EQ (kinds (h.runBlock (64, { programChange (1, 1, 3) })).size(), 1u);
    EXPECT_EQ (h.processor.getPlayingSlot(), 0);

    h.processor.setProgramChangeSelects (true);
    h.processor.setInputMidiChannel (2);
    EXPECT_EQ (kinds (h.runBlock (64, { programChange (1, 1, 3), programChange (2, 9, 4) })).size(), 1u);
    EXPECT_EQ (h.processor.getPlayingSlot(), 0);

    EXPECT_TRUE (kinds (h.runBlock (64, { programChange (2, 3, 5) })).empty());
    EXPECT_EQ (h.processor.getPlayingSlot(), 3);
    EXPECT_EQ (h.processor.getPatternSlotParameter().getIndex(), 0);

    h.playAt (0.5);
    h.runBlock (64, { programChange (2, 5, 0) });
    EXPECT_EQ (h.processor.getQueuedSlot(), 5);
    h.processor.passProgramSelectionToHost();
    EXPECT_EQ (h.processor.getPatternSlotParameter().getIndex(), 5);
    h.runBlock (64);
    EXPECT_EQ (h.processor.getQueuedSlot(), 5);
}

// Editing a slot that does not play leaves what plays alone; rebuilding the playing one stops
// what it sounds, as it always did.
TEST (SlotSwitch, EditingAnotherSlotDoesNotCutThePlayingNotes)
{
    ProcessorHarness h;
    h.processor.setPattern (0, makePattern ({ { 0, 192, 0 } }, 384));
    auto events = roll (h, beat, 512);
    ASSERT_EQ (timesOf (events, 60).ons.size(), 1u);

    h.processor.setPattern (4, makePattern ({ { 0, 24, 1 } }, 96));
    h.playAt (1.0);
    events.clear();
    for (const auto& e : h.runBlock (512))
        events.push_back ({ 0, e });
    EXPECT_TRUE (timesOf (events, 60).offs.empty());

    h.processor.setPattern (0, makePattern ({ { 0, 192, 0 } }, 384));
    h.playAt (1.0 + 512.0 / beat);
    events.clear();
    for (const auto& e : h.runBlock (512))
        events.push_back ({ 0, e });
    EXPECT_EQ (timesOf (events, 60).offs.size(), 1u);
}

//==============================================================================
// The slots are the host's program list: "A" to "H".
TEST (SlotPrograms, TheSlotsAreThePrograms)
{
    ProcessorHarness h;
    ASSERT_EQ (h.processor.getNumPrograms(), Kestrova::numSlots);
    for (int program = 0; program < Kestrova::numSlots; ++program)
        EXPECT_EQ (h.processor.getProgramName (program), juce::String::charToString ((juce::juce_wchar) ('A' + program)));
    EXPECT_TRUE (h.processor.getProgramName (Kestrova::numSlots).isEmpty());
    EXPECT_TRUE (h.processor.getProgramName (-1).isEmpty());
}

// A program chosen from the host's list between blocks does what a program change at the next
// block's first sample does: the same switch on the same sample, at every switch point.
TEST (SlotPrograms, AProgramSwitchesAsAProgramChangeDoes)
{
    struct Case
    {
        const char* name;
        Kestrova::SwitchAt at;
        juce::int64 firstB;
    };

    // Asked for at beat 1.25; see LandsOnTheSampleOfItsPointAtEveryBlockSize.
    const Case cases[] = {
        { "now", Kestrova::SwitchAt::now, beat * 3 / 2 },
        { "next beat", Kestrova::SwitchAt::nextBeat, 2 * beat },
        { "next bar", Kestrova::SwitchAt::nextBar, 4 * beat },
        { "end of pass", Kestrova::SwitchAt::endOfPass, beat * 5 / 2 },
    };

    constexpr juce::int64 total = 5 * beat;
    constexpr juce::int64 askedAt = beat * 5 / 4;

    for (const auto& c : cases)
    {
        for (const auto blockSize : { 500, 6000 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));

            std::vector<std::vector<SampleEvent>> runs;
            for (const bool fromTheList : { false, true })
            {
                ProcessorHarness h;
                setUpTwoSlots (h);
                h.processor.setProgramChangeSelects (true);
                h.processor.setSwitchAt (c.at);

                std::vector<SampleEvent> events;
                for (juce::int64 start = 0; start < total; start += blockSize)
                {
                    std::vector<MidiEvent> input;
                    if (start == 0)
                        input = { noteOn (1, 60, 100), noteOn (1, 64, 100) };
                    if (start == askedAt)
                    {
                        if (fromTheList)
                            h.processor.setCurrentProgram (1);
                        else
                            input.push_back (programChange (1, 1));
                    }

                    h.playAt ((double)start / (double)beat);
                    for (const auto& e : h.runBlock (blockSize, input))
                        events.push_back ({ start + e.offset, e });
                }

                EXPECT_EQ (h.processor.getPlayingSlot(), 1) << fromTheList;
                runs.push_back (events);
            }

            const auto b = timesOf (runs[1], 64);
            ASSERT_FALSE (b.ons.empty());
            EXPECT_EQ (b.ons.front(), c.firstB);
            EXPECT_EQ (timesOf (runs[1], 60).ons, timesOf (runs[0], 60).ons);
            EXPECT_EQ (timesOf (runs[1], 60).offs, timesOf (runs[0], 60).offs);
            EXPECT_EQ (b.ons, timesOf (runs[0], 64).ons);
            EXPECT_EQ (b.offs, timesOf (runs[0], 64).offs);
        }
    }
}

// The chosen program is the current one at once; the host parameter "Pattern" moves to it once the
// message thread passes it on, and the state then holds what that parameter alone would write.
// The current program follows "Pattern" however it moves.
TEST (SlotPrograms, AProgramMovesThePatternParameterAndTheState)
{
    ProcessorHarness h;
    setUpTwoSlots (h);
    h.processor.setProgramChangeSelects (true);
    auto& parameter = h.processor.getPatternSlotParameter();

    h.playAt (0.0);
    h.runBlock (64);
    h.processor.setCurrentProgram (2);
    EXPECT_EQ (h.processor.getCurrentProgram(), 2);
    EXPECT_EQ (parameter.getIndex(), 0);

    h.processor.passProgramSelectionToHost();
    EXPECT_EQ (parameter.getIndex(), 2);
    h.runBlock (64);
    EXPECT_EQ (h.processor.getQueuedSlot(), 2);

    ProcessorHarness byParameter;
    setUpTwoSlots (byParameter);
    byParameter.processor.setProgramChangeSelects (true);
    byParameter.processor.getPatternSlotParameter() = 2;
    EXPECT_EQ (h.processor.toValueTree().toXmlString(), byParameter.processor.toValueTree().toXmlString());

    parameter = 6;
    EXPECT_EQ (h.processor.getCurrentProgram(), 6);
}

// Where a program change on the input would pass through, a program from the list does nothing;
// so does one beyond the slots. Hosts also choose a program as they load or restore an instance:
// before the restored instance's first block, that choice gives way to the restored slot.
TEST (SlotPrograms, AProgramIsIgnoredWhereAProgramChangeWouldNotSelectOrARestoredSlotWaits)
{
    struct Case
    {
        const char* name;
        bool selects;
        bool restore; // a state that plays C is restored before the program is chosen
        int program;
        int expectedSlot;
    };

    const Case cases[] = {
        { "program changes pass through", false, false, 1, 0 },
        { "program changes select", true, false, 1, 1 },
        { "beyond the slots", true, false, Kestrova::numSlots, 0 },
        { "before the slots", true, false, -1, 0 },
        { "restored, program changes pass through", false, true, 0, 2 },
        { "restored, program changes select", true, true, 0, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        setUpTwoSlots (h);
        h.stop();
        h.runBlock (64);

        if (c.restore)
        {
            ProcessorHarness saved;
            setUpTwoSlots (saved);
            saved.processor.setProgramChangeSelects (c.selects);
            saved.processor.getPatternSlotParameter() = 2;
            juce::MemoryBlock state;
            saved.processor.getStateInformation (state);
            h.processor.setStateInformation (state.getData(), (int)state.getSize());
        }
        else
        {
            h.processor.setProgramChangeSelects (c.selects);
        }

        h.processor.setCurrentProgram (c.program);
        h.processor.passProgramSelectionToHost();
        h.runBlock (64);

        EXPECT_EQ (h.processor.getPlayingSlot(), c.expectedSlot);
        EXPECT_EQ (h.processor.getPatternSlotParameter().getIndex(), c.expectedSlot);
        EXPECT_EQ (h.processor.getCurrentProgram(), c.expectedSlot);

        // Once the restored slot plays, a program is a musician's choice again.
        if (c.restore && c.selects)
        {
            h.processor.setCurrentProgram (1);
            h.runBlock (64);
            EXPECT_EQ (h.processor.getPlayingSlot(), 1);
        }
    }
}
