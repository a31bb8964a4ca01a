/*
 * Guards the shared request list with the mutex on every push; create hands out a new queue whose
 * list already exists.
 */
#include "ecs/components/deferred_update_component.hpp"

namespace zunt {

void DeferredUpdateQueue::push(std::unique_ptr<DeferredUpdateRequest> request) {
    std::lock_guard lock(mutex);
    // An absent list is made again, so a push is never lost.
    if (!manager.queue) {
        manager.queue.emplace();
    }
    manager.queue->push_back(std::move(request));
}

DeferredUpdateComponent DeferredUpdateComponent::create() {
    auto queue = std::make_shared<DeferredUpdateQueue>();
    queue->manager.queue.emplace();
    return DeferredUpdateComponent{std::move(queue)};
}

}  // namespace zunt
