// LoadMesh and its OBJ half; the glTF half is in load_glb.cpp.
#include "dag/nodes/load_mesh.hpp"

#include <fmt/format.h>
#include <tiny_obj_loader.h>

#include <cstdio>
#include <exception>
#include <map>
#include <tuple>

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

// Points and lines are kept: a point adds one index, each segment of a line
// two; faces come triangulated. Each distinct (position, uv, normal) triple
// of a model is one vertex.
Result<GeometryData> load_obj(const std::filesystem::path& path) {
    const std::string quoted = quote_path(path);
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    bool parsed = false;
    try {
        parsed = reader.ParseFromFile(path.string(), config);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed)
        return fail(fmt::format("load obj {}", quoted));
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    const auto& shapes = reader.GetShapes();
    if (shapes.empty())
        return fail(fmt::format("{}: no meshes", quoted));

    const std::size_t position_count = attrib.vertices.size() / 3;
    const std::size_t normal_count = attrib.normals.size() / 3;
    const std::size_t uv_count = attrib.texcoords.size() / 2;
    GeometryData geo;
    for (const tinyobj::shape_t& shape : shapes) {
        const auto base = static_cast<std::uint32_t>(geo.positions.size());
        std::map<std::tuple<int, int, int>, std::uint32_t> vertex_of;
        std::vector<std::uint32_t> model_indices;
        const auto add = [&](const tinyobj::index_t& index) -> Status {
            // -1 stands for "none" in the normal and uv indices.
            const auto out_of_range = [](int i, std::size_t count, bool optional) {
                if (i < 0)
                    return !(optional && i == -1);
                return static_cast<std::size_t>(i) >= count;
            };
            if (out_of_range(index.vertex_index, position_count, false) ||
                out_of_range(index.normal_index, normal_count, true) ||
                out_of_range(index.texcoord_index, uv_count, true)) {
                return fail(
                    fmt::format("{}: an element names a vertex that does not exist", quoted));
            }
            const auto key =
                std::tuple{index.vertex_index, index.texcoord_index, index.normal_index};
            const auto [it, inserted] =
                vertex_of.try_emplace(key, static_cast<std::uint32_t>(vertex_of.size()));
            if (inserted) {
                const auto v = static_cast<std::size_t>(index.vertex_index);
                geo.positions.push_back({attrib.vertices[3 * v], attrib.vertices[3 * v + 1],
                                         attrib.vertices[3 * v + 2]});
                if (index.normal_index >= 0) {
                    const auto n = static_cast<std::size_t>(index.normal_index);
                    geo.normals.push_back({attrib.normals[3 * n], attrib.normals[3 * n + 1],
                                           attrib.normals[3 * n + 2]});
                } else {
                    geo.normals.push_back({0.0f, 1.0f, 0.0f});
                }
                if (index.texcoord_index >= 0) {
                    const auto t = static_cast<std::size_t>(index.texcoord_index);
                    // v is taken as it stands (not flipped).
                    geo.uvs.push_back({attrib.texcoords[2 * t], attrib.texcoords[2 * t + 1]});
                } else {
                    geo.uvs.push_back({0.0f, 0.0f});
                }
            }
            model_indices.push_back(base + it->second);
            return {};
        };
        for (const tinyobj::index_t& index : shape.mesh.indices) {
            if (auto s = add(index); !s)
                return std::unexpected(std::move(s.error()));
        }
        std::size_t offset = 0;
        for (const int count : shape.lines.num_line_vertices) {
            if (count < 0 || offset + static_cast<std::size_t>(count) > shape.lines.indices.size())
                return fail(fmt::format("{}: a line element is cut short", quoted));
            for (int k = 0; k + 1 < count; ++k) {
                for (const int end : {k, k + 1}) {
                    if (auto s = add(shape.lines.indices[offset + static_cast<std::size_t>(end)]);
                        !s)
                        return std::unexpected(std::move(s.error()));
                }
            }
            offset += static_cast<std::size_t>(count);
        }
        for (const tinyobj::index_t& index : shape.points.indices) {
            if (auto s = add(index); !s)
                return std::unexpected(std::move(s.error()));
        }
        geo.indices.insert(geo.indices.end(), model_indices.begin(), model_indices.end());
    }
    return geo;
}

}  // namespace

Result<GeometryData> load_mesh_file(const std::filesystem::path& path) {
    const std::string ext = lower_extension(path);
    Result<GeometryData> geo = [&]() -> Result<GeometryData> {
        if (ext == "obj")
            return load_obj(path);
        if (ext == "glb" || ext == "gltf")
            return load_glb(path);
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
        fmt::print(stderr, "[LoadMesh] error loading {}: {}\n", quote_path(params_.path),
                   geo.error()->display());
        return {};
    }
    return {std::make_shared<const GeometryData>(std::move(*geo))};
}

void LoadMesh::set_param(std::string_view name, const ParamValue& value) {
    if (const auto* text = std::get_if<std::string>(&value); text && name == "path")
        params_.path = *text;
}

}  // namespace zunt::assets
