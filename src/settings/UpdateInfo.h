#pragma once

#include <cstdint>
#include <string>

// The newest release that an update check found.
struct UpdateInfo
{
    bool found = false;
    std::int32_t code = 0;
    std::string name;
    std::string url;
};
