#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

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
        onRefresh = std::move (refresh);
        attached.store (true);
    }

    void detach()
    {
        attached.store (false);
        cancelPendingUpdate();
        onRefresh = nullptr;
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
        if (onRefresh != nullptr)
            onRefresh();
    }

    std::atomic<bool> attached { false };
    std::function<void()> onRefresh; // message thread only
};
