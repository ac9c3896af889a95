#pragma once

#include <dlfcn.h>

namespace HeadlessX11
{
// Under a bare Xvfb (no window manager) JUCE asks for window-manager atoms that do not exist,
// and a process that is not a JUCEApplication gets no X error handler from JUCE: Xlib's default
// handler then ends the process at the first such error. Xlib must also be told about threads
// before its first call. libX11 is the same library JUCE loads at run time.
inline int tolerateXError (void*, void*)
{
    return 0;
}

inline bool prepareXlib()
{
    auto* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (xlib == nullptr)
        return false;

    using InitThreads = int (*)();
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    if (auto initThreads = reinterpret_cast<InitThreads> (dlsym (xlib, "XInitThreads")))
        initThreads();

    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (xlib, "XSetErrorHandler")))
        setErrorHandler (&tolerateXError);

    return true;
}

// Before main, so before JUCE opens the display.
inline const bool xlibPrepared = prepareXlib();
} // namespace HeadlessX11
