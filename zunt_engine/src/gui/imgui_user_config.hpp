// The GUI library's build configuration (its IMGUI_USER_CONFIG), seen by the
// library's own sources and by everything that includes its headers: a failed
// check of the library goes to the engine's hook instead of assert(), which
// would end the process (gui_slip.hpp).
#pragma once

#include "gui/gui_slip.hpp"

#define IM_ASSERT(_EXPR) \
    ((_EXPR) ? (void)0 : ::zunt::gui_check_failed(#_EXPR, __FILE__, __LINE__, __func__))
