// Lines the engine logs as it starts that stay true over a hot reload (the
// GPU adapter, a missing audio device): an engine made again by a reload says
// them only when they changed, so that each reload does not repeat them.
#pragma once

#include <string_view>

namespace zunt {

// True when `text` is not what this copy of the engine code last said under
// `key`: the first time, and whenever it changed. Notes it either way.
bool is_new_startup_note(std::string_view key, std::string_view text);

// Forgets every note, as a fresh process would have none (for tests).
void forget_startup_notes();

}  // namespace zunt
