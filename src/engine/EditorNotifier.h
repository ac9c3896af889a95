#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>

// Carries "the playback state changed" from the audio thread to the open editor. It lives as
// long as the processor, so a block that plays while the host closes the window never touches a
// destroyed editor; the audio thread only triggers it while an editor is attached.
class EditorNotifier : private juce::AsyncUpdater
{
public:
    ~EditorNotifier() override { cancelPendingUpdate(); }

    // Message thread: the editor attaches itself when it opens and detaches when it closes.
    void attach (std::function<void()> refresh)
    {
        {
            const std::lock_guard<std::mutex> lock (refreshLock);
            onRefresh = std::move (refresh);
        }
        attached.store (true);
    }

    void detach()
    {
        attached.store (false);
        {
            // Waits for a refresh that is running: a host may close the window on another
            // thread than the one that delivers the refresh.
            const std::lock_guard<std::mutex> lock (refreshLock);
            onRefresh = nullptr;
        }
        cancelPendingUpdate();
    }

    // Audio thread. Any number of calls before the message thread runs collapse into one refresh.
    void notify()
    {
        if (attached.load (std::memory_order_acquire))
            triggerAsyncUpdate();
    }

    bool isAttached() const noexcept { return attached.load(); }

private:
    void handleAsyncUpdate() override
    {
        const std::lock_guard<std::mutex> lock (refreshLock);
        if (onRefresh != nullptr)
            onRefresh();
    }

    std::atomic<bool> attached { false };

    // Never taken by the audio thread, which only reads the flag above.
    std::mutex refreshLock;
    std::function<void()> onRefresh;
};
