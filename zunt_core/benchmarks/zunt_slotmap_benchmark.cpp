// Slot map insert, get and remove on 100,000 keys, against a plain vector
// indexed by position and an unordered_map keyed by a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "zunt_slotmap.hpp"

namespace zunt {
namespace {

// Elements per container in every benchmark, and the item count reported per iteration.
constexpr uint32_t kCount = 100'000;
using BenchKey = Key<struct BenchKeyTag>;
using Value = uint64_t;

// The same shuffled visiting order for every container.
std::vector<uint32_t> shuffled_positions() {
    // Fills 0…kCount−1 and shuffles it with the fixed seed 12345, so every container and every run
    // visits the same permutation rather than walking memory in insertion order.
    std::vector<uint32_t> order(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    return order;
}

// The map is created inside the timed loop, so each iteration inserts into an empty map, and its
// destruction at the end of the iteration is timed too.
void BM_Insert_SlotMap(benchmark::State& state) {
    for (auto _ : state) {
        auto map = ZuntSlotMap<BenchKey, Value>::with_capacity_and_key(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            // DoNotOptimize on each returned key keeps the inserts from being removed as unused
            // work.
            benchmark::DoNotOptimize(map.insert_with_key(i));
        }
        benchmark::ClobberMemory();
    }
    // Lets the report give a rate: iterations × 100,000 operations.
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Insert_Vector(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<Value> values;
        // Reserved up front, so push_back never reallocates inside the timed loop.
        values.reserve(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            values.push_back(i);
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Insert_UnorderedMap(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<uint32_t, Value> map;
        // Reserved so the table does not rehash while the keys go in.
        map.reserve(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            map.emplace(i, i);
        }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Filling the map and ordering the keys happen before the loop and are not timed. Only the
// shuffled lookups are timed.
void BM_Get_SlotMap(benchmark::State& state) {
    auto map = ZuntSlotMap<BenchKey, Value>::with_capacity_and_key(kCount);
    std::vector<BenchKey> keys;
    for (uint32_t i = 0; i < kCount; ++i) {
        keys.push_back(map.insert_with_key(i));
    }
    std::vector<BenchKey> order;
    for (uint32_t position : shuffled_positions()) {
        order.push_back(keys[position]);
    }
    for (auto _ : state) {
        Value sum = 0;
        for (BenchKey key : order) {
            // Every key is still live because nothing is removed, so the dereference holds.
            // Summing the values and passing the sum to DoNotOptimize keeps the loads from being
            // dropped.
            sum += *map.get(key);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The baseline: direct indexing by the same shuffled positions.
void BM_Get_Vector(benchmark::State& state) {
    std::vector<Value> values(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        values[i] = i;
    }
    const std::vector<uint32_t> order = shuffled_positions();
    for (auto _ : state) {
        Value sum = 0;
        for (uint32_t index : order) {
            sum += values[index];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Get_UnorderedMap(benchmark::State& state) {
    std::unordered_map<uint32_t, Value> map;
    for (uint32_t i = 0; i < kCount; ++i) {
        map.emplace(i, i);
    }
    const std::vector<uint32_t> order = shuffled_positions();
    for (auto _ : state) {
        Value sum = 0;
        for (uint32_t key : order) {
            // find is dereferenced without a check, because keys 0…kCount−1 were all inserted.
            sum += map.find(key)->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Remove_SlotMap(benchmark::State& state) {
    const std::vector<uint32_t> positions = shuffled_positions();
    for (auto _ : state) {
        // Removal empties the map, so each iteration rebuilds a full one while timing is paused.
        // Only the removals in shuffled order are measured.
        state.PauseTiming();
        auto map = ZuntSlotMap<BenchKey, Value>::with_capacity_and_key(kCount);
        std::vector<BenchKey> keys;
        keys.reserve(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            keys.push_back(map.insert_with_key(i));
        }
        std::vector<BenchKey> order;
        order.reserve(kCount);
        for (uint32_t position : positions) {
            order.push_back(keys[position]);
        }
        state.ResumeTiming();
        for (BenchKey key : order) {
            benchmark::DoNotOptimize(map.remove(key));
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// A plain vector has no removal; the closest equivalent empties the entry.
void BM_Remove_Vector(benchmark::State& state) {
    const std::vector<uint32_t> order = shuffled_positions();
    for (auto _ : state) {
        state.PauseTiming();
        // A vector of optionals, where exchanging in nullopt stands for removal and returns the
        // old value.
        std::vector<std::optional<Value>> values(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            values[i] = i;
        }
        state.ResumeTiming();
        for (uint32_t index : order) {
            benchmark::DoNotOptimize(std::exchange(values[index], std::nullopt));
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Remove_UnorderedMap(benchmark::State& state) {
    const std::vector<uint32_t> order = shuffled_positions();
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<uint32_t, Value> map;
        map.reserve(kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            map.emplace(i, i);
        }
        state.ResumeTiming();
        for (uint32_t key : order) {
            benchmark::DoNotOptimize(map.erase(key));
        }
        // Without this pause, the emptied table would be destroyed at the end of the iteration
        // while timing runs.
        state.PauseTiming();
        map = {};  // freeing the table is not part of removal
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_Insert_SlotMap);
BENCHMARK(BM_Insert_Vector);
BENCHMARK(BM_Insert_UnorderedMap);
BENCHMARK(BM_Get_SlotMap);
BENCHMARK(BM_Get_Vector);
BENCHMARK(BM_Get_UnorderedMap);
BENCHMARK(BM_Remove_SlotMap);
BENCHMARK(BM_Remove_Vector);
BENCHMARK(BM_Remove_UnorderedMap);

}  // namespace
}  // namespace zunt
