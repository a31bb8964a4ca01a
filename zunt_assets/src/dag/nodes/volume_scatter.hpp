// VolumeScatter: up to `count` random points inside the mesh of its first
// input (a geometry), drawn in the mesh's bounds and kept when inside; at most
// 20 x `count` attempts.
#pragma once

#include <cstdint>

#include "dag/node.hpp"

namespace zunt::assets {

struct VolumeScatterParams {
    std::uint64_t seed = 42;
    std::uint32_t count = 200;
};

class VolumeScatter final : public Node {
  public:
    explicit VolumeScatter(VolumeScatterParams params = {}) : params_(params) {}

    std::span<const std::string_view> inputs() const override { return kGeoPorts; }
    std::span<const std::string_view> outputs() const override { return kPointsPorts; }
    std::vector<PortValue> evaluate(std::span<const PortValue> inputs) const override;
    void set_param(std::string_view name, const ParamValue& value) override;

    const VolumeScatterParams& params() const { return params_; }

  private:
    VolumeScatterParams params_;
};

}  // namespace zunt::assets
