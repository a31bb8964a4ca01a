/*
 * Turns a glTF document, as text or as a GLB container, into a GltfDocument of mesh instances with
 * world matrices, triangle-list primitives, materials and decoded images. parse_gltf first checks
 * the container and the required extensions itself, then hands the bytes to tinygltf with file and
 * image callbacks installed: external files are refused unless a base directory is given, and
 * images are either decoded or skipped, with PNGs of 8 bits or fewer cooked at once. After
 * loading, the scene walk runs first because it decides which meshes are drawn, and only those
 * meshes are read. Materials follow, and images come last, since read_images moves the pixels out
 * of the tinygltf model using the cooked marks that load_image left. Every index taken from the
 * model is range-checked before use, and each accessor's bytes are checked to lie within their
 * buffer view and buffer.
 */
#include "mesh_sources/gltf_source.hpp"

#include <fmt/format.h>
#include <stb_image.h>
#include <tiny_gltf.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "cooked_formats.hpp"
#include "file_io.hpp"
#include "path_text.hpp"
#include "rules/png_to_cooked_tex.hpp"

// Sections: matrices; checked accessor reads; primitives; scene walk;
// materials and images; import.

namespace zunt::assets {

// --- Matrices ------------------------------------------------------------------

Mat4 mat4_identity() {
    // Row-major, as every function here reads a Mat4: element (row i, column j) sits at index 4 i
    // + j, so the translation of an affine matrix is at indices 3, 7 and 11.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Computes the product a × b, taking row i of a against column j of b. walk_scene uses it as
// parent × local, so a child's local transform applies first.
Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * i + k] * b[4 * k + j];
            out[4 * i + j] = sum;
        }
    }
    return out;
}

// Transforms p as a point with an implied w of 1: the upper three rows are multiplied by (x, y, z,
// 1) and the fourth row is ignored, so there is no perspective divide. With translation (5, 0, 0)
// in column 3 and an identity upper part, (1, 2, 3) becomes (6, 2, 3).
std::array<float, 3> transform_point(const Mat4& m, const std::array<float, 3>& p) {
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[i] = m[4 * i] * p[0] + m[4 * i + 1] * p[1] + m[4 * i + 2] * p[2] + m[4 * i + 3];
    return out;
}

// Takes the first three columns of rows 0 to 2, row-major like Mat4, dropping the translation
// column and the bottom row.
Mat3 upper_3x3(const Mat4& m) {
    return {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
}

// Gives the inverse transpose of the upper 3×3, for transforming normals. When that part is
// singular or its determinant is not finite, the upper 3×3 itself is returned, so the caller
// always gets a matrix.
Mat3 normal_matrix(const Mat4& m) {
    const Mat3 a = upper_3x3(m);
    // Cofactors; the inverse transpose is the cofactor matrix over the determinant.
    const Mat3 c = {
        a[4] * a[8] - a[5] * a[7], a[5] * a[6] - a[3] * a[8], a[3] * a[7] - a[4] * a[6],
        a[2] * a[7] - a[1] * a[8], a[0] * a[8] - a[2] * a[6], a[1] * a[6] - a[0] * a[7],
        a[1] * a[5] - a[2] * a[4], a[2] * a[3] - a[0] * a[5], a[0] * a[4] - a[1] * a[3]};
    // Expands along the first row, reusing the first three cofactors. For a uniform scale of 2 the
    // cofactors are 4 on the diagonal and det is 8, giving 0.5 on the diagonal of the result.
    const float det = a[0] * c[0] + a[1] * c[1] + a[2] * c[2];
    // Written as !(|det| > threshold) so that a NaN determinant also takes the fallback, since any
    // comparison with NaN is false.
    if (!(std::fabs(det) > 1e-20f) || !std::isfinite(det))
        return a;
    Mat3 out{};
    for (std::size_t i = 0; i < 9; ++i)
        out[i] = c[i] / det;
    return out;
}

// Multiplies a row-major Mat3 by a column vector.
std::array<float, 3> mat3_mul(const Mat3& m, const std::array<float, 3>& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Builds the label used in messages. A mesh index outside the document, or a mesh without a name,
// is shown by its index alone; a named mesh also gets its quoted name.
std::string gltf_mesh_label(const GltfDocument& document, std::size_t mesh) {
    if (mesh < document.meshes.size() && !document.meshes[mesh].name.empty())
        return fmt::format("mesh {} {}", mesh, quote_text(document.meshes[mesh].name));
    return fmt::format("mesh {}", mesh);
}

namespace {

// --- Checked accessor reads ----------------------------------------------------

std::size_t component_size(int component_type) {
    // Gives the bytes per component for each glTF component type. The value 0 marks a type unknown
    // here, which checked_accessor turns into an error.
    switch (component_type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;
    }
}

// Counts components only for the vector types and gives 0 for the matrix types. checked_accessor
// refuses any type other than the one asked for, and every caller asks for SCALAR or a VEC type.
std::size_t component_count(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
            return 4;
        default:
            return 0;
    }
}

// Names the types for messages, including the matrix types that component_count does not size.
std::string_view type_name(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return "SCALAR";
        case TINYGLTF_TYPE_VEC2:
            return "VEC2";
        case TINYGLTF_TYPE_VEC3:
            return "VEC3";
        case TINYGLTF_TYPE_VEC4:
            return "VEC4";
        case TINYGLTF_TYPE_MAT2:
            return "MAT2";
        case TINYGLTF_TYPE_MAT3:
            return "MAT3";
        case TINYGLTF_TYPE_MAT4:
            return "MAT4";
        default:
            return "unknown";
    }
}

// The bytes of an accessor's elements, all checked to lie in the buffer.
// An accessor without a buffer view holds zeros; a sparse one then has some
// of its elements replaced.
struct AccessorView {
    const std::uint8_t* first = nullptr;  // the first element; null: all zeros
    // The number of elements in the accessor; every array read from the view is sized by it.
    std::size_t count = 0;
    // The bytes from one element's start to the next: the buffer view's byteStride when it is set,
    // otherwise the element size.
    std::size_t stride = 0;
    std::size_t element = 0;  // bytes per element
    // The glTF component type, kept so that the readers can decode each component.
    int component_type = 0;
    bool normalized = false;
    // Sparse substitutes: element sparse_indices[i] is replaced by the
    // element at sparse_values + i * element (each index below count).
    std::vector<std::uint32_t> sparse_indices;
    // Points into the sparse values' buffer view, where the values are tightly packed with no
    // stride; null when the accessor is not sparse.
    const std::uint8_t* sparse_values = nullptr;
};

// The bytes of buffer view `index`, checked to lie in its buffer; `from`
// names what refers to it ("POSITION accessor 3").
Result<std::span<const std::uint8_t>> buffer_view_bytes(const tinygltf::Model& model, int index,
                                                        std::string_view from) {
    // A negative index, as from an accessor with no view, fails here just as an index past the end
    // does.
    if (index < 0 || static_cast<std::size_t>(index) >= model.bufferViews.size()) {
        return fail(
            fmt::format("{} names buffer view {} of {}", from, index, model.bufferViews.size()));
    }
    const tinygltf::BufferView& buffer_view = model.bufferViews[static_cast<std::size_t>(index)];
    if (buffer_view.buffer < 0 ||
        static_cast<std::size_t>(buffer_view.buffer) >= model.buffers.size()) {
        return fail(fmt::format("buffer view {} names buffer {} of {}", index, buffer_view.buffer,
                                model.buffers.size()));
    }
    const std::vector<unsigned char>& buffer =
        model.buffers[static_cast<std::size_t>(buffer_view.buffer)].data;
    using Wide = unsigned __int128;
    // The sum is taken in 128 bits, so an offset and a length near the size_t maximum cannot wrap
    // around and pass the check.
    if (Wide{buffer_view.byteOffset} + buffer_view.byteLength > buffer.size()) {
        // The end shown in the message is clamped to the 64-bit maximum when the true end does not
        // fit, so a wrapped value is never printed.
        return fail(
            fmt::format("buffer view {} (bytes {} to {}) reaches past its buffer of {} bytes",
                        index, buffer_view.byteOffset,
                        Wide{buffer_view.byteOffset} + buffer_view.byteLength > ~0ull
                            ? ~0ull
                            : buffer_view.byteOffset + buffer_view.byteLength,
                        buffer.size()));
    }
    // The span covers exactly the view; the stride and element layout inside it are checked later
    // by checked_run.
    return std::span<const std::uint8_t>(buffer.data() + buffer_view.byteOffset,
                                         buffer_view.byteLength);
}

// `count` elements of `element` bytes, `stride` apart from `offset` in a
// buffer view, checked to lie in it (in 128 bits, so that no count wraps).
Result<const std::uint8_t*> checked_run(std::span<const std::uint8_t> bytes, std::size_t offset,
                                        std::size_t count, std::size_t stride, std::size_t element,
                                        std::string_view what, int view_index) {
    using Wide = unsigned __int128;
    // An empty run gets the view's start whatever the offset is; with no elements, nothing is ever
    // read through the pointer.
    if (count == 0)
        return bytes.data();
    // The last element starts at offset + stride × (count − 1) and ends `element` bytes later. For
    // offset 8, stride 12 and three elements of 12 bytes, the end is 8 + 24 + 12 = 44, so the view
    // needs at least 44 bytes.
    const Wide end = Wide{offset} + Wide{stride} * (count - 1) + element;
    if (end > bytes.size()) {
        return fail(
            fmt::format("{} ({} elements from byte {}) reaches past buffer view {} of {} bytes",
                        what, count, offset, view_index, bytes.size()));
    }
    return bytes.data() + offset;
}

// The sparse part of `accessor`: its indices read, checked and in `view`.
Status read_sparse(const tinygltf::Model& model, const tinygltf::Accessor& accessor,
                   std::string_view name, AccessorView& view) {
    const auto& sparse = accessor.sparse;
    // At least one and at most all of the accessor's elements may be replaced; a sparse count of 0
    // is refused.
    if (sparse.count < 1 || static_cast<std::size_t>(sparse.count) > accessor.count) {
        return fail(
            fmt::format("{} replaces {} of its {} elements", name, sparse.count, accessor.count));
    }
    const auto count = static_cast<std::size_t>(sparse.count);
    const std::string index_name = fmt::format("{}'s sparse indices", name);
    // Only unsigned byte, short and int indices are given a size; anything else gives 0 and fails
    // just below.
    const std::size_t index_size =
        sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 1
        : sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
        : sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT   ? 4
                                                                                 : 0;
    if (index_size == 0) {
        return fail(fmt::format("{} have component type {}, expected an unsigned integer type",
                                index_name, sparse.indices.componentType));
    }
    auto index_bytes = buffer_view_bytes(model, sparse.indices.bufferView, index_name);
    if (!index_bytes)
        return std::unexpected(std::move(index_bytes.error()));
    // Indices are packed, so their stride equals their size; a negative byteOffset is clamped to
    // 0.
    auto indices =
        checked_run(*index_bytes, static_cast<std::size_t>(std::max(0, sparse.indices.byteOffset)),
                    count, index_size, index_size, index_name, sparse.indices.bufferView);
    if (!indices)
        return std::unexpected(std::move(indices.error()));
    const std::string value_name = fmt::format("{}'s sparse values", name);
    auto value_bytes = buffer_view_bytes(model, sparse.values.bufferView, value_name);
    if (!value_bytes)
        return std::unexpected(std::move(value_bytes.error()));
    // Values use the accessor's element size and are packed with that size as their stride.
    auto values =
        checked_run(*value_bytes, static_cast<std::size_t>(std::max(0, sparse.values.byteOffset)),
                    count, view.element, view.element, value_name, sparse.values.bufferView);
    if (!values)
        return std::unexpected(std::move(values.error()));
    view.sparse_values = *values;
    view.sparse_indices.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* at = *indices + i * index_size;
        std::uint32_t index = 0;
        if (index_size == 1) {
            index = *at;
        } else if (index_size == 2) {
            std::uint16_t v = 0;
            std::memcpy(&v, at, 2);
            index = v;
        } else {
            std::memcpy(&index, at, 4);
        }
        // Each index is checked here so that visit_elements can write out[index] without its own
        // bounds check.
        if (index >= accessor.count) {
            return fail(fmt::format("{} name element {}, past the {} elements", index_name, index,
                                    accessor.count));
        }
        view.sparse_indices[i] = index;
    }
    return {};
}

// The accessor `index`, checked for `what` (messages say "the {what} accessor").
Result<AccessorView> checked_accessor(const tinygltf::Model& model, int index, int want_type,
                                      std::string_view what) {
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) {
        return fail(fmt::format("{} accessor {} does not exist ({} accessors)", what, index,
                                model.accessors.size()));
    }
    const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
    // The element shape must match exactly: a VEC4 where a VEC3 is wanted fails instead of being
    // truncated.
    if (accessor.type != want_type) {
        return fail(fmt::format("{} accessor {} has type {}, expected {}", what, index,
                                type_name(accessor.type), type_name(want_type)));
    }
    const std::size_t size = component_size(accessor.componentType);
    if (size == 0) {
        return fail(fmt::format("{} accessor {} has the unknown component type {}", what, index,
                                accessor.componentType));
    }
    const std::string name = fmt::format("{} accessor {}", what, index);
    AccessorView view;
    view.count = accessor.count;
    view.component_type = accessor.componentType;
    view.normalized = accessor.normalized;
    // The element size is the component size times the component count, so a float VEC3 is 4 × 3 =
    // 12 bytes. The stride starts equal to it and is widened below by the view's byteStride.
    view.element = size * component_count(accessor.type);
    view.stride = view.element;
    // An empty accessor returns with no pointer and no sparse data, whatever its buffer view says.
    if (accessor.count == 0)
        return view;
    // Without a buffer view (glTF allows that) every element is zero.
    if (accessor.bufferView >= 0 || !accessor.sparse.isSparse) {
        auto bytes = buffer_view_bytes(model, accessor.bufferView, name);
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        // Indexing directly is fine here because buffer_view_bytes has just checked this index.
        const tinygltf::BufferView& buffer_view =
            model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
        if (buffer_view.byteStride != 0)
            view.stride = buffer_view.byteStride;
        // The byteOffset is passed unchanged; checked_run makes sure the whole strided run fits in
        // the view.
        auto first = checked_run(*bytes, accessor.byteOffset, accessor.count, view.stride,
                                 view.element, name, accessor.bufferView);
        if (!first)
            return std::unexpected(std::move(first.error()));
        view.first = *first;
    }
    // Sparse data is read after the dense part, so view.element is already set when the values are
    // sized.
    if (accessor.sparse.isSparse) {
        if (auto s = read_sparse(model, accessor, name, view); !s)
            return std::unexpected(std::move(s.error()));
    }
    return view;
}

// Calls read(e, bytes) for each element that has bytes of its own: every
// element of the buffer view (none without one: they stay zero), then each
// sparse substitute for the element it replaces.
template <class Read>
void visit_elements(const AccessorView& view, const Read& read) {
    // Dense elements are visited first and sparse ones after, so a substitute overwrites whatever
    // the buffer view held for the same element.
    if (view.first != nullptr) {
        for (std::size_t e = 0; e < view.count; ++e)
            read(e, view.first + e * view.stride);
    }
    for (std::size_t i = 0; i < view.sparse_indices.size(); ++i)
        read(view.sparse_indices[i], view.sparse_values + i * view.element);
}

// One component as a float, by its stored type (normalised integers scaled
// to [0, 1] or [-1, 1]).
float read_component(const std::uint8_t* at, int component_type, bool normalized) {
    // Decodes only the three types that read_floats accepts; any other type reads as 0. Normalised
    // bytes are divided by 255, so 128 becomes about 0.502, and normalised shorts by 65535.
    switch (component_type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float v = 0.0f;
            std::memcpy(&v, at, 4);
            return v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? static_cast<float>(*at) / 255.0f : static_cast<float>(*at);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t v = 0;
            std::memcpy(&v, at, 2);
            return normalized ? static_cast<float>(v) / 65535.0f : static_cast<float>(v);
        }
        default:
            return 0.0f;
    }
}

// Reads N floats per element from an accessor of want_type. Integer components are accepted only
// when allow_unsigned is set, as for texture coordinates. Elements with no bytes of their own stay
// at 0 because the output is value-initialised.
template <std::size_t N>
Result<std::vector<std::array<float, N>>> read_floats(const tinygltf::Model& model, int index,
                                                      int want_type, bool allow_unsigned,
                                                      std::string_view what) {
    auto view = checked_accessor(model, index, want_type, what);
    if (!view)
        return std::unexpected(std::move(view.error()));
    const int type = view->component_type;
    const bool accepted = type == TINYGLTF_COMPONENT_TYPE_FLOAT ||
                          (allow_unsigned && (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                              type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT));
    if (!accepted) {
        return fail(fmt::format("{} accessor {} has component type {}, which is not accepted", what,
                                index, type));
    }
    // Texture coordinates stored as unsigned integers are always normalised.
    const bool normalized = type != TINYGLTF_COMPONENT_TYPE_FLOAT;
    // The distance between components within an element; components are packed, so component c
    // starts c × size bytes in.
    const std::size_t size = component_size(type);
    // Sized to the accessor's count, so every index that visit_elements passes is in range.
    std::vector<std::array<float, N>> out(view->count);
    visit_elements(*view, [&](std::size_t e, const std::uint8_t* element) {
        for (std::size_t c = 0; c < N; ++c)
            out[e][c] = read_component(element + c * size, type, normalized);
    });
    return out;
}

// Widens index data to 32 bits whatever its stored width. The values are not checked here;
// read_primitive checks them against the vertex count.
Result<std::vector<std::uint32_t>> read_indices(const tinygltf::Model& model, int index) {
    auto view = checked_accessor(model, index, TINYGLTF_TYPE_SCALAR, "index");
    if (!view)
        return std::unexpected(std::move(view.error()));
    const int type = view->component_type;
    if (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
        return fail(fmt::format(
            "index accessor {} has component type {}, expected an unsigned integer type", index,
            type));
    }
    std::vector<std::uint32_t> out(view->count);
    visit_elements(*view, [&](std::size_t e, const std::uint8_t* at) {
        if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
            out[e] = *at;
        } else if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
            std::uint16_t v = 0;
            std::memcpy(&v, at, 2);
            out[e] = v;
        } else {
            std::memcpy(&out[e], at, 4);
        }
    });
    return out;
}

// --- Primitives ----------------------------------------------------------------

std::string_view mode_name(int mode) {
    // Names the non-triangle modes for messages; the triangle modes are never refused, so they
    // never need a name.
    switch (mode) {
        case TINYGLTF_MODE_POINTS:
            return "points";
        case TINYGLTF_MODE_LINE:
            return "lines";
        case TINYGLTF_MODE_LINE_LOOP:
            return "line loop";
        case TINYGLTF_MODE_LINE_STRIP:
            return "line strip";
        default:
            return "unknown";
    }
}

// The triangle list of a strip or a fan, in the winding glTF defines.
std::vector<std::uint32_t> unroll(const std::vector<std::uint32_t>& v, int mode) {
    // Emits v.size() − 2 triangles; fewer than three indices give none, so a strip or fan that
    // short becomes empty.
    std::vector<std::uint32_t> out;
    if (v.size() < 3)
        return out;
    out.reserve((v.size() - 2) * 3);
    for (std::size_t i = 0; i + 2 < v.size(); ++i) {
        // In a strip, each odd triangle swaps its last two vertices to keep one winding. For 0, 1,
        // 2, 3 this gives (0, 1, 2) and then (1, 3, 2).
        if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
            out.push_back(v[i]);
            out.push_back(v[i + 1 + i % 2]);
            out.push_back(v[i + 2 - i % 2]);
        } else {
            // In a fan, every triangle shares v[0], which is placed last. For 0, 1, 2, 3 this
            // gives (1, 2, 0) and then (2, 3, 0).
            out.push_back(v[i + 1]);
            out.push_back(v[i + 2]);
            out.push_back(v[0]);
        }
    }
    return out;
}

// Gives the accessor index of a named attribute, or −1 when the primitive lacks it.
int attribute(const tinygltf::Primitive& primitive, const char* name) {
    const auto found = primitive.attributes.find(name);
    return found == primitive.attributes.end() ? -1 : found->second;
}

// An optional attribute: empty when absent; shorter than the positions fails
// unless `short_ok`.
template <std::size_t N>
Status read_optional(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                     const char* name, int want_type, bool allow_unsigned, std::size_t vertices,
                     std::vector<std::array<float, N>>& out, bool short_ok) {
    // An absent attribute leaves `out` untouched and succeeds.
    const int index = attribute(primitive, name);
    if (index < 0)
        return {};
    auto values = read_floats<N>(model, index, want_type, allow_unsigned, name);
    if (!values)
        return std::unexpected(std::move(values.error()));
    // The message names the attribute itself, for example "NORMAL accessor 4 holds 10 entries for
    // 12 positions".
    if (values->size() < vertices && !short_ok) {
        return fail(fmt::format("{} accessor {} holds {} entries for {} positions", name, index,
                                values->size(), vertices));
    }
    // A longer attribute is cut to the position count, while a shorter one let through by short_ok
    // stays shorter, so consumers cannot assume all lengths are equal.
    values->resize(std::min(values->size(), vertices));
    out = std::move(*values);
    return {};
}

Result<GltfPrimitive> read_primitive(const tinygltf::Model& model,
                                     const tinygltf::Primitive& primitive, bool short_ok) {
    // A negative mode is taken as triangles; only the three triangle modes are accepted.
    const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
        mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        return fail(fmt::format("mode {} ({}) draws no triangles", mode, mode_name(mode)));
    }
    GltfPrimitive out;
    const int position_index = attribute(primitive, "POSITION");
    if (position_index < 0)
        return fail("missing positions");
    auto positions = read_floats<3>(model, position_index, TINYGLTF_TYPE_VEC3, false, "POSITION");
    if (!positions)
        return std::unexpected(std::move(positions.error()));
    out.positions = std::move(*positions);
    const std::size_t vertices = out.positions.size();
    // A position that is no number would spread into everything built from it.
    for (std::size_t k = 0; k < vertices; ++k) {
        const auto& p = out.positions[k];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            return fail(fmt::format("POSITION accessor {} element {} is not finite ({}, {}, {})",
                                    position_index, k, p[0], p[1], p[2]));
        }
    }
    // Every index is a uint32, so a vertex count above its maximum could not be addressed by the
    // index list.
    if (vertices > std::numeric_limits<std::uint32_t>::max())
        return fail(fmt::format("{} positions are more than 32-bit indices can reach", vertices));

    // Normals and tangents must be float, while texture coordinates may also be normalised
    // unsigned bytes or shorts.
    if (auto s = read_optional<3>(model, primitive, "NORMAL", TINYGLTF_TYPE_VEC3, false, vertices,
                                  out.normals, short_ok);
        !s)
        return std::unexpected(std::move(s.error()));
    if (auto s = read_optional<2>(model, primitive, "TEXCOORD_0", TINYGLTF_TYPE_VEC2, true,
                                  vertices, out.uvs, short_ok);
        !s)
        return std::unexpected(std::move(s.error()));
    if (auto s = read_optional<4>(model, primitive, "TANGENT", TINYGLTF_TYPE_VEC4, false, vertices,
                                  out.tangents, short_ok);
        !s)
        return std::unexpected(std::move(s.error()));

    std::vector<std::uint32_t> indices;
    // Without an index accessor, vertices are drawn in order as 0, 1, 2 and so on, and has_indices
    // stays false.
    if (primitive.indices >= 0) {
        auto read = read_indices(model, primitive.indices);
        if (!read)
            return std::unexpected(std::move(read.error()));
        indices = std::move(*read);
        out.has_indices = true;
    } else {
        indices.resize(vertices);
        for (std::size_t i = 0; i < vertices; ++i)
            indices[i] = static_cast<std::uint32_t>(i);
    }
    // The indices are checked as read, before unrolling, so strips and fans are covered by the
    // same check.
    for (const std::uint32_t index : indices) {
        if (index >= vertices)
            return fail(fmt::format("index {} is not below the vertex count {}", index, vertices));
    }
    // A triangle list must hold whole triangles, while strips and fans of any length are unrolled
    // into lists.
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        if (indices.size() % 3 != 0) {
            return fail(
                fmt::format("{} indices are not a whole number of triangles", indices.size()));
        }
        out.indices = std::move(indices);
    } else {
        out.indices = unroll(indices, mode);
    }
    return out;
}

// Only the drawn meshes are read: a broken mesh that nothing draws is no
// reason to refuse the file.
Result<std::vector<GltfMesh>> read_meshes(const tinygltf::Model& model,
                                          const std::vector<GltfInstance>& instances,
                                          const GltfReadOptions& options,
                                          std::vector<std::string>& skipped) {
    // Indexed by mesh. walk_scene has already checked every instance's mesh index, so
    // drawn[instance.mesh] is in range.
    std::vector<bool> drawn(model.meshes.size(), false);
    for (const GltfInstance& instance : instances)
        drawn[instance.mesh] = true;
    std::vector<GltfMesh> meshes;
    meshes.reserve(model.meshes.size());
    // Every mesh keeps its place in the output, drawn or not, so each instance's mesh index still
    // refers to the same mesh; a mesh that is not drawn carries only its name.
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const tinygltf::Mesh& source = model.meshes[m];
        GltfMesh mesh;
        mesh.name = source.name;
        for (std::size_t p = 0; drawn[m] && p < source.primitives.size(); ++p) {
            const std::string label = source.name.empty()
                                          ? fmt::format("mesh {}", m)
                                          : fmt::format("mesh {} {}", m, quote_text(source.name));
            // Skipping applies only to an explicit non-triangle mode; a negative mode goes to
            // read_primitive, which takes it as triangles. Each skipped primitive is listed in
            // `skipped` instead of failing the file.
            if (const int mode = source.primitives[p].mode;
                options.skip_non_triangles && mode >= 0 && mode != TINYGLTF_MODE_TRIANGLES &&
                mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
                skipped.push_back(
                    fmt::format("{} primitive {} (mode {}, {})", label, p, mode, mode_name(mode)));
                continue;
            }
            auto primitive =
                read_primitive(model, source.primitives[p], options.accept_short_attributes);
            // The error gains the mesh label and the primitive number as context, such as "mesh 2
            // primitive 0".
            if (!primitive) {
                return std::unexpected(
                    with_context(std::move(primitive.error()),
                                 make_text_error(fmt::format("{} primitive {}", label, p))));
            }
            mesh.primitives.push_back(std::move(*primitive));
        }
        meshes.push_back(std::move(mesh));
    }
    return meshes;
}

// --- Scene walk ----------------------------------------------------------------

Result<Mat4> local_matrix(const tinygltf::Node& node, std::size_t index) {
    // An explicit matrix takes precedence over translation, rotation and scale, and it must have
    // exactly 16 values.
    if (!node.matrix.empty()) {
        if (node.matrix.size() != 16)
            return fail(
                fmt::format("node {} has a matrix of {} values", index, node.matrix.size()));
        Mat4 m{};
        // The file stores columns; element (i, j) is matrix[4 j + i].
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j)
                m[4 * i + j] = static_cast<float>(node.matrix[static_cast<std::size_t>(4 * j + i)]);
        }
        return m;
    }
    // Each of translation, rotation and scale may be absent, but when present it must have its
    // full size.
    const auto check = [&](const std::vector<double>& v, std::size_t want,
                           std::string_view what) -> Status {
        if (!v.empty() && v.size() != want)
            return fail(fmt::format("node {} has a {} of {} values", index, what, v.size()));
        return {};
    };
    if (auto s = check(node.translation, 3, "translation"); !s)
        return std::unexpected(std::move(s.error()));
    if (auto s = check(node.rotation, 4, "rotation"); !s)
        return std::unexpected(std::move(s.error()));
    if (auto s = check(node.scale, 3, "scale"); !s)
        return std::unexpected(std::move(s.error()));
    // An absent part takes its identity value: translation 0, rotation (0, 0, 0, 1) and scale 1.
    const auto f = [](const std::vector<double>& v, std::size_t i, float fallback) {
        return v.empty() ? fallback : static_cast<float>(v[i]);
    };
    const float tx = f(node.translation, 0, 0), ty = f(node.translation, 1, 0),
                tz = f(node.translation, 2, 0);
    const float qx = f(node.rotation, 0, 0), qy = f(node.rotation, 1, 0),
                qz = f(node.rotation, 2, 0), qw = f(node.rotation, 3, 1);
    const float sx = f(node.scale, 0, 1), sy = f(node.scale, 1, 1), sz = f(node.scale, 2, 1);
    // Translation x rotation x scale: the rotation's columns scaled.
    const float r00 = 1 - 2 * (qy * qy + qz * qz), r01 = 2 * (qx * qy - qz * qw),
                r02 = 2 * (qx * qz + qy * qw);
    const float r10 = 2 * (qx * qy + qz * qw), r11 = 1 - 2 * (qx * qx + qz * qz),
                r12 = 2 * (qy * qz - qx * qw);
    const float r20 = 2 * (qx * qz - qy * qw), r21 = 2 * (qy * qz + qx * qw),
                r22 = 1 - 2 * (qx * qx + qy * qy);
    // Column j of the rotation is scaled by scale component j, and the translation fills column 3.
    // Scale (2, 1, 1) with no rotation or translation gives 2, 1, 1 on the diagonal.
    return Mat4{r00 * sx, r01 * sy, r02 * sz, tx, r10 * sx, r11 * sy, r12 * sz, ty,
                r20 * sx, r21 * sy, r22 * sz, tz, 0,        0,        0,        1};
}

Result<std::vector<GltfInstance>> walk_scene(const tinygltf::Model& model) {
    std::vector<GltfInstance> instances;
    // When there are no scenes, every mesh is drawn once with the identity transform.
    if (model.scenes.empty()) {
        for (std::size_t m = 0; m < model.meshes.size(); ++m)
            instances.push_back({m, mat4_identity()});
        return instances;
    }
    std::size_t scene_index = 0;
    // A negative default scene means scene 0, which exists because scenes is not empty here.
    if (model.defaultScene >= 0) {
        if (static_cast<std::size_t>(model.defaultScene) >= model.scenes.size()) {
            return fail(fmt::format("the default scene {} does not exist ({} scenes)",
                                    model.defaultScene, model.scenes.size()));
        }
        scene_index = static_cast<std::size_t>(model.defaultScene);
    }
    const std::size_t node_count = model.nodes.size();
    // Every node index taken from the file, roots and children alike, passes this check before it
    // is used.
    const auto check_node = [&](int node, std::string_view from) -> Status {
        if (node < 0 || static_cast<std::size_t>(node) >= node_count)
            return fail(fmt::format("{} names node {} of {}", from, node, node_count));
        return {};
    };

    struct Entry {
        std::size_t node;
        Mat4 parent;
    };
    // An explicit stack, so the walk's depth costs heap space rather than call depth. Each entry
    // carries its parent's world matrix, and the last entry pushed is visited first, so siblings
    // come out in reverse order.
    std::vector<Entry> stack;
    for (const int root : model.scenes[scene_index].nodes) {
        if (auto s = check_node(root, fmt::format("scene {}", scene_index)); !s)
            return std::unexpected(std::move(s.error()));
        stack.push_back({static_cast<std::size_t>(root), mat4_identity()});
    }
    // In a tree every node is reached once; a second visit means a cycle or a
    // node with two parents, either of which would repeat work without end.
    std::vector<bool> reached(node_count, false);
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        if (reached[entry.node]) {
            return fail(fmt::format(
                "node {} is reached twice from scene {} (a cycle or a node with two parents)",
                entry.node, scene_index));
        }
        reached[entry.node] = true;
        const tinygltf::Node& node = model.nodes[entry.node];
        auto local = local_matrix(node, entry.node);
        if (!local)
            return std::unexpected(std::move(local.error()));
        // A node's world matrix is its parent's world matrix times its local matrix; roots start
        // from the identity.
        const Mat4 world = mat4_mul(entry.parent, *local);
        if (node.mesh >= 0) {
            if (static_cast<std::size_t>(node.mesh) >= model.meshes.size()) {
                return fail(fmt::format("node {} names mesh {} of {}", entry.node, node.mesh,
                                        model.meshes.size()));
            }
            // A skinned node's mesh is placed at the identity rather than at the node's world
            // matrix; the skin index is only range-checked.
            if (node.skin >= 0 && static_cast<std::size_t>(node.skin) >= model.skins.size()) {
                return fail(fmt::format("node {} names skin {} of {}", entry.node, node.skin,
                                        model.skins.size()));
            }
            instances.push_back(
                {static_cast<std::size_t>(node.mesh), node.skin >= 0 ? mat4_identity() : world});
        }
        // Each child inherits this node's world matrix as its parent matrix.
        for (const int child : node.children) {
            if (auto s = check_node(child, fmt::format("node {}", entry.node)); !s)
                return std::unexpected(std::move(s.error()));
            stack.push_back({static_cast<std::size_t>(child), world});
        }
    }
    return instances;
}

// --- Materials and images ------------------------------------------------------

Result<std::vector<GltfMaterial>> read_materials(const tinygltf::Model& model) {
    // Produces one GltfMaterial per model material, in the same order, so material indices carry
    // over unchanged.
    std::vector<GltfMaterial> materials;
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const tinygltf::Material& source = model.materials[i];
        // The slot order is base colour, normal, metallic-roughness and emissive, in an array
        // sized by kGltfTextureSlotCount.
        const std::array<int, kGltfTextureSlotCount> textures = {
            source.pbrMetallicRoughness.baseColorTexture.index, source.normalTexture.index,
            source.pbrMetallicRoughness.metallicRoughnessTexture.index,
            source.emissiveTexture.index};
        GltfMaterial material;
        for (std::size_t slot = 0; slot < kGltfTextureSlotCount; ++slot) {
            const int texture = textures[slot];
            // A slot with no texture is left as the GltfMaterial was constructed.
            if (texture < 0)
                continue;
            if (static_cast<std::size_t>(texture) >= model.textures.size()) {
                return fail(fmt::format("material {} names texture {} of {}", i, texture,
                                        model.textures.size()));
            }
            // A texture without an image source maps to kGltfNoImage; otherwise the slot holds the
            // model's image index.
            const int image = model.textures[static_cast<std::size_t>(texture)].source;
            material.images[slot] = image < 0 ? kGltfNoImage : static_cast<std::size_t>(image);
        }
        materials.push_back(material);
    }
    return materials;
}

// The file an image's URI names, as the reader looks for it beside the document.
std::string image_file(const std::optional<std::filesystem::path>& base_dir,
                       const std::string& uri) {
    // The reader takes %XX escapes in URIs as the bytes they stand for.
    std::string decoded;
    // Decodes %XX escapes and keeps a % that is not followed by two hex digits as it stands. For
    // example, "a%20b.png" becomes "a b.png".
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        // The test i + 2 < size makes sure both hex digits exist before they are read.
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2])));
            i += 2;
        } else {
            decoded.push_back(uri[i]);
        }
    }
    // The decoded name is joined to the base directory when one is given, then quoted for the
    // message.
    return quote_path(base_dir ? *base_dir / decoded : std::filesystem::path(decoded));
}

// Per image index: whether the image loader put a cooked texture in its
// place (see `load_image`).
using CookedImages = std::vector<bool>;

// Takes the decoded pixels over from the reader's model, so that they are
// held once.
Result<std::vector<GltfImage>> read_images(tinygltf::Model& model,
                                           const std::optional<std::filesystem::path>& base_dir,
                                           const CookedImages& cooked) {
    // Images keep their model index, so the image indices held by materials point straight into
    // this list.
    std::vector<GltfImage> images;
    for (std::size_t i = 0; i < model.images.size(); ++i) {
        tinygltf::Image& source = model.images[i];
        // A cooked image already holds texture file bytes: a header of kRtexHeaderSize bytes
        // followed by 4 bytes per pixel, so a 2 × 2 image needs the header plus 16 bytes. A
        // mismatch stops the program through fatal_stop instead of returning an error.
        if (i < cooked.size() && cooked[i]) {
            GltfImage image;
            image.width = static_cast<std::uint32_t>(source.width);
            image.height = static_cast<std::uint32_t>(source.height);
            image.channels = 4;
            image.bits = 8;
            if (source.image.size() !=
                kRtexHeaderSize + std::size_t{image.width} * image.height * 4)
                fatal_stop("Critical: a cooked GLB image does not match its size");
            // source.image is reset after the move so that the model no longer holds the bytes.
            image.cooked = std::move(source.image);
            source.image = {};
            images.push_back(std::move(image));
            continue;
        }
        // An image in a file of its own that could not be read is left
        // undecoded by the reader, which says so only in a warning.
        if (source.width < 0 && source.image.empty() && !source.uri.empty()) {
            return fail(fmt::format("image {} names the file {}, which could not be read", i,
                                    image_file(base_dir, source.uri)));
        }
        // Decoded images must have 1 to 4 channels of 8 or 16 bits and no negative size.
        if (source.width < 0 || source.height < 0 || source.component < 1 || source.component > 4 ||
            (source.bits != 8 && source.bits != 16)) {
            return fail(fmt::format("image {} was decoded as {} x {} with {} channels of {} bits",
                                    i, source.width, source.height, source.component, source.bits));
        }
        GltfImage image;
        image.width = static_cast<std::uint32_t>(source.width);
        image.height = static_cast<std::uint32_t>(source.height);
        image.channels = source.component;
        image.bits = source.bits;
        // Computes the expected byte count in 128 bits, so the product cannot wrap: a 4 × 2 image
        // with 3 channels of 16 bits needs 4 × 2 × 3 × 2 = 48 bytes.
        const unsigned __int128 want = static_cast<unsigned __int128>(image.width) * image.height *
                                       static_cast<unsigned>(image.channels) *
                                       static_cast<unsigned>(image.bits / 8);
        if (want != source.image.size()) {
            return fail(fmt::format("image {} holds {} bytes for {} x {} pixels", i,
                                    source.image.size(), image.width, image.height));
        }
        image.pixels = std::move(source.image);
        source.image = {};
        images.push_back(std::move(image));
    }
    return images;
}

// What the image loader works with while the reader loads a document: the
// document as read so far (its buffers and views) and the marks of the images
// it cooked.
struct ImageLoading {
    // Neither pointer is owned; both point at locals of parse_gltf, which outlive the reader's
    // load.
    const tinygltf::Model* model = nullptr;
    CookedImages* cooked = nullptr;
};

// Decodes one image after checking from its header that the decoded pixels
// stay within the PNG rule's limit. A PNG is read by the PNG rule's decoder,
// so that a file the PNG rule refuses (a damaged checksum, say) is refused
// here too; one of 8 bits or fewer becomes its cooked texture at once, in the
// image's pixels, and is marked in `cooked` (a CookedImages). Anything else
// is decoded as the reader's own loader does: channels as stored, 16 bits
// when the image has them.
bool load_image(tinygltf::Image* image, const int index, std::string* err, std::string*,
                int req_width, int req_height, const unsigned char* bytes, int size,
                void* loading_state) {
    // Appends a line naming the image to the reader's error text and returns false, which makes
    // the load fail.
    const auto refuse = [&](const std::string& why) {
        if (err)
            *err += fmt::format("image {}: {}\n", index, why);
        return false;
    };
    // The state pointer is the ImageLoading that parse_gltf passed to SetImageLoader.
    auto& loading = *static_cast<ImageLoading*>(loading_state);
    // The reader hands over an image's buffer view without checking that it
    // lies within its buffer.
    if (image->bufferView >= 0) {
        if (auto viewed =
                buffer_view_bytes(*loading.model, image->bufferView, fmt::format("image {}", index));
            !viewed)
            return refuse(viewed.error()->display());
    }
    // `size` is an int from the reader; zero or a negative value is refused before the span is
    // built.
    if (size <= 0)
        return refuse("the image holds no bytes");
    const std::span<const std::uint8_t> data(bytes, static_cast<std::size_t>(size));
    constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Data shorter than 8 bytes can never carry the PNG signature.
    const bool png = data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0;
    int w = 0;
    int h = 0;
    int comp = 0;
    // For data that is not a PNG, png_size only holds an error; a PNG whose header png_decode_size
    // cannot read is refused just below.
    Result<PngDecodeSize> png_size =
        png ? png_decode_size(data) : Result<PngDecodeSize>(fail("not a PNG"));
    if (png && !png_size)
        return refuse(png_size.error()->display());
    if (png_size) {
        // The limit applies to the decoded bytes as png_decode_size reckons them, and it is
        // checked before any decoding.
        if (png_size->bytes > kPngDecodeLimit)
            return refuse(png_limit_message(png_size->width, png_size->height));
        // PNGs of more than 8 bits skip this branch and are decoded by stb_image below, keeping 16
        // bits.
        if (png_size->bit_depth <= 8) {
            // A requested size of 0 or less means the document gives none, so any size passes.
            const auto want = [](std::uint32_t got, int wanted) {
                return wanted <= 0 || got == static_cast<std::uint32_t>(wanted);
            };
            if (!want(png_size->width, req_width) || !want(png_size->height, req_height)) {
                return refuse(
                    fmt::format("the image is {} x {} pixels where the document says "
                                "{} x {}",
                                png_size->width, png_size->height, req_width, req_height));
            }
            Result<std::vector<std::uint8_t>> texture = fail("not decoded");
            // cook_png's bad_alloc on a large image is turned into a refusal here.
            try {
                texture = cook_png(data);
            } catch (const std::bad_alloc&) {
                return refuse("there is not enough memory to decode it");
            }
            if (!texture)
                return refuse(texture.error()->display());
            // The PNG format keeps width and height below 2^31.
            image->image = std::move(*texture);
            image->width = static_cast<int>(png_size->width);
            image->height = static_cast<int>(png_size->height);
            image->component = 4;
            image->bits = 8;
            image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
            // The marks grow on demand to cover this index; a negative index leaves no mark.
            auto& marks = *loading.cooked;
            if (index >= 0) {
                if (marks.size() <= static_cast<std::size_t>(index))
                    marks.resize(static_cast<std::size_t>(index) + 1, false);
                marks[static_cast<std::size_t>(index)] = true;
            }
            return true;
        }
    } else if (stbi_info_from_memory(bytes, size, &w, &h, &comp) != 0) {
        // Not a PNG, or one whose header the PNG rule's decoder does not
        // take: the image decoder's own reading of the header.
        const unsigned __int128 decoded = static_cast<unsigned __int128>(w) * h *
                                          static_cast<unsigned>(comp) *
                                          (stbi_is_16_bit_from_memory(bytes, size) ? 2u : 1u);
        // stb_image's reading of the header gives width × height × channels, doubled for 16-bit
        // images, in 128 bits; above the limit the image is refused before decoding. When
        // stbi_info cannot read the header, the decode below fails and says why.
        if (w < 0 || h < 0 || decoded > kPngDecodeLimit) {
            return refuse(
                fmt::format("image of {}x{} needs more than the decoder's limit of {} bytes", w, h,
                            kPngDecodeLimit));
        }
    }

    // From here stb_image decodes every image not cooked above, keeping its stored channels
    // because the requested channel count is 0.
    int bits = 8;
    int pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    unsigned char* pixels = nullptr;
    // A 16-bit image is loaded at 16 bits first; if that load fails, the 8-bit load is tried next.
    if (stbi_is_16_bit_from_memory(bytes, size)) {
        pixels = reinterpret_cast<unsigned char*>(
            stbi_load_16_from_memory(bytes, size, &w, &h, &comp, 0));
        if (pixels) {
            bits = 16;
            pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        }
    }
    if (!pixels)
        pixels = stbi_load_from_memory(bytes, size, &w, &h, &comp, 0);
    // stbi_failure_reason gives a short reason text; two known reasons are reworded, and any other
    // is shown in parentheses.
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        const std::string_view why = reason ? reason : "";
        if (why == "outofmem")
            return refuse("there is not enough memory to decode it");
        if (why == "unknown image type")
            return refuse("unknown image format");
        return refuse(fmt::format("the image data cannot be decoded ({})", why));
    }
    // Owns stb_image's buffer from here on, so every return below frees it.
    const std::unique_ptr<unsigned char, void (*)(void*)> owned(pixels, &stbi_image_free);
    if (w < 1 || h < 1)
        return refuse(fmt::format("the image was decoded as {} x {} pixels", w, h));
    // For images not cooked above, the size requested by the document is checked after decoding,
    // just as the 8-bit PNG path checks it before cooking.
    if ((req_width > 0 && req_width != w) || (req_height > 0 && req_height != h)) {
        return refuse(fmt::format("the image is {} x {} pixels where the document says {} x {}", w,
                                  h, req_width, req_height));
    }
    // The bytes to copy are w × h × channels × bytes per channel, so a 3 × 3 RGBA image of 8 bits
    // copies 36 bytes.
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                              static_cast<std::size_t>(comp) * static_cast<std::size_t>(bits / 8);
    try {
        image->image.assign(pixels, pixels + count);
    } catch (const std::bad_alloc&) {
        return refuse("there is not enough memory to hold its pixels");
    }
    image->width = w;
    image->height = h;
    image->component = comp;
    image->bits = bits;
    image->pixel_type = pixel_type;
    return true;
}

// Files beside the document, read only when they are regular files: a
// named pipe or a device could hold the cook without end.
bool file_exists(const std::string& path, void*) {
    // Reports existence only: whatever stat finds counts, and read_regular_file then refuses
    // anything that is not a regular file.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}
// Paths are passed on without expansion.
std::string keep_path(const std::string& path, void*) {
    return path;
}
bool read_regular_file(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                       void*) {
    const auto refuse = [&](std::string why) {
        if (err)
            *err += why;
        return false;
    };
    // Opening without waiting: a pipe with no writer would block the open itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return refuse(io_error_text(errno));
    // Closes the descriptor on every return path.
    const std::unique_ptr<int, void (*)(int*)> owned(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    struct stat info {};
    // The check runs on the open descriptor, so the file that was checked is the file that gets
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return refuse("not a regular file");
    // A file too large by the size fstat reports is refused before anything is read.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxReadFileBytes)
        return refuse(fmt::format("the file is larger than {} bytes", kMaxReadFileBytes));
    out->clear();
    out->reserve(static_cast<std::size_t>(info.st_size));
    unsigned char chunk[65536];
    // Reads to the end of the file instead of trusting st_size, and checks the cap on each chunk,
    // so a file that grows while it is read stays bounded.
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // An interrupted read is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(io_error_text(errno));
        if (n == 0)
            return true;
        if (out->size() + static_cast<std::size_t>(n) > kMaxReadFileBytes)
            return refuse(fmt::format("the file is larger than {} bytes", kMaxReadFileBytes));
        out->insert(out->end(), chunk, chunk + n);
    }
}

// --- Import --------------------------------------------------------------------

bool refuse_file_exists(const std::string&, void*) {
    // With no base directory, every external file is reported missing, and every read is refused
    // with a message naming the path.
    return false;
}
bool refuse_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err)
        *err += "files outside the document are not read: " + path + "\n";
    return false;
}
// Writing is refused in both setups; the reader is only used for loading.
bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err)
        *err += "no files are written\n";
    return false;
}
// Keeps the encoded bytes out of the way when images are not wanted.
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                const unsigned char*, int, void*) {
    // Succeeds without decoding anything; parse_gltf then does not read images at all.
    return true;
}

// Drops trailing newlines, carriage returns and spaces from the reader's error text before it is
// shown.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Assembles a little-endian uint32 from four bytes, whatever the host's byte order; the caller
// makes sure that at + 4 is at most the size.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// What the reader would take for a broken file, said in a reader's words:
// an empty file, or a GLB container whose header or JSON chunk promises more
// bytes than the file holds. The JSON text of the document, where it can be
// found, goes to `json`.
Status check_container(std::span<const std::uint8_t> bytes, std::string_view& json) {
    // json starts as the whole file, which is what a text glTF is; only a GLB narrows it below.
    json = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (bytes.empty())
        return fail("the file is empty (0 bytes)");
    constexpr std::string_view kMagic = "glTF";
    const std::string_view head = json.substr(0, std::min<std::size_t>(json.size(), 4));
    // The file is taken as GLB when its first bytes, up to four, begin the magic; a file holding
    // only "gl" counts, and then fails below as too short.
    if (!kMagic.starts_with(head))
        return {};
    // The header (magic, version, length) and the JSON chunk's head (length, type).
    constexpr std::size_t kHeads = 20;
    if (bytes.size() < kHeads) {
        return fail(
            fmt::format("the GLB file is cut short: it holds {} bytes, fewer than the {} "
                        "of its header",
                        bytes.size(), kHeads));
    }
    // The header's total length is at byte 8; the version at byte 4 is not checked here.
    const std::uint32_t length = u32_at(bytes, 8);
    if (length > bytes.size()) {
        return fail(fmt::format(
            "the GLB file is cut short: its header gives its length as {} bytes, it holds {}",
            length, bytes.size()));
    }
    // Byte 12 holds the JSON chunk's length, and its data starts right after the 20 bytes of
    // heads. A length of 100 puts the end at 120, which must not pass the file's size; the sum is
    // 64-bit, so it cannot wrap.
    const std::uint64_t json_end = kHeads + std::uint64_t{u32_at(bytes, 12)};
    if (json_end > bytes.size()) {
        return fail(
            fmt::format("the GLB file is cut short: its JSON chunk ends at byte {}, the "
                        "file holds {}",
                        json_end, bytes.size()));
    }
    // Only the JSON chunk's text is kept; the chunk type at byte 16 is not checked.
    json = json.substr(kHeads, static_cast<std::size_t>(json_end) - kHeads);
    return {};
}

// The file's required extensions: none is read here, so any of them means
// that the document cannot be taken as it stands (compressed or quantized
// attributes, other image formats). Read before the reader sees the file, so
// that its complaints about what it cannot decode do not stand in for this.
Status check_required_extensions(std::string_view json) {
    // Parsed without exceptions, so bad JSON gives a discarded value that is left for the reader
    // to report.
    const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return {};  // the reader says what is wrong with it
    const auto found = document.find("extensionsRequired");
    // A missing, non-array or empty list requires nothing.
    if (found == document.end() || !found->is_array() || found->empty())
        return {};
    std::string names;
    for (const nlohmann::json& name : *found) {
        names += names.empty() ? "" : ", ";
        // String names are quoted, and an entry that is not a string is shown as its JSON text.
        names += name.is_string() ? quote_text(name.get<std::string>()) : name.dump();
    }
    // The wording follows the count: one name gives "extension … which is", and more give
    // "extensions … which are".
    return fail(fmt::format("the file requires the glTF extension{} {}, which {} not read here",
                            found->size() == 1 ? "" : "s", names,
                            found->size() == 1 ? "is" : "are"));
}

}  // namespace

Result<GltfDocument> parse_gltf(std::span<const std::uint8_t> bytes,
                                const std::filesystem::path& source,
                                const std::optional<std::filesystem::path>& base_dir,
                                const GltfReadOptions& options) {
    // This prefix goes on every failure until the model is read; later errors get only the quoted
    // path, through `named`.
    const std::string import_context =
        fmt::format("parse {} {}", options.format_name, quote_path(source));
    try {
        // The reader takes the size as an unsigned int, so anything larger is refused before the
        // casts below.
        if (bytes.size() > std::numeric_limits<unsigned int>::max())
            return fail(import_context + ": the file is larger than 4 GiB");
        std::string_view json;
        // The container and the required extensions are checked before the reader runs, so their
        // messages come first instead of whatever the reader would report.
        if (auto s = context(check_container(bytes, json), import_context); !s)
            return std::unexpected(std::move(s.error()));
        if (auto s = context(check_required_extensions(json), import_context); !s)
            return std::unexpected(std::move(s.error()));
        tinygltf::TinyGLTF reader;
        // Images keep their stored channel count instead of being expanded to four.
        reader.SetPreserveImageChannels(true);
        CookedImages cooked;
        tinygltf::Model model;
        // The image loader reads from `model` as the reader fills it and writes its marks into
        // `cooked`; both must live until the load returns and read_images runs.
        ImageLoading loading{&model, &cooked};
        reader.SetImageLoader(options.decode_images ? &load_image : &skip_image, &loading);
        // Without a base directory no external file is touched, so URIs outside the document fail;
        // with one, only regular files are read.
        if (!base_dir) {
            reader.SetFsCallbacks(
                {&refuse_file_exists, &keep_path, &refuse_read, &refuse_write, nullptr});
        } else {
            reader.SetFsCallbacks(
                {&file_exists, &keep_path, &read_regular_file, &refuse_write, nullptr});
        }
        // The reader resolves relative URIs against this directory, which is empty when no base
        // directory is given.
        const std::string dir = base_dir ? base_dir->string() : std::string();
        std::string error;
        std::string warning;
        // check_container has already failed any shorter file that begins like the magic, so this
        // four-byte test picks GLB for exactly the files that check_container treated as GLB.
        const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
        const bool loaded =
            binary ? reader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(),
                                                 static_cast<unsigned int>(bytes.size()), dir)
                   : reader.LoadASCIIFromString(&model, &error, &warning,
                                                reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<unsigned int>(bytes.size()), dir);
        // A failure with empty error text still gets a message.
        if (!loaded) {
            return fail(fmt::format(
                "{}: {}", import_context,
                error.empty() ? std::string("the glTF reader failed") : trimmed(error)));
        }

        const auto named = [&](BoxedError e) {
            return std::unexpected(with_context(std::move(e), make_text_error(quote_path(source))));
        };
        GltfDocument document;
        // The scene walk runs first because read_meshes needs its instances to know which meshes
        // to read.
        auto instances = walk_scene(model);
        if (!instances)
            return named(std::move(instances.error()));
        document.instances = std::move(*instances);
        auto meshes = read_meshes(model, document.instances, options, document.skipped);
        if (!meshes)
            return named(std::move(meshes.error()));
        document.meshes = std::move(*meshes);
        auto materials = read_materials(model);
        if (!materials)
            return named(std::move(materials.error()));
        document.materials = std::move(*materials);
        // Images come last because read_images moves pixels out of the model; with decode_images
        // off, document.images stays empty.
        if (options.decode_images) {
            auto images = read_images(model, base_dir, cooked);
            if (!images)
                return named(std::move(images.error()));
            document.images = std::move(*images);
        }
        return document;
    } catch (const std::exception& e) {
        return fail(fmt::format("{}: the glTF reader failed: {}", import_context, e.what()));
    }
}

Result<GltfDocument> read_gltf_file(const std::filesystem::path& path,
                                    const GltfReadOptions& options) {
    // The whole file is read first, with the path added as context on failure.
    auto bytes = context(read_file_bytes(path), fmt::format("read {}", quote_path(path)));
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    const std::filesystem::path dir = path.parent_path();
    // External files resolve beside the document; a bare file name has an empty parent, which is
    // taken as the current directory ".".
    return parse_gltf(*bytes, path, dir.empty() ? std::filesystem::path(".") : dir, options);
}

}  // namespace zunt::assets
