#include "HeldKeys.h"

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
    held.ensureStorageAllocated (128);
}

bool HeldKeys::press (int note, double velocity, Latch latch) noexcept
{
    note &= 0x7f;
    const bool firstKey = down.none();
    const bool wasEmpty = held.isEmpty();

    down.set ((size_t) note);
    sustained.reset ((size_t) note);
    velocities[(size_t) note] = velocity;

    switch (latch)
    {
        case Latch::off:
            held.add ({ note, velocity });
            break;

        case Latch::latch:
            if (firstKey)
                held.clearQuick();
            held.add ({ note, velocity });
            break;

        case Latch::add:
            if (held.contains ({ note, 0.0 }))
                removeNote (held, note);
            else
                held.add ({ note, velocity });
            break;

        case Latch::transpose:
            if (down.count() >= 2 || held.isEmpty())
            {
                holdKeysDown();
            }
            else
            {
                // A single key: the latched chord moves so that its lowest note is this key.
                std::array<InputNote, 128> moved;
                size_t numMoved = 0;
                const auto interval = note - held.getFirst().noteNumber;
                for (const auto& n : held)
                    if (const auto shifted = n.noteNumber + interval; shifted >= 0 && shifted < 128)
                        moved[numMoved++] = { shifted, n.velocity };

                held.clearQuick();
                for (size_t i = 0; i < numMoved; ++i)
                    held.add (moved[i]);
            }
            break;
    }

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
}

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
}

void HeldKeys::keepOnlyKeysDown() noexcept
{
    holdKeysDown();
}

void HeldKeys::holdKeysDown() noexcept
{
    held.clearQuick();
    for (int note = 0; note < 128; ++note)
        if (down.test ((size_t) note))
            held.add ({ note, velocities[(size_t) note] });
}

void HeldKeys::clear() noexcept
{
    held.clearQuick();
    down.reset();
    sustained.reset();
    pedal = false;
}
