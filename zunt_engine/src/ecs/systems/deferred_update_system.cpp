#include "ecs/systems/deferred_update_system.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine.hpp"
#include "guest_call.hpp"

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
    // Every request runs, whatever an earlier one did; each failure is told.
    std::vector<BoxedError> failures;
    while (!requests->empty()) {
        std::unique_ptr<DeferredUpdateRequest> request = std::move(requests->front());
        requests->pop_front();
        Status done = call_guest("a deferred update", [&] { return request->process(engine); });
        request.reset();
        if (!done) {
            failures.push_back(std::move(done.error()));
        }
    }
    if (failures.size() == 1) {
        return std::unexpected(std::move(failures.front()));
    }
    if (failures.empty()) {
        return {};
    }
    std::string text = std::to_string(failures.size()) + " deferred updates failed: ";
    for (size_t i = 0; i < failures.size(); ++i) {
        text += (i == 0 ? "" : "; ") + failures[i]->display();
    }
    return fail(std::move(text));
}

}  // namespace zunt
