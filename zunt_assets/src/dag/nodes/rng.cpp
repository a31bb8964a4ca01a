/*
 * Builds the generator state from a seed, then steps it for 64-bit words and floats.
 */
#include "dag/nodes/rng.hpp"

#include <bit>

namespace zunt::assets {

// Each pass advances z by one constant and mixes it, so the four words come from four successive z
// values.
Rng Rng::from_seed(std::uint64_t seed) {
    Rng rng;
    std::uint64_t z = seed;
    for (std::uint64_t& word : rng.s) {
        z += 0x9E3779B97F4A7C15ull;
        std::uint64_t w = z;
        w = (w ^ (w >> 30)) * 0xBF58476D1CE4E5B9ull;
        w = (w ^ (w >> 27)) * 0x94D049BB133111EBull;
        word = w ^ (w >> 31);
    }
    return rng;
}

std::uint64_t Rng::next_u64() {
    // The result is taken from the state before this step changes it.
    const std::uint64_t result = std::rotl(s[0] + s[3], 23) + s[0];
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = std::rotl(s[3], 45);
    return result;
}

float Rng::next_f32() {
    // 24 bits fit a float's mantissa exactly, so the largest result is 1 - 2^-24.
    return static_cast<float>(next_u64() >> 40) * (1.0f / 16777216.0f);
}

}  // namespace zunt::assets
