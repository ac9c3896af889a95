/*
 * Downloads a JSON list of releases and picks the one with the highest code above the installed
 * code. The download hands over plain text and the evaluation works on that text alone, so it runs
 * without a network. A failed request, text that is not JSON and a document that is not an array
 * all come out as a result whose found is false.
 */
#include "UpdateChecker.h"

#include "Version.h"

namespace UpdateChecker
{
// Placeholder host of ours until the project has a web site of its own.
const char* const updateAddress = "https://updates.kestrova.invalid/assets/kestrova-updates.json";
// makeCode fills six of the seven chars and leaves the last one zero, which ends the string.
const char* const builtInVersionCode = Version::code.digits;

namespace
{
bool isWebAddress (const juce::String& url)
{
    // The editor opens this in the user's browser, so only web pages are accepted.
    return url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://");
}
} // namespace

UpdateInfo fetchUpdateInfo()
{
    return evaluateUpdateDocument (downloadUpdateDocument (juce::URL (updateAddress)));
}

juce::String downloadUpdateDocument (const juce::URL& address, int timeoutMs)
{
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (timeoutMs)
                             .withNumRedirectsToFollow (5);

    if (auto stream = address.createInputStream (options))
        return stream->readEntireStreamAsString();

    return {};
}

UpdateInfo evaluateUpdateDocument (const juce::String& documentText)
{
    return evaluateUpdateDocument (documentText, builtInVersionCode);
}

UpdateInfo evaluateUpdateDocument (const juce::String& documentText, const juce::String& installedCode)
{
    const auto document = juce::JSON::parse (documentText);
    UpdateInfo best;

    const auto* releases = document.getArray();
    if (releases == nullptr)
        return best;

    const auto builtIn = installedCode.getHexValue32();

    for (const auto& release : *releases)
    {
        const auto* object = release.getDynamicObject();
        if (object == nullptr)
            continue;

        const auto& code = object->getProperty ("code");
        const auto& name = object->getProperty ("name");
        const auto& url = object->getProperty ("url");

        // A missing property reads as a void var, so this also drops entries that lack one, and
        // codes given as JSON numbers.
        if (! code.isString() || ! name.isString() || ! url.isString())
            continue;

        if (! isWebAddress (url.toString()))
            continue;

        // "020200" reads as 0x020200 and "021000" as 0x021000, which is greater. The installed
        // code itself does not count as an update.
        const auto releaseCode = code.toString().getHexValue32();
        if (releaseCode <= builtIn)
            continue;

        // The list may come in any order; of two equal codes the first stays.
        if (! best.found || releaseCode > best.code)
        {
            best.found = true;
            best.code = releaseCode;
            best.name = name.toString().toStdString();
            best.url = url.toString().toStdString();
        }
    }

    return best;
}
} // namespace UpdateChecker
