/*
 * Writes the note messages and keeps the record of what sounds in step with them. Strikes and
 * note-offs mark the set of playing notes, and an entry remembers its own channel and note until
 * it is silenced or its slot retired. Retiring turns entries into tails, which end when due, when
 * the same note is struck again, or when everything stops. Offsets are within the current block,
 * while stops and tails are kept as samples since the first block, so they can be compared across
 * blocks.
 */
#include "SoundingNotes.h"

#include "Ticks.h"

namespace
{
void addNoteOn (OrderedMidiOut& output, int channel, int note, float velocity, int offset) noexcept
{
    // As juce::MidiMessage::noteOn with a float velocity: nearest integer, ties to even, clamped.
    const auto velocityByte = juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    output.addShort ((juce::uint8) (0x90 + (SoundingNotes::channelOf (channel) - 1)), (juce::uint8) (note & 0x7f), (juce::uint8)velocityByte, offset);
}

void addNoteOff (OrderedMidiOut& output, int channel, int note, int offset) noexcept
{
    output.addShort ((juce::uint8) (0x80 + (SoundingNotes::channelOf (channel) - 1)), (juce::uint8) (note & 0x7f), 0, offset);
}
} // namespace

int SoundingNotes::noteOff (int channel, int note, int offset)
{
    addNoteOff (output, channel, note, offset);
    playingNotes.markSilent (channel, note);
    // The message clamps its channel, but the index would not: only notes in range are recorded.
    // Channel 2, note 60 lands at 128 + 60 = 188.
    if (channel >= 1 && channel <= PlayingNoteSet::numChannels && note >= 0 && note < PlayingNoteSet::numNotes)
        lastNoteOffSample[(size_t)((channel - 1) * PlayingNoteSet::numNotes + note)] = Ticks::add (anchor.getBlockFirstSample(), offset);
    return 1;
}

int SoundingNotes::strike (int channel, int note, double velocity, int offset)
{
    const auto messages = numTails > 0 ? endTailOf (channel, note, offset) : 0;
    addNoteOn (output, channel, note, static_cast<float> (velocity), offset);
    playingNotes.markSounding (channel, note);
    return messages + 1;
}

int SoundingNotes::silence (EventNoteData& entry, int offset)
{
    if (entry.lastNote < 0)
        return 0;

    // Two entries on one note that end together (a roll and a plain copy of it) stop it once.
    const auto index = (size_t)((entry.lastChannel - 1) * PlayingNoteSet::numNotes + entry.lastNote);
    // An entry without a valid channel gives a negative index, which the cast makes huge, so the
    // size test must come before the array is read.
    const auto stoppedHere = index < lastNoteOffSample.size() && !playingNotes.isSounding (entry.lastChannel, entry.lastNote)
        && lastNoteOffSample[index] == Ticks::add (anchor.getBlockFirstSample(), offset);
    if (!stoppedHere)
        noteOff (entry.lastChannel, entry.lastNote, offset);
    entry.lastNote = -1;
    entry.lastChannel = -1;
    return 1;
}

int SoundingNotes::stopEntry (BuiltEvents& events, EventNoteData& entry, std::uint32_t index, int offset)
{
    if (silence (entry, offset) == 0)
        return 0;

    auto& sounding = events.sounding;
    // The list has to stay sorted by index for this search. It finds the first value not below the
    // index, so equality is checked too: in 2, 5, 9 a search for 6 finds 9, which must stay.
    const auto it = std::lower_bound (sounding.begin(), sounding.end(), index);
    if (it != sounding.end() && *it == index)
        sounding.erase (it);

    return 1;
}

int SoundingNotes::takeMpeChannel (const juce::MPEZone& zone, int key, const MpeInput::Expression& expression, int offset, int& messages)
{
    const auto channel = channelOf (mpeChannels.take (zone, key, playingNotes));
    const auto status = channel - 1;
    // Fourteen bits of bend, the low seven first: 8192 goes out as 0x00, 0x40.
    output.addShort ((juce::uint8) (0xe0 + status), (juce::uint8) (expression.bend & 0x7f), (juce::uint8) ((expression.bend >> 7) & 0x7f), offset);
    const juce::uint8 pressure[] { (juce::uint8) (0xd0 + status), (juce::uint8) (expression.pressure & 0x7f) };
    output.add (pressure, 2, offset);
    output.addShort ((juce::uint8) (0xb0 + status), 74, (juce::uint8) (expression.slide & 0x7f), offset);
    messages += 3;
    return channel;
}

void SoundingNotes::follow (int key, const juce::uint8* data, int size, int offset)
{
    // Checked before the bytes are read, as the third exists only at size 3.
    if (key < 0 || size < 2 || size > 3)
        return;

    std::array<juce::uint8, 3> bytes { data[0], data[1], size > 2 ? data[2] : (juce::uint8)0 };
    for (int channel = 1; channel <= PlayingNoteSet::numChannels; ++channel)
    {
        if (mpeChannels.keyOf (channel) != key || !playingNotes.anyOnChannel (channel))
            continue;

        // The kind of message stays and the channel is replaced: 0xe0 sent on to channel 3 becomes
        // 0xe2.
        bytes[0] = (juce::uint8) ((data[0] & 0xf0) | (channel - 1));
        output.add (bytes.data(), size, offset);
    }
}

void SoundingNotes::stopAll (BuiltEvents& playing, int offset)
{
    // Goes by the playing set, not the entries, so input passed on and tails are ended as well:
    // retiring leaves a tail's note marked as sounding.
    if (playingNotes.any())
        for (int channel = 1; channel <= PlayingNoteSet::numChannels; ++channel)
            for (int note = 0; note < PlayingNoteSet::numNotes; ++note)
                if (playingNotes.isSounding (channel, note))
                    addNoteOff (output, channel, note, offset);

    playingNotes.clear();
    numTails = 0;

    for (auto& entry : playing.data)
    {
        entry.lastNote = -1;
        entry.lastChannel = -1;
    }

    playing.sounding.clear();
}

void SoundingNotes::retire (int slot, int offset, bool hostIsPlaying)
{
    auto& old = slots[slot];
    if (old.sounding.empty())
        return;

    // What sounds ends where its pass would have ended it: at its own end, or the pass's.
    const auto& grid = anchor.gridFor (slot, hostIsPlaying);
    const auto slotClock = clock.clockFor (slot, hostIsPlaying);
    const auto blockStart = anchor.blockStart (hostIsPlaying);
    // The last sample before the switch decides the pass. If the slot changes at offset 100, just
    // where a new pass starts, sample 99 still lies in the old one, and the notes end with that.
    const auto lastTime = grid.timeAt (blockStart + offset - 1);

    for (const auto index : old.sounding)
    {
        auto& entry = old.data[index];
        if (entry.lastNote < 0)
            continue;

        const auto loop = PatternClock::laneLoop (old, entry.lane);
        const auto pass = loop > 0 ? PatternClock::passAt (lastTime, loop, slotClock) : PatternClock::Pass {};
        auto end = juce::jmin (PatternClock::songTimeOf (pass, entry.endTime, slotClock), pass.end);
        auto sample = grid.isValid() ? grid.firstSampleAtOrAfter (end) - blockStart : (juce::int64)offset;
        // A note whose end has already gone by stops at the switch, not before it.
        sample = juce::jmax ((juce::int64)offset, sample);

        // The end may lie blocks ahead, so it is kept as an absolute sample: 700 samples into a
        // block that starts at 48000 is 48700. With the array full, the note ends at once instead
        // of being left without an end.
        if (numTails < (int)tails.size())
            tails[(size_t)numTails++] = { Ticks::add (anchor.getBlockFirstSample(), sample), entry.lastChannel, entry.lastNote };
        else
            noteOff (entry.lastChannel, entry.lastNote, offset);

        // The note now belongs to its tail, so silencing the entry later does nothing.
        entry.lastNote = -1;
        entry.lastChannel = -1;
    }

    old.sounding.clear();
}

int SoundingNotes::endTailsUntil (int offset)
{
    const auto blockFirstSample = anchor.getBlockFirstSample();
    const auto until = blockFirstSample + offset;
    int messages = 0;

    for (int i = 0; i < numTails;)
    {
        const auto& tail = tails[(size_t)i];
        if (tail.sample > until)
        {
            ++i;
            continue;
        }

        // In a block starting at 1000, a tail due at 1032 ends at offset 32, and one due at 990 at
        // offset 0.
        const auto at = static_cast<int> (juce::jlimit ((juce::int64)0, (juce::int64)offset, tail.sample - blockFirstSample));
        messages += noteOff (tail.channel, tail.note, at);
        // The last tail fills the gap, so the index stays put for that one to be checked next.
        // This overwrites what the reference points to, so the note-off has to come first.
        tails[(size_t)i] = tails[(size_t)--numTails];
    }

    return messages;
}

int SoundingNotes::endTailOf (int channel, int note, int offset)
{
    int messages = 0;
    for (int i = 0; i < numTails;)
    {
        const auto& tail = tails[(size_t)i];
        if (tail.channel != channel || tail.note != note)
        {
            ++i;
            continue;
        }

        // The search goes on after a match, since several tails may hold the same note; each ends
        // at the new strike's offset, not at its own sample.
        messages += noteOff (channel, note, offset);
        tails[(size_t)i] = tails[(size_t)--numTails];
    }
    return messages;
}
