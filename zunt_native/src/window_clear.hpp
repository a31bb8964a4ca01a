// Clearing a window that no renderer draws into any more (the game stopped
// after a failed reload), so that it does not stand frozen on the old game's
// last frame.
#pragma once

#include "window/window.hpp"

namespace zunt::native {

// Paints the window black and keeps it so when it is exposed again. Nothing
// on a window system other than X11.
void clear_window(platform::Window& window);

}  // namespace zunt::native
