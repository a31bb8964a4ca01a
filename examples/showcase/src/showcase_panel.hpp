// The showcase's own window: a small panel with the controls, drawn through
// the GUI component's custom_ui beside the engine's debug window.
#pragma once

#include "zunt_game_api.hpp"

namespace showcase {

// Sets the GUI component's custom_ui to the panel.
zunt::Status add_showcase_panel(zunt::Engine& engine);

}  // namespace showcase
