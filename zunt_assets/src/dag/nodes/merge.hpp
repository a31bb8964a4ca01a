// Merge: every cloud it is given, in input order, joined into one. A list that
// only some inputs have is filled for the others: normals (0, 1, 0), uvs
// (0, 0), scales 0.
#pragma once

#include "dag/node.hpp"

namespace zunt::assets {

class Merge final : public Node {
  public:
    std::span<const std::string_view> inputs() const override { return kPointsPorts; }
    std::span<const std::string_view> outputs() const override { return kPointsPorts; }
    std::vector<PortValue> evaluate(std::span<const PortValue> inputs) const override;
    void set_param(std::string_view, const ParamValue&) override {}
};

}  // namespace zunt::assets
