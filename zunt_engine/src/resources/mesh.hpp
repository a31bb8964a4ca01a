// A CPU-side mesh: triangle-list vertices and 32-bit indices, given by the
// game or read from a cooked mesh file. Initialisation reads the file (when
// there is one), checks the indices and adds the GPU twin, a RendererMesh of
// the same name, which the PBR passes draw.
//
//   Result<MeshHandle> cube = load_mesh(engine, "cube", "models/cube.obj");
//   Result<MeshHandle> quad = add_mesh(engine, "quad", vertices, {0, 1, 2, 0, 2, 3});
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "handles.hpp"
#include "resources/mesh_vertex.hpp"
#include "resources/resource_loader.hpp"

namespace zunt {

class Engine;

struct Mesh {
    using Handle = MeshHandle;

    std::string name;
    // A cooked mesh to read at initialisation: a path relative to the
    // engine's resources directory or the file's bytes. None when the
    // vertices and indices are given.
    std::optional<ResourceLoader> source;
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;

    static Mesh from_data(std::string name, std::vector<MeshVertex> vertices,
                          std::vector<uint32_t> indices);
    static Mesh from_cooked(std::string name, ResourceLoader source);

    // Reads the source into the vertex and index lists, then uploads them
    // and adds the RendererMesh. A path is read like a texture's: the same
    // path with the extension "cooked_mesh" when that file exists (what the
    // asset cooker writes beside an OBJ or GLB source), otherwise the path
    // itself, which must then name a "cooked_mesh" file.
    Status initialize(Engine& engine);
};

// The cooked mesh of a source: bytes are read as they are; a path as
// described at Mesh::initialize. Errors name the file.
Result<Mesh> read_mesh_source(std::string name, const ResourceLoader& source,
                              const std::filesystem::path& resources_dir);

// Game-facing: adds a mesh with its GPU twin and gives its handle. A failed
// initialisation reads "Adding Resource Mesh failed: ..." and adds nothing.
Result<MeshHandle> add_mesh(Engine& engine, std::string name, std::vector<MeshVertex> vertices,
                            std::vector<uint32_t> indices);
// The same for a cooked mesh file, the path relative to the resources
// directory.
Result<MeshHandle> load_mesh(Engine& engine, std::string name, std::filesystem::path relative_path);

}  // namespace zunt
