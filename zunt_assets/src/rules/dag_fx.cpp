#include "rules/dag_fx.hpp"

#include <fmt/format.h>

#include <new>
#include <system_error>

#include "dag/graph.hpp"
#include "path_text.hpp"

namespace zunt::assets {

std::filesystem::path DagFxRule::output_for(const std::filesystem::path& input) const {
    return with_extension(input, "fx.bin");
}

std::vector<std::filesystem::path> DagFxRule::extra_inputs(
    const std::filesystem::path& input) const {
    auto graph = NodeGraph::from_ron_file(input);
    if (!graph)
        return {};
    // Only files: a path naming the graph's own directory (an empty path)
    // would seem newer than anything the cook writes into it.
    std::vector<std::filesystem::path> meshes = graph->mesh_paths();
    std::erase_if(meshes, [](const std::filesystem::path& path) {
        std::error_code error;
        return !std::filesystem::is_regular_file(path, error);
    });
    return meshes;
}

Status DagFxRule::build(const std::filesystem::path& input,
                        const std::filesystem::path& output) const {
    // Running out of memory in a node names the node; anywhere else it
    // names the file.
    try {
        auto graph = NodeGraph::from_ron_file(input);
        if (!graph)
            return std::unexpected(std::move(graph.error()));
        auto asset = graph->cook();
        if (!asset)
            return std::unexpected(std::move(asset.error()));
        return std::move(*asset).write_bin(output);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format("cook {}: out of memory", quote_path(input)));
    }
}

}  // namespace zunt::assets
