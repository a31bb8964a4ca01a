// Placeholder until the window, the event loop and runtime loading exist: the
// start-up record is complete, but nothing can run it yet.
#include "run_event_loop.hpp"

namespace zunt::native {

Status run_event_loop(StartupRecord /*record*/) {
    return fail("window and runtime not built yet");
}

}  // namespace zunt::native
