#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

// Every test process gets a home folder of its own, so that tests running in parallel never see
// each other's settings.xml or temporary files, and a test run by hand never touches the user's
// settings. Nor does a test see the machine's fonts: JUCE reads them from the folders that the
// machine's fonts.conf lists unless JUCE_FONT_PATH names others, here an empty one. JUCE asks
// gsettings for the desktop's scale factor and theme; its memory backend answers with the
// defaults instead of the machine's dconf settings.
class TestHome
{
public:
    TestHome()
    {
        // Below CTest's test-home when it set one, else in the system's temporary folder.
        const char* home = std::getenv ("HOME");
        const std::string homeText = home != nullptr ? home : "";
        const bool underCTest = homeText.size() >= 10 && homeText.compare (homeText.size() - 10, 10, "/test-home") == 0;
        const auto base = underCTest ? std::filesystem::path (homeText) : std::filesystem::temp_directory_path();
        std::string pattern = (base / "run-XXXXXX").string();

        if (::mkdtemp (pattern.data()) != nullptr)
        {
            folder = pattern;
            std::filesystem::create_directories (folder / ".config");
            std::filesystem::create_directories (folder / "tmp");
            std::filesystem::create_directories (folder / "fonts");
            ::setenv ("HOME", folder.c_str(), 1);
            ::setenv ("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
            ::setenv ("TMPDIR", (folder / "tmp").c_str(), 1);
            ::setenv ("JUCE_FONT_PATH", (folder / "fonts").c_str(), 1);
            ::setenv ("GSETTINGS_BACKEND", "memory", 1);
        }
    }

    ~TestHome()
    {
        std::error_code ignored;
        if (! folder.empty())
            std::filesystem::remove_all (folder, ignored);
    }

    // Empty if no folder could be made.
    const std::filesystem::path& getFolder() const noexcept { return folder; }

private:
    std::filesystem::path folder;
};
