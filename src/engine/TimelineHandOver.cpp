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

    // Only this exchange can see the timeline it replaces.
    delete pendingEvents[(size_t)slot].exchange (rebuilt.release());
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
    int handed = 0;
    for (int slot = 0; slot < PatternSlots::count; ++slot)
    {
        // Most blocks find nothing: a plain load tells, and only a published timeline costs the
        // exchange, whose acquire pairs with the publishing one.
        auto& pending = pendingEvents[(size_t)slot];
        if (pending.load (std::memory_order_relaxed) == nullptr)
            continue;

        auto* rebuilt = pending.exchange (nullptr, std::memory_order_acquire);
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
