// Feeds arbitrary response bodies to the update check's evaluation, as a broken or hostile web
// server could send them. Invariants: a found release is newer than this build and links to a
// web page; nothing found leaves the result empty.
#include "FuzzSupport.h"

#include "settings/UpdateChecker.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const fuzz::SilentLogger logger;
    static const auto builtIn = juce::String (UpdateChecker::builtInVersionCode).getHexValue32();

    const auto info = UpdateChecker::evaluateUpdateDocument (fuzz::textOf (data, size));

    if (info.found)
    {
        KESTROVA_FUZZ_CHECK (info.code > builtIn);

        const auto url = juce::String::fromUTF8 (info.url.c_str());
        KESTROVA_FUZZ_CHECK (url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://"));
    }
    else
    {
        KESTROVA_FUZZ_CHECK (info.code == 0 && info.name.empty() && info.url.empty());
    }

    return 0;
}
