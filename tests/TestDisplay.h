#pragma once

#include <chrono>
#include <cstdlib>
#include <thread>

#include <dlfcn.h>
#include <signal.h>

// A connection of the test process's own to the X display, open before JUCE opens one and until
// after JUCE has closed it.
//
// xvfb-run starts Xvfb without -noreset, so the server resets each time its last client leaves,
// and under a parallel CTest run, whose every test is a short process, that happens all the time.
// A client that connects while the server resets has its connection dropped: XOpenDisplay fails,
// or Xlib's write of the connection setup meets the closed socket and SIGPIPE ends the process.
// So the process opens this connection first, with SIGPIPE ignored and again until the server
// takes it; once it holds it, the server cannot reset until the process ends. In a host this does
// not happen, as the host's own connection keeps the server from resetting.
//
// SIGPIPE is ignored only while this connection is opened: the rest of the run keeps the default
// action, as a host may, so that a test still dies of a write of the plug-in's to a closed pipe.
//
// No test shows the race: it needs a server that resets at the moment a client connects.
// Xlib is loaded at run time, as JUCE loads it, so that the unit tests need not link it.
class TestDisplay
{
public:
    TestDisplay()
    {
        const char* name = std::getenv ("DISPLAY");
        if (name == nullptr || *name == 0)
            return;

        xlib = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (xlib == nullptr)
            return;

        const auto openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (xlib, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay> (::dlsym (xlib, "XCloseDisplay"));
        if (openDisplay == nullptr || closeDisplay == nullptr)
            return;

        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous = {};
        ::sigaction (SIGPIPE, &ignore, &previous);

        // A reset takes a few milliseconds; a display that takes no client for seconds is not
        // resetting but gone, and JUCE then finds no display, as without this connection.
        for (int attempt = 0; attempt < maxAttempts && display == nullptr; ++attempt)
        {
            display = openDisplay (nullptr);
            if (display == nullptr)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        ::sigaction (SIGPIPE, &previous, nullptr);
    }

    ~TestDisplay()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    TestDisplay (const TestDisplay&) = delete;
    TestDisplay& operator= (const TestDisplay&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

private:
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*) (void*);

    static constexpr int maxAttempts = 500;

    void* xlib = nullptr;
    CloseDisplay closeDisplay = nullptr;
    void* display = nullptr;
};
