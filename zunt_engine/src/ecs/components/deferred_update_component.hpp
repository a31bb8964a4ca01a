// Work that has to wait until the engine's post-game phase.
//
// The queue is shared: the component, every material and any game code may
// hold the pointer and queue requests at any time; `deferred_update_system`
// runs them once per frame. The mutex is held only while a request is queued
// or the queue is swapped, never while a request runs.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "error.hpp"

namespace zunt {

class Engine;

class DeferredUpdateRequest {
  public:
    virtual ~DeferredUpdateRequest() = default;
    virtual Status process(Engine& engine) = 0;
};

struct DeferredUpdateManager {
    // Present from the start; the deferred-update system keeps it present.
    std::optional<std::deque<std::unique_ptr<DeferredUpdateRequest>>> queue;
};

// The mutex-guarded manager that every holder shares.
struct DeferredUpdateQueue {
    std::mutex mutex;
    DeferredUpdateManager manager;

    // Appends a request at the back; it runs in the next post-game phase.
    void push(std::unique_ptr<DeferredUpdateRequest> request);
};

struct DeferredUpdateComponent {
    std::shared_ptr<DeferredUpdateQueue> queue;

    // A component holding a new queue with an empty request list.
    static DeferredUpdateComponent create();
};

// A request that runs a callable taking the engine: `Status(Engine&)`.
template <class F>
class FunctionDeferredUpdate final : public DeferredUpdateRequest {
  public:
    explicit FunctionDeferredUpdate(F function) : function_(std::move(function)) {}
    Status process(Engine& engine) override { return function_(engine); }

  private:
    F function_;
};

template <class F>
std::unique_ptr<DeferredUpdateRequest> make_deferred_update(F&& function) {
    return std::make_unique<FunctionDeferredUpdate<std::decay_t<F>>>(std::forward<F>(function));
}

}  // namespace zunt
