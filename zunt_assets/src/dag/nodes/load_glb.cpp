// The glTF half of LoadMesh: a GLB container or a glTF JSON text, every mesh
// instance of the default scene (or the first scene) with its node's world
// transform, or every mesh once when there is no scene.
//
// The glTF reader checks little of what a file points at, so every accessor,
// buffer view, node and mesh reference is checked here before use; a file
// that fails a check is refused as one the reader could not parse.
#include <fmt/format.h>
#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

#include "dag/nodes/load_mesh.hpp"
#include "file_io.hpp"
#include "path_text.hpp"

namespace zunt::assets {

namespace {

// Column-major, as glTF stores it: m[column * 4 + row].
using Mat4 = std::array<float, 16>;

constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    }
    return out;
}

Mat4 local_matrix(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        Mat4 m{};
        for (int i = 0; i < 16; ++i)
            m[i] = static_cast<float>(node.matrix[i]);
        return m;
    }
    float t[3] = {0, 0, 0}, s[3] = {1, 1, 1}, q[4] = {0, 0, 0, 1};
    if (node.translation.size() == 3) {
        for (int i = 0; i < 3; ++i)
            t[i] = static_cast<float>(node.translation[i]);
    }
    if (node.scale.size() == 3) {
        for (int i = 0; i < 3; ++i)
            s[i] = static_cast<float>(node.scale[i]);
    }
    if (node.rotation.size() == 4) {
        for (int i = 0; i < 4; ++i)
            q[i] = static_cast<float>(node.rotation[i]);
    }
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // T * R * S.
    const float r[9] = {
        1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
        2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
        2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y),
    };
    Mat4 m{};
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row)
            m[c * 4 + row] = r[c * 3 + row] * s[c];
    }
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1.0f;
    return m;
}

// An accessor's elements, checked to lie inside their buffer.
struct AccessorView {
    const unsigned char* data = nullptr;
    std::size_t stride = 0;
    std::size_t count = 0;
    int component_type = 0;
    int components = 0;
    bool normalized = false;
};

std::optional<AccessorView> view_of(const tinygltf::Model& model, int accessor_index) {
    if (accessor_index < 0 || static_cast<std::size_t>(accessor_index) >= model.accessors.size())
        return std::nullopt;
    const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(accessor_index)];
    if (accessor.sparse.isSparse || accessor.bufferView < 0 ||
        static_cast<std::size_t>(accessor.bufferView) >= model.bufferViews.size())
        return std::nullopt;
    const tinygltf::BufferView& view =
        model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size())
        return std::nullopt;
    const std::vector<unsigned char>& buffer =
        model.buffers[static_cast<std::size_t>(view.buffer)].data;
    const int component_size =
        tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
    const int components =
        tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
    if (component_size <= 0 || components <= 0)
        return std::nullopt;
    const std::uint64_t element = static_cast<std::uint64_t>(component_size) * components;
    const std::uint64_t stride = view.byteStride != 0 ? view.byteStride : element;
    if (stride < element || view.byteOffset > buffer.size() ||
        view.byteLength > buffer.size() - view.byteOffset || accessor.byteOffset > view.byteLength)
        return std::nullopt;
    const std::uint64_t room = view.byteLength - accessor.byteOffset;
    const std::uint64_t count = accessor.count;
    if (count > 0 && (count - 1 > (room - std::min(room, element)) / stride || element > room))
        return std::nullopt;
    AccessorView out;
    out.data = buffer.data() + view.byteOffset + accessor.byteOffset;
    out.stride = static_cast<std::size_t>(stride);
    out.count = static_cast<std::size_t>(count);
    out.component_type = accessor.componentType;
    out.components = components;
    out.normalized = accessor.normalized;
    return out;
}

// Component c of element i as a float: floats as they are, normalized
// unsigned bytes and shorts scaled to [0, 1].
float component(const AccessorView& v, std::size_t i, int c) {
    const unsigned char* p = v.data + i * v.stride;
    switch (v.component_type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f = 0.0f;
            std::memcpy(&f, p + 4 * c, 4);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return static_cast<float>(p[c]) / 255.0f;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t u = 0;
            std::memcpy(&u, p + 2 * c, 2);
            return static_cast<float>(u) / 65535.0f;
        }
        default:
            return 0.0f;
    }
}

std::uint32_t index_at(const AccessorView& v, std::size_t i) {
    const unsigned char* p = v.data + i * v.stride;
    switch (v.component_type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t u = 0;
            std::memcpy(&u, p, 2);
            return u;
        }
        default: {
            std::uint32_t u = 0;
            std::memcpy(&u, p, 4);
            return u;
        }
    }
}

// The accessor of a primitive's attribute when it is readable as `components`
// floats (texture coordinates may also be normalized bytes or shorts).
std::optional<AccessorView> attribute(const tinygltf::Model& model,
                                      const tinygltf::Primitive& primitive, const char* name,
                                      int components, bool allow_normalized) {
    const auto found = primitive.attributes.find(name);
    if (found == primitive.attributes.end())
        return std::nullopt;
    auto view = view_of(model, found->second);
    if (!view || view->components != components)
        return std::nullopt;
    const bool is_float = view->component_type == TINYGLTF_COMPONENT_TYPE_FLOAT;
    const bool is_normalized = allow_normalized && view->normalized &&
                               (view->component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                view->component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    if (!is_float && !is_normalized)
        return std::nullopt;
    return view;
}

struct Instance {
    std::size_t mesh;
    Mat4 matrix;
};

// Image data is not needed for a mesh's triangles: images are not decoded.
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                const unsigned char*, int, void*) {
    return true;
}

}  // namespace

Result<GeometryData> load_glb(const std::filesystem::path& path) {
    const std::string quoted = quote_path(path);
    auto bytes = read_file_bytes(path);
    if (!bytes)
        return fail(fmt::format("read {}", quoted));
    const auto parse_error = [&] { return fail(fmt::format("parse glTF {}", quoted)); };
    if (bytes->size() > std::numeric_limits<unsigned int>::max())
        return parse_error();

    tinygltf::Model model;
    {
        tinygltf::TinyGLTF loader;
        loader.SetImageLoader(skip_image, nullptr);
        std::string error, warning;
        const std::string base_dir = path.parent_path().string();
        const auto size = static_cast<unsigned int>(bytes->size());
        bool loaded = false;
        try {
            if (bytes->size() >= 4 && std::memcmp(bytes->data(), "glTF", 4) == 0) {
                loaded = loader.LoadBinaryFromMemory(&model, &error, &warning, bytes->data(), size,
                                                     base_dir);
            } else {
                loaded = loader.LoadASCIIFromString(&model, &error, &warning,
                                                    reinterpret_cast<const char*>(bytes->data()),
                                                    size, base_dir);
            }
        } catch (const std::exception&) {
            loaded = false;
        }
        if (!loaded)
            return parse_error();
    }

    // Mesh instances, depth first from the scene's roots.
    std::vector<Instance> instances;
    const tinygltf::Scene* scene = nullptr;
    if (model.defaultScene >= 0 &&
        static_cast<std::size_t>(model.defaultScene) < model.scenes.size())
        scene = &model.scenes[static_cast<std::size_t>(model.defaultScene)];
    else if (model.defaultScene < 0 && !model.scenes.empty())
        scene = &model.scenes[0];
    else if (!model.scenes.empty())
        return parse_error();
    if (scene != nullptr) {
        std::vector<std::pair<int, Mat4>> stack;
        for (const int root : scene->nodes)
            stack.emplace_back(root, kIdentity);
        // A node hierarchy with a cycle would never end.
        std::size_t visits = 0;
        const std::size_t max_visits = 64 * (model.nodes.size() + 1);
        while (!stack.empty()) {
            const auto [index, parent] = stack.back();
            stack.pop_back();
            if (index < 0 || static_cast<std::size_t>(index) >= model.nodes.size() ||
                ++visits > max_visits)
                return parse_error();
            const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(index)];
            const Mat4 world = multiply(parent, local_matrix(node));
            if (node.mesh >= 0) {
                if (static_cast<std::size_t>(node.mesh) >= model.meshes.size())
                    return parse_error();
                instances.push_back(
                    {static_cast<std::size_t>(node.mesh), node.skin >= 0 ? kIdentity : world});
            }
            for (const int child : node.children)
                stack.emplace_back(child, world);
        }
    } else {
        for (std::size_t m = 0; m < model.meshes.size(); ++m)
            instances.push_back({m, kIdentity});
    }
    if (instances.empty())
        return fail(fmt::format("{}: no meshes", quoted));

    GeometryData geo;
    for (const Instance& instance : instances) {
        const Mat4& m = instance.matrix;
        for (const tinygltf::Primitive& primitive : model.meshes[instance.mesh].primitives) {
            const auto positions = attribute(model, primitive, "POSITION", 3, false);
            if (!positions)
                return fail(fmt::format("{}: missing positions", quoted));
            const auto normals = attribute(model, primitive, "NORMAL", 3, false);
            const auto uvs = attribute(model, primitive, "TEXCOORD_0", 2, true);
            const std::size_t count = positions->count;
            const std::uint64_t base = geo.positions.size();
            for (std::size_t j = 0; j < count; ++j) {
                const float x = component(*positions, j, 0);
                const float y = component(*positions, j, 1);
                const float z = component(*positions, j, 2);
                geo.positions.push_back({m[0] * x + m[4] * y + m[8] * z + m[12],
                                         m[1] * x + m[5] * y + m[9] * z + m[13],
                                         m[2] * x + m[6] * y + m[10] * z + m[14]});
                Vec3 n{0.0f, 1.0f, 0.0f};
                if (normals && j < normals->count)
                    n = {component(*normals, j, 0), component(*normals, j, 1),
                         component(*normals, j, 2)};
                Vec3 t{m[0] * n[0] + m[4] * n[1] + m[8] * n[2],
                       m[1] * n[0] + m[5] * n[1] + m[9] * n[2],
                       m[2] * n[0] + m[6] * n[1] + m[10] * n[2]};
                const float len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
                if (!(len < 1e-10f))
                    t = {t[0] / len, t[1] / len, t[2] / len};
                geo.normals.push_back(t);
                if (uvs && j < uvs->count)
                    geo.uvs.push_back({component(*uvs, j, 0), component(*uvs, j, 1)});
                else
                    geo.uvs.push_back({0.0f, 0.0f});
            }
            if (primitive.indices >= 0) {
                const auto indices = view_of(model, primitive.indices);
                if (!indices || indices->components != 1 ||
                    (indices->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                     indices->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                     indices->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
                    return parse_error();
                for (std::size_t i = 0; i < indices->count; ++i) {
                    const std::uint32_t index = index_at(*indices, i);
                    if (index >= count) {
                        return fail(
                            fmt::format("{}: index {} is past the {} vertices of its "
                                        "primitive",
                                        quoted, index, count));
                    }
                    geo.indices.push_back(static_cast<std::uint32_t>(base + index));
                }
            } else if (base + count <= (std::uint64_t{1} << 32)) {
                for (std::size_t j = 0; j < count; ++j)
                    geo.indices.push_back(static_cast<std::uint32_t>(base + j));
            }
        }
    }
    if (geo.positions.empty())
        return fail(fmt::format("{}: meshes contain no vertices", quoted));
    return geo;
}

}  // namespace zunt::assets
