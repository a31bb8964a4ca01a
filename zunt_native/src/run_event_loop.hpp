// The part of start-up that owns the window: creates the event loop, builds
// the application record from the start-up record and runs it until the
// application leaves the loop.
#pragma once

#include "error.hpp"
#include "startup_record.hpp"

namespace zunt::native {

// Fails with "Failed to create event loop" (over the window library's error)
// when the loop cannot be made. Once running, the loop has no failure of its
// own: it ends when the application asks to leave.
Status run_event_loop(StartupRecord record);

}  // namespace zunt::native
