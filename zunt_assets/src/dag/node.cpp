/*
 * Enforces the memory, point-count and work limits of a graph cook. A thread-local pointer names
 * the innermost GraphBudgetScope; each scope keeps the previous one and restores it on
 * destruction, so nested cooks form a stack. refuse_over_budget checks a request against the node
 * limit, then the graph's remaining bytes and points, and books what it allows. Past
 * kSmallGraphBytes, make_room takes a single process-wide slot guarded by a mutex and condition
 * variable. WorkBudget limits an evaluation to the lower of the node limit and what the graph has
 * left, and adds its steps to the graph when it ends.
 */
#include "dag/node.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

#include "build_context.hpp"

namespace zunt::assets {

namespace {

// The graph being cooked on this thread, if any.
thread_local GraphBudgetScope* current_graph = nullptr;

// The one slot for a graph that holds many points: process-wide, because
// the cook's builds run side by side on worker threads. A graph that has it
// never waits for anything else, so a graph waiting for it (holding at most
// kSmallGraphBytes) always gets it in the end.
struct LargeGraphSlot {
    std::mutex mutex;
    std::condition_variable freed;
    // Read and written only under mutex.
    bool taken = false;
};

LargeGraphSlot& large_graph_slot() {
    // A function-local static, initialized once even when several threads call first.
    static LargeGraphSlot slot;
    return slot;
}

}  // namespace

bool refuse_over_budget(std::string_view node, std::uint64_t points,
                        std::uint64_t bytes_per_point) {
    // Checked before looking for a graph, so this limit also applies outside a cook.
    if (points > kMaxNodePoints) {
        build_note(
            fmt::format("[{}] {} points asked for, more than the {} a node may make; none made\n",
                        node, points, kMaxNodePoints));
        return true;
    }
    GraphBudgetScope* graph = current_graph;
    if (graph == nullptr)
        return false;
    const std::uint64_t left = graph_bytes_left();
    // Past the first check, points is at most 2^26, so the product cannot overflow.
    const std::uint64_t bytes = points * bytes_per_point;  // at most 2^26 x a few dozen
    if (bytes > left) {
        build_note(
            fmt::format("[{}] {} points asked for ({} MiB), more than the {} MiB the graph "
                        "has left of the {} MiB it may hold at once; none made\n",
                        node, points, mebibytes(bytes), mebibytes(left), kMaxGraphBytes >> 20));
        return true;
    }
    const std::uint64_t may_make =
        kMaxGraphMadePoints - std::min(graph->made(), kMaxGraphMadePoints);
    if (points > may_make) {
        build_note(
            fmt::format("[{}] {} points asked for, more than the {} the graph may still "
                        "make of the {} it may make in all; none made\n",
                        node, points, may_make, kMaxGraphMadePoints));
        return true;
    }
    // make_room compares held_ plus bytes, so it must run before held is raised, or the bytes
    // would be counted twice.
    graph->make_room(bytes);
    // Raising held lets a later request by the same node see these bytes; the cook resets held
    // before each node.
    graph->set_held(graph->held() + bytes);
    graph->add_made(points);
    return false;
}

std::uint64_t graph_bytes_left() {
    const GraphBudgetScope* graph = current_graph;
    if (graph == nullptr)
        return kMaxGraphBytes;
    return kMaxGraphBytes - std::min(graph->held(), kMaxGraphBytes);
}

std::string mebibytes(std::uint64_t bytes) {
    // For example, 3145728 bytes prints "3.0".
    return fmt::format("{:.1f}", static_cast<double>(bytes) / static_cast<double>(1 << 20));
}

void expect_large_input(std::uint64_t bytes) {
    // A mesh takes a few times its file's size in memory.
    if (GraphBudgetScope* graph = current_graph)
        graph->make_room(bytes * 4);
}

WorkBudget::WorkBudget(std::string_view node) : node_(node) {
    if (const GraphBudgetScope* graph = current_graph) {
        const std::uint64_t left = kMaxGraphWork - std::min(graph->work(), kMaxGraphWork);
        // For example, a graph that has spent 800,000,000 steps has 200,000,000 left. That is
        // below 500,000,000, so it becomes the limit and reports name the graph.
        if (left < limit_) {
            limit_ = left;
            graph_limit_ = true;
        }
    }
}

WorkBudget::~WorkBudget() {
    if (GraphBudgetScope* graph = current_graph)
        graph->add_work(std::min(used_, limit_));
}

void WorkBudget::report(std::string_view what) const {
    if (graph_limit_) {
        build_note(
            fmt::format("[{}] {} took more than the {} steps of work the graph had left "
                        "of its {}; none made\n",
                        node_, what, limit_, kMaxGraphWork));
    } else {
        build_note(
            fmt::format("[{}] {} took more than the {} steps of work a node may do; none made\n",
                        node_, what, kMaxNodeWork));
    }
}

GraphBudgetScope::GraphBudgetScope() : previous_(current_graph) {
    current_graph = this;
}

GraphBudgetScope::~GraphBudgetScope() {
    // The thread's pointer is restored before the slot is released.
    current_graph = previous_;
    if (large_) {
        LargeGraphSlot& slot = large_graph_slot();
        {
            const std::lock_guard lock(slot.mutex);
            slot.taken = false;
        }
        // Only one waiter can take the slot, so waking one is enough.
        slot.freed.notify_one();
    }
}

void GraphBudgetScope::set_held(std::uint64_t bytes) {
    held_ = bytes;
}

void GraphBudgetScope::make_room(std::uint64_t bytes) {
    // For example, 10 MiB held plus 8 MiB asked is 18 MiB, which passes 16 MiB, so the slot is
    // taken.
    if (large_ || held_ + bytes <= kSmallGraphBytes)
        return;
    // A graph cooked inside the cook of another one on the same thread
    // shares that one's slot.
    for (const GraphBudgetScope* outer = previous_; outer != nullptr; outer = outer->previous_) {
        if (outer->large_)
            return;
    }
    LargeGraphSlot& slot = large_graph_slot();
    std::unique_lock lock(slot.mutex);
    // The predicate rechecks taken after every wakeup, spurious ones included.
    slot.freed.wait(lock, [&] { return !slot.taken; });
    slot.taken = true;
    large_ = true;
}

std::uint64_t bytes_held(const PortValue& value) {
    // Counts element bytes from size(), not capacity.
    const auto bytes = [](const auto& list) { return list.size() * sizeof(list[0]); };
    if (const GeometryData* geo = as_geometry(value)) {
        return bytes(geo->positions) + bytes(geo->normals) + bytes(geo->uvs) + bytes(geo->indices);
    }
    if (const PointCloud* cloud = as_point_cloud(value)) {
        return bytes(cloud->positions) + bytes(cloud->tags) +
               (cloud->normals ? bytes(*cloud->normals) : 0) +
               (cloud->scales ? bytes(*cloud->scales) : 0) + (cloud->uvs ? bytes(*cloud->uvs) : 0);
    }
    // Every PortValue alternative is handled above.
    return 0;
}

}  // namespace zunt::assets
