#pragma once

#include <cstdint>

// The ring that the default look and feel draws along the edge of the button that has the
// keyboard focus (the one Return presses in a message box or dialog), 2 pixels wide: the
// program's accent blue.
namespace FocusMark
{
    constexpr std::uint32_t argb = 0xff0a84ff;
}
