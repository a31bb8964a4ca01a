// SpherePacking: up to `count` non-overlapping spheres with centres inside the
// mesh of its first input, placed by random attempts (at most 30 x `count`,
// and never more than 10,000,000), then, when every sphere has the same radius
// and there are at most 2000, pushed apart by `relax_iters` relaxation passes.
// Prints one line on standard error per evaluation.
#pragma once

#include <cstdint>

#include "dag/node.hpp"

namespace zunt::assets {

struct SpherePackingParams {
    std::uint64_t seed = 42;
    float radius = 0.04f;
    // Radii are drawn in [radius_min, radius] when 1e-6 < radius_min < radius;
    // otherwise every sphere has `radius`.
    float radius_min = 0.0f;
    std::uint32_t count = 300;
    std::uint32_t relax_iters = 20;
};

class SpherePacking final : public Node {
  public:
    explicit SpherePacking(SpherePackingParams params = {}) : params_(params) {}

    std::span<const std::string_view> inputs() const override { return kGeoPorts; }
    std::span<const std::string_view> outputs() const override { return kPointsPorts; }
    std::vector<PortValue> evaluate(std::span<const PortValue> inputs) const override;
    void set_param(std::string_view name, const ParamValue& value) override;

    const SpherePackingParams& params() const { return params_; }

  private:
    SpherePackingParams params_;
};

// min(30 x count, 10,000,000), in 64 bits.
std::uint64_t sphere_packing_attempt_limit(std::uint32_t count);

}  // namespace zunt::assets
