#pragma once

#include "UpdateInfo.h"

#include <juce_core/juce_core.h>

namespace UpdateChecker
{
// Where the maker publishes the list of releases.
extern const char* const updateAddress;

// The version code of this build, compared as hexadecimal digits.
extern const char* const builtInVersionCode;

// Long enough for a slow connection, short enough not to freeze the host's window on a dead one.
constexpr int connectionTimeoutMs = 4000;

// Downloads the document at updateAddress and evaluates it. Blocks until done or failed.
UpdateInfo fetchUpdateInfo();

// Downloads the document at the given address; an empty text when the request fails.
juce::String downloadUpdateDocument (const juce::URL& address, int timeoutMs = connectionTimeoutMs);

// Picks the newest release above the built-in version from the document text.
UpdateInfo evaluateUpdateDocument (const juce::String& documentText);

// The same against another installed version code, so that the comparison can be checked for
// any version, not only the one this build has.
UpdateInfo evaluateUpdateDocument (const juce::String& documentText, const juce::String& installedCode);
} // namespace UpdateChecker
