// Ellipsoid: `count` random points on the ellipsoid with centre `center` and
// semi-axes `radii`, with their surface normals. Takes no input.
#pragma once

#include <cstdint>

#include "dag/node.hpp"

namespace zunt::assets {

struct EllipsoidParams {
    std::uint64_t seed = 99;
    Vec3 center{0.0f, 0.0f, 0.0f};
    Vec3 radii{1.0f, 1.0f, 1.0f};
    std::uint32_t count = 50;
};

class Ellipsoid final : public Node {
  public:
    explicit Ellipsoid(EllipsoidParams params = {}) : params_(params) {}

    std::span<const std::string_view> inputs() const override {
        return std::span<const std::string_view>{};
    }
    std::span<const std::string_view> outputs() const override { return kPointsPorts; }
    std::vector<PortValue> evaluate(std::span<const PortValue> inputs) const override;
    void set_param(std::string_view name, const ParamValue& value) override;

    const EllipsoidParams& params() const { return params_; }

  private:
    EllipsoidParams params_;
};

}  // namespace zunt::assets
