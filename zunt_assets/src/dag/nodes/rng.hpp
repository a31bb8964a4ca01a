// The random generator of the point-set nodes: SplitMix64 seeding, xoshiro256++
// steps. Every random node makes a fresh one from its seed per evaluation, so
// the order of draws fixes its output.
#pragma once

#include <array>
#include <cstdint>

namespace zunt::assets {

struct Rng {
    std::array<std::uint64_t, 4> s{};

    static Rng from_seed(std::uint64_t seed);
    std::uint64_t next_u64();
    // The top 24 bits of the next word times 2^-24: in [0, 1), never 1.
    float next_f32();
};

}  // namespace zunt::assets
