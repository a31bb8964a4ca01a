// Runs the queued deferred-update requests once per frame, in queue order.
#pragma once

#include "error.hpp"

namespace zunt {

class Engine;

Status deferred_update_system(Engine& engine);

}  // namespace zunt
