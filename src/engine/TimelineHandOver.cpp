#include "TimelineHandOver.h"

#include "Player.h"

TimelineHandOver::~TimelineHandOver()
{
    for (auto& pending : pendingEvents)
        delete pending.exchange (nullptr);
    freeRetired();
}

void TimelineHandOver::publish (int slot, std::unique_ptr<BuiltEvents> rebuilt)
{
    // Only one thread at a time frees what the blocks retired.
    {
        const std::lock_guard<std::mutex> retiredLock (retiredMutex);
        freeRetired();
    }

    // Only this exchange can see the timeline it replaces. The bit comes after it, so a block
    // that sees the bit finds the timeline.
    delete pendingEvents[(size_t)slot].exchange (rebuilt.release());
    pendingSlots.fetch_or (juce::uint32 (1) << slot, std::memory_order_release);
}

void TimelineHandOver::freeRetired()
{
    const auto scope = retiredFifo.read (retiredFifo.getNumReady());
    for (auto i = 0; i < scope.blockSize1; ++i)
        delete retiredEvents[static_cast<size_t> (scope.startIndex1 + i)];
    for (auto i = 0; i < scope.blockSize2; ++i)
        delete retiredEvents[static_cast<size_t> (scope.startIndex2 + i)];
}

int TimelineHandOver::handTo (Player& player) noexcept
{
    // Most blocks find nothing: one plain load tells, and only a publication costs the
    // exchanges, whose acquires pair with the publishing ones.
    if (pendingSlots.load (std::memory_order_relaxed) == 0)
        return 0;

    const auto published = pendingSlots.exchange (0, std::memory_order_acquire);
    int handed = 0;
    for (int slot = 0; slot < PatternSlots::count; ++slot)
    {
        if ((published & (juce::uint32 (1) << slot)) == 0)
            continue;

        auto* rebuilt = pendingEvents[(size_t)slot].exchange (nullptr, std::memory_order_acquire);
        if (rebuilt == nullptr)
            continue;

        player.takeOver (*rebuilt, slot);

        // Every rebuild empties the fifo before it publishes, and a block retires at most one
        // timeline per slot, so it always has room.
        const auto scope = retiredFifo.write (1);
        if (scope.blockSize1 == 1)
            retiredEvents[static_cast<size_t> (scope.startIndex1)] = rebuilt;
        else if (scope.blockSize2 == 1)
            retiredEvents[static_cast<size_t> (scope.startIndex2)] = rebuilt;
        else
            delete rebuilt;

        ++handed;
    }
    return handed;
}
