#include "CatchAndRetrigger.h"

#include "InputRouter.h"

#include <cmath>
#include <limits>

void CatchAndRetrigger::remember (std::uint32_t index) noexcept
{
    recentStrikes[(size_t)nextRecentStrike] = index;
    nextRecentStrike = (nextRecentStrike + 1) % (int)recentStrikes.size();
    numRecentStrikes = juce::jmin (numRecentStrikes + 1, (int)recentStrikes.size());
}

int CatchAndRetrigger::catchChord (BuiltEvents& events, InputRouter& input, const PlayerSettings& settings, int offset)
{
    // Keys all up is no chord that was meant: what sounds keeps sounding.
    if (settings.catchMs <= 0 || numRecentStrikes == 0 || !input.anyHeld())
        return 0;

    const auto now = anchor.getBlockFirstSample() + offset;
    const auto window = static_cast<juce::int64> (std::llround (settings.catchMs * settings.sampleRate / 1000.0));
    int messages = 0;

    for (int i = 0; i < numRecentStrikes; ++i)
    {
        const auto index = recentStrikes[(size_t)i];
        if (index >= events.data.size())
            continue;

        // Struck a moment before the keys changed, and still sounding: the hand meant the new chord.
        auto& entry = events.data[index];
        if (entry.lastNote < 0 || entry.struckSample >= now || entry.struckSample < now - window)
            continue;

        double velocity = 0.0;
        const auto note = input.noteFor (entry, velocity, settings);
        if (note == entry.lastNote)
            continue;

        // A row the new chord leaves out of range falls silent.
        if (note < 0)
        {
            messages += sounding.stopEntry (events, entry, index, offset);
            continue;
        }

        // It keeps the end it was struck with: the sounding list still holds it.
        messages += sounding.noteOff (entry.lastChannel, entry.lastNote, offset);

        entry.lastNote = note;
        entry.lastChannel = SoundingNotes::channelOf (settings.outputChannel);
        if (input.isMpe (settings))
            messages += input.takeMpeChannel (entry, velocity, offset, settings);
        messages += sounding.strike (entry.lastChannel, entry.lastNote, velocity, offset);
    }

    return messages;
}

void CatchAndRetrigger::restart (int playingSlot, juce::int64 keySample, const PlayerSettings& settings)
{
    const auto& grid = anchor.gridFor (playingSlot, true);
    const auto timebase = slots[playingSlot].timebase;
    const auto keyTime = grid.timeAt (keySample - 1) + 1;

    // On the beat: the song's sixteenth at or before the key when the key is no later than a
    // late hand may be, else the next one.
    std::optional<juce::int64> sixteenth;
    if (settings.retrigger == PlayerSettings::Retrigger::onTheBeat)
    {
        const auto step = Fine::ofTicks (timebase) / 4;
        auto index = Fine::floorDiv (grid.timeAt (keySample), step);
        const auto late = keySample - grid.firstSampleAtOrAfter (index * step);
        if (late > static_cast<juce::int64> (std::llround (settings.catchMs * settings.sampleRate / 1000.0)))
            ++index;
        sixteenth = static_cast<juce::int64> (juce::jlimit<FineTime> (std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max(), index));
    }

    for (int slot = 0; slot < PatternSlots::count; ++slot)
    {
        const auto slotTimebase = slots[slot].timebase;
        if (slotTimebase <= 0)
            continue;

        clock.restartSlot (slot, sixteenth.has_value() ? FineTime (*sixteenth) * (Fine::ofTicks (slotTimebase) / 4) : anchor.gridFor (slot, true).timeAt (keySample - 1) + 1, slotTimebase);
    }

    // From the sixteenth before the key, what lies before the key sounds on the key's sample.
    const auto origin = clock.restartOriginOf (playingSlot);
    restartPlayedUntil.reset();
    if (origin < keyTime)
        restartPlayedUntil = origin - 1;
}
