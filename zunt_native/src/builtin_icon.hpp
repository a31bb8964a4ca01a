// The window icon used when the game has no usable icon.ico.
#pragma once

#include "ico_reader.hpp"

#include <cstdint>

namespace zunt::native {

inline constexpr uint32_t kBuiltinIconSize = 128;  // pixels per side

// A 128 by 128 RGBA image (65,536 bytes): a blue-to-teal disc with a white
// "Z", drawn with soft edges on a transparent background.
IconImage builtin_icon();

}  // namespace zunt::native
