#include "rules/dag_fx.hpp"

#include "dag/graph.hpp"
#include "path_text.hpp"

namespace zunt::assets {

std::filesystem::path DagFxRule::output_for(const std::filesystem::path& input) const {
    return with_extension(input, "fx.bin");
}

Status DagFxRule::build(const std::filesystem::path& input,
                        const std::filesystem::path& output) const {
    auto graph = NodeGraph::from_ron_file(input);
    if (!graph)
        return std::unexpected(std::move(graph.error()));
    auto asset = graph->cook();
    if (!asset)
        return std::unexpected(std::move(asset.error()));
    return asset->write_bin(output);
}

}  // namespace zunt::assets
