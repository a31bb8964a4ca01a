// SurfaceScatter: random points on the triangles of its first input (a
// geometry), about `density` per unit of area (at least one), each with its
// triangle's face normal and, when the mesh has one uv per position, its uv.
#pragma once

#include <cstdint>

#include "dag/node.hpp"

namespace zunt::assets {

struct SurfaceScatterParams {
    std::uint64_t seed = 7;
    float density = 0.5f;
};

class SurfaceScatter final : public Node {
  public:
    explicit SurfaceScatter(SurfaceScatterParams params = {}) : params_(params) {}

    std::span<const std::string_view> inputs() const override { return kGeoPorts; }
    std::span<const std::string_view> outputs() const override { return kPointsPorts; }
    std::vector<PortValue> evaluate(std::span<const PortValue> inputs) const override;
    void set_param(std::string_view name, const ParamValue& value) override;

    const SurfaceScatterParams& params() const { return params_; }

  private:
    SurfaceScatterParams params_;
};

}  // namespace zunt::assets
