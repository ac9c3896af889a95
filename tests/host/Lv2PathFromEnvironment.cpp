#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wparentheses")
#include <lilv/lilv.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstdlib>
#include <cstring>

// JUCE's LV2 hosting always hands lilv its own folders (~/.lv2 and the system's), so lilv never
// reads LV2_PATH. The host tests are linked with --wrap=lilv_world_set_option: LV2_PATH, when set,
// wins, as it does in lilv's own tools, and the test main points it at the built bundle alone.
extern "C" void __real_lilv_world_set_option (LilvWorld* world, const char* uri, const LilvNode* value);

extern "C" void __wrap_lilv_world_set_option (LilvWorld* world, const char* uri, const LilvNode* value)
{
    const char* path = std::getenv ("LV2_PATH");
    if (path == nullptr || std::strcmp (uri, LILV_OPTION_LV2_PATH) != 0)
    {
        __real_lilv_world_set_option (world, uri, value);
        return;
    }

    auto* fromEnvironment = lilv_new_string (world, path);
    __real_lilv_world_set_option (world, uri, fromEnvironment);
    lilv_node_free (fromEnvironment);
}
