#include "ecs/systems/deferred_update_system.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "engine.hpp"

namespace zunt {

Status deferred_update_system(Engine& engine) {
    Result<DeferredUpdateComponent*> component =
        engine.get_global_component_mut<DeferredUpdateComponent>();
    if (!component || !(*component)->queue) {
        fatal_stop(std::string("Critical: No DeferredUpdateComponent") +
                   (component ? "" : ": " + component.error()->display()));
    }
    // A copy of the pointer: a request may replace the component itself.
    std::shared_ptr<DeferredUpdateQueue> shared = (*component)->queue;

    // Swap in a fresh queue and run the old one without the lock, so that
    // requests queued meanwhile (by other holders or by the requests
    // themselves) run in the next frame.
    // An empty queue stays in place: a new deque allocates, and most frames
    // queue nothing.
    std::optional<std::deque<std::unique_ptr<DeferredUpdateRequest>>> requests;
    {
        std::lock_guard lock(shared->mutex);
        std::optional<std::deque<std::unique_ptr<DeferredUpdateRequest>>>& queue =
            shared->manager.queue;
        if (!queue) {
            fatal_stop("Critical: Queue is None");
        }
        if (!queue->empty()) {
            requests.emplace(std::exchange(*queue, {}));
        }
    }
    if (!requests) {
        return {};
    }
    while (!requests->empty()) {
        std::unique_ptr<DeferredUpdateRequest> request = std::move(requests->front());
        requests->pop_front();
        Status done = request->process(engine);
        request.reset();
        if (!done) {
            // The rest of this frame's requests are released unrun.
            return done;
        }
    }
    return {};
}

}  // namespace zunt
