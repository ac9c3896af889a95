#pragma once

// Every address the "About" tab links to.
namespace AboutLinks
{
// PLACEHOLDERS on the reserved example domain: the project has no public web presence yet.
// Replace these with the real addresses before a release.
inline constexpr const char* website = "https://kestrova.example/";
inline constexpr const char* sourceRepository = "https://kestrova.example/source";
inline constexpr const char* chatRoom = "https://kestrova.example/chat";
inline constexpr const char* socialAccount = "https://kestrova.example/social";
inline constexpr const char* licence = "https://kestrova.example/licence";

// Real addresses of the components the product uses.
inline constexpr const char* juceWebsite = "https://juce.com";
inline constexpr const char* overpassWebsite = "https://overpassfont.org";
inline constexpr const char* overpassLicence = "https://github.com/RedHatOfficial/Overpass/blob/master/LICENSE.md";
} // namespace AboutLinks
