// Rule 7: every point-set graph ("*.dag.ron") is read, evaluated and written
// as a point-set file beside it, its last extension replaced by "fx.bin"
// (fx/rocks.dag.ron gives fx/rocks.dag.fx.bin). A graph is cooked again when
// it or a mesh it loads has changed.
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
    // The files the graph's LoadMesh nodes name that exist; none when the
    // graph cannot be read.
    std::vector<std::filesystem::path> extra_inputs(
        const std::filesystem::path& input) const override;
};

}  // namespace zunt::assets
