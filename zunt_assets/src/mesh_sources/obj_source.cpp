#include "mesh_sources/obj_source.hpp"

#include <fmt/format.h>
#include <tiny_obj_loader.h>

#include <exception>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>

#include "file_io.hpp"
#include "path_text.hpp"

namespace zunt::assets {

namespace {

// The lengths of the file's attribute lists, in whole entries.
struct AttributeCounts {
    std::size_t positions = 0;
    std::size_t normals = 0;
    std::size_t uvs = 0;
};

// Builds one model's vertices from the reader's corners, one vertex per
// distinct index triple.
class ModelBuilder {
  public:
    ModelBuilder(const tinyobj::attrib_t& attrib, const AttributeCounts& counts,
                 const ObjReadOptions& options, ObjModel& model)
        : attrib_(attrib), counts_(counts), options_(options), model_(model) {}

    Result<std::uint32_t> vertex_of(const tinyobj::index_t& corner) {
        const auto key =
            std::make_tuple(corner.vertex_index, corner.texcoord_index, corner.normal_index);
        if (const auto found = known_.find(key); found != known_.end())
            return found->second;

        if (corner.vertex_index < 0 ||
            static_cast<std::size_t>(corner.vertex_index) >= counts_.positions) {
            return fail(out_of_range("position", corner.vertex_index, counts_.positions));
        }
        // -1 is the reader's "none" for texture coordinates and normals.
        if (corner.texcoord_index < -1 ||
            (corner.texcoord_index >= 0 &&
             static_cast<std::size_t>(corner.texcoord_index) >= counts_.uvs)) {
            return fail(out_of_range("texture coordinate", corner.texcoord_index, counts_.uvs));
        }
        if (corner.normal_index < -1 ||
            (corner.normal_index >= 0 &&
             static_cast<std::size_t>(corner.normal_index) >= counts_.normals)) {
            return fail(out_of_range("normal", corner.normal_index, counts_.normals));
        }
        if (model_.positions.size() >= std::numeric_limits<std::uint32_t>::max()) {
            return fail(fmt::format("model {} has more vertices than 32-bit indices can reach",
                                    quote_text(model_.name)));
        }

        const auto p = static_cast<std::size_t>(corner.vertex_index) * 3;
        model_.positions.push_back({static_cast<float>(attrib_.vertices[p]),
                                    static_cast<float>(attrib_.vertices[p + 1]),
                                    static_cast<float>(attrib_.vertices[p + 2])});
        std::array<float, 2> uv{0.0f, 0.0f};
        if (corner.texcoord_index >= 0) {
            const auto t = static_cast<std::size_t>(corner.texcoord_index) * 2;
            uv = {static_cast<float>(attrib_.texcoords[t]),
                  static_cast<float>(attrib_.texcoords[t + 1])};
        }
        if (options_.flip_v)
            uv[1] = 1.0f - uv[1];
        model_.uvs.push_back(uv);
        std::array<float, 3> normal = options_.default_normal;
        if (corner.normal_index >= 0) {
            const auto n = static_cast<std::size_t>(corner.normal_index) * 3;
            normal = {static_cast<float>(attrib_.normals[n]),
                      static_cast<float>(attrib_.normals[n + 1]),
                      static_cast<float>(attrib_.normals[n + 2])};
        }
        model_.normals.push_back(normal);

        const auto index = static_cast<std::uint32_t>(model_.positions.size() - 1);
        known_.emplace(key, index);
        return index;
    }

    Status append(const std::vector<tinyobj::index_t>& corners, std::vector<std::uint32_t>& out) {
        for (const tinyobj::index_t& corner : corners) {
            auto index = vertex_of(corner);
            if (!index)
                return std::unexpected(std::move(index.error()));
            out.push_back(*index);
        }
        return {};
    }

  private:
    // The reader stores indices from 0; the file counts from 1.
    std::string out_of_range(std::string_view what, int index, std::size_t count) const {
        return fmt::format("model {} uses {} {} but the file has {}", quote_text(model_.name), what,
                           static_cast<long long>(index) + 1, count);
    }

    const tinyobj::attrib_t& attrib_;
    const AttributeCounts& counts_;
    const ObjReadOptions& options_;
    ObjModel& model_;
    std::map<std::tuple<int, int, int>, std::uint32_t> known_;
};

Result<ObjModel> build_model(const tinyobj::shape_t& shape, const tinyobj::attrib_t& attrib,
                             const AttributeCounts& counts, const ObjReadOptions& options) {
    ObjModel model;
    model.name = shape.name.empty() ? std::string(kObjUnnamedModel) : shape.name;
    ModelBuilder builder(attrib, counts, options, model);

    // With triangulation on, every face the reader keeps has three corners.
    for (const unsigned char corners : shape.mesh.num_face_vertices) {
        if (corners != 3) {
            return fail(fmt::format("model {} has a face of {} corners after triangulation",
                                    quote_text(model.name), static_cast<int>(corners)));
        }
    }
    if (shape.mesh.indices.size() % 3 != 0) {
        return fail(fmt::format("model {} has {} face corners, not a whole number of triangles",
                                quote_text(model.name), shape.mesh.indices.size()));
    }
    if (auto done = builder.append(shape.mesh.indices, model.indices); !done)
        return std::unexpected(std::move(done.error()));

    if (auto done = builder.append(shape.points.indices, model.point_indices); !done)
        return std::unexpected(std::move(done.error()));

    // Polylines become segments.
    std::size_t first = 0;
    for (const int length : shape.lines.num_line_vertices) {
        if (length < 0 || static_cast<std::size_t>(length) > shape.lines.indices.size() - first) {
            return fail(fmt::format("model {} has a line element of {} vertices past its list",
                                    quote_text(model.name), length));
        }
        std::vector<std::uint32_t> line;
        const auto begin = shape.lines.indices.begin() + static_cast<std::ptrdiff_t>(first);
        if (auto done = builder.append({begin, begin + length}, line); !done)
            return std::unexpected(std::move(done.error()));
        for (std::size_t i = 1; i < line.size(); ++i) {
            model.line_indices.push_back(line[i - 1]);
            model.line_indices.push_back(line[i]);
        }
        first += static_cast<std::size_t>(length);
    }
    return model;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

Result<std::vector<ObjModel>> parse_obj(std::string_view text, const ObjReadOptions& options) {
    try {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning;
        std::string error;
        std::istringstream stream{std::string(text)};
        // No material reader: "mtllib" statements read nothing.
        const bool loaded = tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error,
                                             &stream, nullptr, /*triangulate=*/true,
                                             /*default_vcols_fallback=*/false);
        if (!loaded)
            return fail(error.empty() ? std::string("the OBJ reader failed") : trimmed(error));
        // The reader drops a quadrilateral with an unknown vertex and says so
        // only in a warning.
        if (warning.find("invalid vertex index") != std::string::npos) {
            return fail("a face uses a vertex the file does not have");
        }

        const AttributeCounts counts{attrib.vertices.size() / 3, attrib.normals.size() / 3,
                                     attrib.texcoords.size() / 2};
        std::vector<ObjModel> models;
        models.reserve(shapes.size());
        for (const tinyobj::shape_t& shape : shapes) {
            auto model = build_model(shape, attrib, counts, options);
            if (!model)
                return std::unexpected(std::move(model.error()));
            models.push_back(std::move(*model));
        }
        return models;
    } catch (const std::exception& e) {
        return fail(fmt::format("the OBJ reader failed: {}", e.what()));
    }
}

Result<std::vector<ObjModel>> read_obj_file(const std::filesystem::path& path,
                                            const ObjReadOptions& options) {
    const std::string context_text = fmt::format("load obj {}", quote_path(path));
    auto bytes = context(read_file_bytes(path), context_text);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return context(parse_obj(text, options), context_text);
}

}  // namespace zunt::assets
