#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Which mouse buttons a grid gesture was made with: each gesture takes one button alone.
namespace GridButtons
{
inline bool onlyLeft (const juce::ModifierKeys& mods) noexcept
{
    return mods.isLeftButtonDown() && !mods.isRightButtonDown() && !mods.isMiddleButtonDown();
}

inline bool onlyRight (const juce::ModifierKeys& mods) noexcept
{
    return mods.isRightButtonDown() && !mods.isLeftButtonDown() && !mods.isMiddleButtonDown();
}

inline bool onlyMiddle (const juce::ModifierKeys& mods) noexcept
{
    return mods.isMiddleButtonDown() && !mods.isLeftButtonDown() && !mods.isRightButtonDown();
}
} // namespace GridButtons
