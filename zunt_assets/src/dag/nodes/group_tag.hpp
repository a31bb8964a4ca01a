// GroupTag: a copy of the cloud of its first input with every point tagged
// `tag`; further inputs are ignored.
#pragma once

#include <cstdint>

#include "dag/node.hpp"

namespace zunt::assets {

struct GroupTagParams {
    std::uint8_t tag = 0;
};

class GroupTag final : public Node {
  public:
    explicit GroupTag(GroupTagParams params = {}) : params_(params) {}

    std::span<const std::string_view> inputs() const override { return kPointsPorts; }
    std::span<const std::string_view> outputs() const override { return kPointsPorts; }
    std::vector<PortValue> evaluate(std::span<const PortValue> inputs) const override;
    void set_param(std::string_view name, const ParamValue& value) override;

    const GroupTagParams& params() const { return params_; }

  private:
    GroupTagParams params_;
};

}  // namespace zunt::assets
