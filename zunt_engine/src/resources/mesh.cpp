/*
 * Reads meshes from cooked mesh files or from in-memory bytes and turns each into a GPU mesh. A
 * Mesh is made either from data or from a ResourceLoader whose reading waits for initialize.
 * initialize reads the source if there is one and checks the vertices against the indices. It then
 * creates the RendererMesh and adds it to its storage. Before reading a file, read_cooked_bytes
 * reads only its header to bound how much of the file is read.
 */
#include "resources/mesh.hpp"

#include <fmt/format.h>

#include <cstring>

#include "debug_text.hpp"
#include "engine.hpp"
#include "renderer/resources/renderer_mesh.hpp"
#include "resources/cooked_mesh.hpp"
#include "resources/resource_errors.hpp"
#include "utils.hpp"

namespace zunt {
namespace {

// Magic, version, vertex count and index count, 4 bytes each.
constexpr size_t kCookedHeaderBytes = 16;

// The bytes of a cooked mesh file, read no further than one byte past the
// length its header gives (so that the reader can say a longer file is
// wrong), and a link to an endless device ends after its header. A header
// that is not a cooked mesh's is left to the reader to name.
Result<std::vector<uint8_t>> read_cooked_bytes(const std::filesystem::path& path) {
    // A failed read, a short file or a wrong magic is handed back unchanged, so read_cooked_mesh
    // names what is wrong.
    Result<std::vector<uint8_t>> header = read_file_start(path, kCookedHeaderBytes);
    if (!header || header->size() < kCookedHeaderBytes ||
        std::memcmp(header->data(), "RMSH", 4) != 0) {
        return header;
    }
    // Builds each u32 from its bytes, low byte first, whatever the host's byte order.
    const auto u32_at = [&](size_t offset) {
        const uint8_t* b = header->data() + offset;
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    };
    // Worked in 64 bits, so even 2^32 - 1 vertices cannot overflow. Example with 56-byte vertices:
    // 3 vertices and 3 indices give 16 + 168 + 12 = 196 bytes.
    const uint64_t length =
        kCookedHeaderBytes + uint64_t{u32_at(8)} * sizeof(MeshVertex) + uint64_t{u32_at(12)} * 4;
    // A header whose counts ask for too much is refused before the file body is read.
    if (length > kMaxResourceFileBytes) {
        return fail(
            fmt::format("a cooked mesh of {} vertices and {} indices would hold {} "
                        "bytes, more than the {} a mesh file may hold",
                        u32_at(8), u32_at(12), length, kMaxResourceFileBytes));
    }
    return read_file_start(path, length + 1);
}

Result<CookedMeshData> read_cooked_file(const std::filesystem::path& path) {
    Result<std::vector<uint8_t>> bytes = read_cooked_bytes(path);
    if (!bytes) {
        // A read failure is flattened into the message text; a parse failure keeps the reader's
        // error under a context.
        return fail("Failed to read mesh " + zunt::quoted(path.string()) + ": " +
                    bytes.error()->display());
    }
    return context(read_cooked_mesh(*bytes), "Failed to read mesh " + zunt::quoted(path.string()));
}

}  // namespace

Mesh Mesh::from_data(std::string name, std::vector<MeshVertex> vertices,
                     std::vector<uint32_t> indices) {
    return Mesh{std::move(name), std::nullopt, std::move(vertices), std::move(indices)};
}

Mesh Mesh::from_cooked(std::string name, ResourceLoader source) {
    return Mesh{std::move(name), std::move(source), {}, {}};
}

Result<Mesh> read_mesh_source(std::string name, const ResourceLoader& source,
                              const std::filesystem::path& resources_dir) {
    // Called at once, so each way of finding the bytes returns its own result.
    Result<CookedMeshData> data = [&]() -> Result<CookedMeshData> {
        if (const std::vector<uint8_t>* bytes = source.bytes()) {
            return context(read_cooked_mesh(*bytes), "Failed to read mesh " + zunt::quoted(name));
        }
        // Taken when the loader holds no bytes; the path is relative to resources_dir.
        const std::filesystem::path full = resources_dir / *source.path();
        std::filesystem::path cooked = full;
        // A sibling with the cooked_mesh extension is used first: "models/box.obj" reads
        // "models/box.cooked_mesh" if that exists. The error_code form does not throw, and an
        // error counts as the file not existing.
        cooked.replace_extension("cooked_mesh");
        std::error_code ignored;
        if (std::filesystem::exists(cooked, ignored)) {
            return read_cooked_file(cooked);
        }
        // Otherwise the given path must itself be a cooked_mesh file; a failed check gets a hint
        // about the missing file.
        if (Status valid = utils::validate_asset_path(full, {"cooked_mesh"}); !valid) {
            return std::unexpected(
                with_not_found_hint(std::move(valid.error()), resources_dir, *source.path()));
        }
        return read_cooked_file(full);
    }();
    if (!data) {
        return std::unexpected(std::move(data.error()));
    }
    return Mesh::from_data(std::move(name), std::move(data->vertices), std::move(data->indices));
}

Status Mesh::initialize(Engine& engine) {
    // Only meshes made with from_cooked have a source; meshes made from data go straight to the
    // check. Both kinds are checked the same way.
    if (source) {
        Result<Mesh> read = read_mesh_source(name, *source, engine.project_root());
        if (!read) {
            return std::unexpected(std::move(read.error()));
        }
        vertices = std::move(read->vertices);
        indices = std::move(read->indices);
    }
    if (Status valid = check_mesh_vertices(vertices, indices); !valid) {
        return std::unexpected(initializing_resource_failed(
            "Mesh", with_context(std::move(valid.error()), make_text_error("Mesh " + zunt::quoted(name)))));
    }
    const ZuntRenderer& renderer = engine.renderer();
    Result<RendererMesh> gpu_mesh =
        RendererMesh::create(renderer.get_device(), renderer.get_queue(), name, vertices, indices);
    if (!gpu_mesh) {
        return std::unexpected(initializing_resource_failed("Mesh", std::move(gpu_mesh.error())));
    }
    // The GPU mesh is stored only after the check and its creation succeed.
    auto added = engine.resource_manager().add_resource(std::move(*gpu_mesh));
    if (!added) {
        return std::unexpected(std::move(added.error()));
    }
    return {};
}

Result<MeshHandle> add_mesh(Engine& engine, std::string name, std::vector<MeshVertex> vertices,
                            std::vector<uint32_t> indices) {
    return engine.add_resource_internal(
        Mesh::from_data(std::move(name), std::move(vertices), std::move(indices)));
}

// Reading waits until the mesh is initialised; the path is taken relative to the engine's project
// root.
Result<MeshHandle> load_mesh(Engine& engine, std::string name,
                             std::filesystem::path relative_path) {
    return engine.add_resource_internal(
        Mesh::from_cooked(std::move(name), ResourceLoader::from_path(std::move(relative_path))));
}

}  // namespace zunt
