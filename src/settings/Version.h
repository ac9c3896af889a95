#pragma once

// Kestrova's version. It is set in one place, the CMake project's VERSION, which defines the
// three numbers for every target that links the plug-in's code.
namespace Version
{
#define KESTROVA_VERSION_TEXT_OF(x) #x
#define KESTROVA_VERSION_TEXT(x) KESTROVA_VERSION_TEXT_OF (x)

constexpr int majorNumber = KESTROVA_VERSION_MAJOR;
constexpr int minorNumber = KESTROVA_VERSION_MINOR;
constexpr int patchNumber = KESTROVA_VERSION_PATCH;

// "2.2.0", as hosts see it and the package carries it.
constexpr const char* text = KESTROVA_VERSION_TEXT (KESTROVA_VERSION_MAJOR) "." KESTROVA_VERSION_TEXT (
    KESTROVA_VERSION_MINOR) "." KESTROVA_VERSION_TEXT (KESTROVA_VERSION_PATCH);

// "2.2", as the About tab shows it.
constexpr const char* shortText = KESTROVA_VERSION_TEXT (KESTROVA_VERSION_MAJOR) "." KESTROVA_VERSION_TEXT (
    KESTROVA_VERSION_MINOR);

#undef KESTROVA_VERSION_TEXT
#undef KESTROVA_VERSION_TEXT_OF

struct Code
{
    char digits[7];
};

// Two decimal digits each of major, minor and patch ("020200" for 2.2.0). The update check reads
// codes as hexadecimal numbers, which keeps their order as long as every part stays below 100.
constexpr Code makeCode (int majorPart, int minorPart, int patchPart) noexcept
{
    Code code {};
    const int parts[] = { majorPart, minorPart, patchPart };

    for (int i = 0; i < 3; ++i)
    {
        code.digits[2 * i] = static_cast<char> ('0' + parts[i] / 10 % 10);
        code.digits[2 * i + 1] = static_cast<char> ('0' + parts[i] % 10);
    }

    return code;
}

static_assert (majorNumber >= 0 && majorNumber < 100 && minorNumber >= 0 && minorNumber < 100
                   && patchNumber >= 0 && patchNumber < 100,
               "the version code has two digits for each part");

inline constexpr Code code = makeCode (majorNumber, minorNumber, patchNumber);
} // namespace Version
