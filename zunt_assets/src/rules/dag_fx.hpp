// Rule 7: every point-set graph ("*.dag.ron") is read, evaluated and written
// as a point-set file beside it, its last extension replaced by "fx.bin"
// (fx/rocks.dag.ron gives fx/rocks.dag.fx.bin).
#pragma once

#include "rule.hpp"

namespace zunt::assets {

class DagFxRule final : public Rule {
  public:
    std::string_view input_glob() const override { return "**/*.dag.ron"; }
    std::filesystem::path output_for(const std::filesystem::path& input) const override;
    // Reading or evaluation errors are returned unchanged, and then no file is
    // written.
    Status build(const std::filesystem::path& input,
                 const std::filesystem::path& output) const override;
    std::string_view name() const override { return "dag_fx"; }
};

}  // namespace zunt::assets
