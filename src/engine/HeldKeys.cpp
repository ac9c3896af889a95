/*
 * Tracks which keys are down and, apart from that, which notes are held, since latching lets the
 * two differ. A press, a release or a lifted pedal updates the key flags, then the held set as the
 * latch mode asks, and then the list in played order. Each press takes the next number of a
 * counter, and these numbers decide that order.
 */
#include "HeldKeys.h"

#include <algorithm>

namespace
{
// SortedSet's own removal shrinks its storage, and the next key press grows it again: both
// allocate on the audio thread. Refilling it after clearQuick keeps the storage it has.
void removeNote (juce::SortedSet<InputNote>& notes, int noteNumber) noexcept
{
    const auto index = notes.indexOf ({ noteNumber, 0.0 });
    if (index < 0)
        return;

    std::array<InputNote, 128> kept; // one entry per note number at most
    size_t numKept = 0;
    for (int i = 0; i < notes.size() && numKept < kept.size(); ++i)
        if (i != index)
            kept[numKept++] = notes.getReference (i);

    notes.clearQuick();
    for (size_t i = 0; i < numKept; ++i)
        notes.add (kept[i]);
}
} // namespace

HeldKeys::HeldKeys()
{
    // Room for one entry per note number, so that adding on the audio thread never has to grow the
    // set.
    held.ensureStorageAllocated (128);
}

HeldKeys::Rows HeldKeys::rows() const noexcept
{
    if (order == RowOrder::played)
        return { played.data(), numPlayed };

    return { held.begin(), held.size() };
}

void HeldKeys::setOrder (RowOrder newOrder) noexcept
{
    order = newOrder;
}

void HeldKeys::add (const InputNote& note, juce::uint64 place) noexcept
{
    // A note held already keeps its place; add only takes over its velocity.
    if (held.add (note))
        places[(size_t) note.noteNumber] = place;
}

// Must follow a change to held, whichever order is set, so that setOrder can switch at once.
// Pressing 64 and then 60 gives 64, 60.
void HeldKeys::arrange() noexcept
{
    numPlayed = 0;
    for (const auto& n : held)
        played[(size_t) numPlayed++] = n;

    std::sort (played.begin(), played.begin() + numPlayed, [this] (const InputNote& a, const InputNote& b)
        {
            const auto placeA = places[(size_t) a.noteNumber];
            const auto placeB = places[(size_t) b.noteNumber];
            return placeA != placeB ? placeA < placeB : a.noteNumber < b.noteNumber;
        });
}

// Returns true when the press starts a figure: nothing was held, or it is the first key down in
// the off or latch mode. Both are read before the flags change.
bool HeldKeys::press (int note, double velocity, Latch latch) noexcept
{
    note &= 0x7f;
    const bool firstKey = down.none();
    const bool wasEmpty = held.isEmpty();

    down.set ((size_t) note);
    // Struck again under the pedal, the key is held by the finger, so lifting the pedal must not
    // let it go.
    sustained.reset ((size_t) note);
    velocities[(size_t) note] = velocity;
    pressedAt[(size_t) note] = ++presses;

    switch (latch)
    {
        case Latch::off:
            add ({ note, velocity }, presses);
            break;

        // Keys the pedal sustains still count as down, so a press under the pedal adds to the
        // chord instead of replacing it.
        case Latch::latch:
            if (firstKey)
                held.clearQuick();
            add ({ note, velocity }, presses);
            break;

        case Latch::add:
            if (held.contains ({ note, 0.0 }))
                removeNote (held, note);
            else
                add ({ note, velocity }, presses);
            break;

        case Latch::transpose:
            if (down.count() >= 2 || held.isEmpty())
            {
                holdKeysDown (false);
            }
            else
            {
                // A single key: the latched chord moves so that its lowest note is this key, each
                // note keeping its place in the played order.
                std::array<InputNote, 128> moved;
                // Gathered before anything is written, since add overwrites places: moving 60 to
                // 64 would lose the place of a held 64.
                std::array<juce::uint64, 128> movedPlaces;
                size_t numMoved = 0;
                // Chord 60, 64, 67 and key 62 give 2, hence 62, 66, 69. Notes pushed outside 0 to
                // 127 drop out of the chord for good.
                const auto interval = note - held.getFirst().noteNumber;
                for (const auto& n : held)
                {
                    if (const auto shifted = n.noteNumber + interval; shifted >= 0 && shifted < 128)
                    {
                        movedPlaces[numMoved] = places[(size_t) n.noteNumber];
                        moved[numMoved++] = { shifted, n.velocity };
                    }
                }

                held.clearQuick();
                for (size_t i = 0; i < numMoved; ++i)
                    add (moved[i], movedPlaces[i]);
            }
            break;
    }

    arrange();

    // Latching modes that change a running figure rather than start one keep its clock.
    return wasEmpty || (firstKey && (latch == Latch::off || latch == Latch::latch));
}

void HeldKeys::release (int note, Latch latch) noexcept
{
    note &= 0x7f;
    if (pedal && down.test ((size_t) note))
    {
        sustained.set ((size_t) note);
        return;
    }

    letGo (note, latch);
    arrange();
}

// Leaves arranging to the caller, so that a lifted pedal sorts once for all its notes. In the
// latching modes the note stays held.
void HeldKeys::letGo (int note, Latch latch) noexcept
{
    down.reset ((size_t) note);
    sustained.reset ((size_t) note);

    if (latch == Latch::off)
        removeNote (held, note);
}

void HeldKeys::setPedal (bool isDown, Latch latch) noexcept
{
    pedal = isDown;
    if (pedal)
        return;

    for (int note = 0; note < 128; ++note)
        if (sustained.test ((size_t) note))
            letGo (note, latch);

    arrange();
}

void HeldKeys::keepOnlyKeysDown() noexcept
{
    holdKeysDown (true);
    arrange();
}

void HeldKeys::holdKeysDown (bool keepPlaces) noexcept
{
    // Worked out before held is cleared, because contains must still see the old chord. Without
    // keepPlaces, or for a note not held, the place is that of its last press.
    std::array<juce::uint64, 128> newPlaces {};
    for (size_t note = 0; note < 128; ++note)
        if (down.test (note))
            newPlaces[note] = keepPlaces && held.contains ({ (int) note, 0.0 }) ? places[note] : pressedAt[note];

    held.clearQuick();
    for (int note = 0; note < 128; ++note)
        if (down.test ((size_t) note))
            add ({ note, velocities[(size_t) note] }, newPlaces[(size_t) note]);
}

// Places, velocities and the press counter stay, as a new press writes its own values before they
// are read.
void HeldKeys::clear() noexcept
{
    held.clearQuick();
    numPlayed = 0;
    down.reset();
    sustained.reset();
    pedal = false;
}
