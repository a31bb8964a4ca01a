// LoadMesh and its OBJ half; the glTF half is in load_glb.cpp.
#include "dag/nodes/load_mesh.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <cstdio>
#include <string_view>

#include "build_context.hpp"
#include "mesh_sources/obj_source.hpp"
#include "path_text.hpp"

namespace zunt::assets {

namespace {

// The last extension with ASCII letters lower-cased; empty when there is
// none or it is not UTF-8.
std::string lower_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = name.substr(dot + 1);
    if (!is_utf8(ext))
        return {};
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// Models in order add to one vertex list and their faces' triangles to one
// index list. Line and point elements make no triangles: they are left out,
// with a line naming the model that has them.
Result<GeometryData> load_obj(const std::filesystem::path& path) {
    const std::string quoted = quote_path(path);
    auto models =
        read_obj_file(path, ObjReadOptions{.flip_v = false, .default_normal = {0.0f, 1.0f, 0.0f}});
    if (!models)
        return std::unexpected(std::move(models.error()));
    if (models->empty())
        return fail(fmt::format("{}: no meshes", quoted));
    GeometryData geo;
    for (const ObjModel& model : *models) {
        const auto base = static_cast<std::uint32_t>(geo.positions.size());
        geo.positions.insert(geo.positions.end(), model.positions.begin(), model.positions.end());
        geo.normals.insert(geo.normals.end(), model.normals.begin(), model.normals.end());
        geo.uvs.insert(geo.uvs.end(), model.uvs.begin(), model.uvs.end());
        for (const std::uint32_t i : model.indices)
            geo.indices.push_back(base + i);
        if (!model.line_indices.empty() || !model.point_indices.empty()) {
            const std::size_t segments = model.line_indices.size() / 2;
            const std::size_t points = model.point_indices.size();
            build_note(fmt::format(
                "[LoadMesh] {}: model {}: {} line segment{} and {} point{} skipped (only faces "
                "give triangles)\n",
                quoted, quote_text(model.name), segments, segments == 1 ? "" : "s", points,
                points == 1 ? "" : "s"));
        }
    }
    return geo;
}

// Only regular files are opened: a FIFO would block the cook until someone
// writes to it, and a device may never end. A path that cannot be looked at
// is left for the reader to report. A large file takes the cook's
// large-graph slot before it is read.
constexpr std::string_view kNotAFile = "not a regular file";
bool is_readable_kind(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return true;
    if (!S_ISREG(info.st_mode))
        return false;
    expect_large_input(static_cast<std::uint64_t>(info.st_size));
    return true;
}

}  // namespace

Result<GeometryData> load_mesh_file(const std::filesystem::path& path) {
    const std::string ext = lower_extension(path);
    Result<GeometryData> geo = [&]() -> Result<GeometryData> {
        if (ext == "obj") {
            if (!is_readable_kind(path))
                return fail(fmt::format("load obj {}: {}", quote_path(path), kNotAFile));
            return load_obj(path);
        }
        if (ext == "glb" || ext == "gltf") {
            if (!is_readable_kind(path))
                return fail(fmt::format("read {}: {}", quote_path(path), kNotAFile));
            return load_glb(path);
        }
        return fail(fmt::format("unsupported mesh extension {} (expected obj, glb or gltf)",
                                quote_text(ext)));
    }();
    if (geo)
        compute_bounds(*geo);
    return geo;
}

std::vector<PortValue> LoadMesh::evaluate(std::span<const PortValue>) const {
    auto geo = load_mesh_file(params_.path);
    if (!geo) {
        build_note(fmt::format("[LoadMesh] error loading {}: {}\n", quote_path(params_.path),
                               geo.error()->display()));
        return {};
    }
    PortValue value = std::make_shared<const GeometryData>(std::move(*geo));
    if (const std::uint64_t bytes = bytes_held(value), left = graph_bytes_left(); bytes > left) {
        build_note(fmt::format(
            "[LoadMesh] {}: the mesh takes {} MiB, more than the {} MiB the graph has left of "
            "the {} MiB it may hold at once; none made\n",
            quote_path(params_.path), mebibytes(bytes), mebibytes(left), kMaxGraphBytes >> 20));
        return {};
    }
    return {std::move(value)};
}

void LoadMesh::set_param(std::string_view name, const ParamValue& value) {
    if (const auto* text = std::get_if<std::string>(&value); text && name == "path")
        params_.path = *text;
}

}  // namespace zunt::assets
