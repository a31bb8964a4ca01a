// LoadMesh: reads an OBJ or glTF (GLB or .gltf text) file into one geometry
// on its port "geo", every node transform applied. It never fails the cook:
// when it cannot read its file it prints
//   [LoadMesh] error loading "<path>": <message>
// on standard error and returns nothing. The message is the whole chain of
// the failure, from its context ("load obj ...", "read ...", "parse glTF
// ...") to the reader's reason.
#pragma once

#include <filesystem>
#include <string>

#include "dag/node.hpp"

namespace zunt::assets {

struct LoadMeshParams {
    std::filesystem::path path;
};

class LoadMesh final : public Node {
  public:
    explicit LoadMesh(LoadMeshParams params = {}) : params_(std::move(params)) {}

    std::span<const std::string_view> inputs() const override { return {}; }
    std::span<const std::string_view> outputs() const override { return kGeoPorts; }
    std::vector<PortValue> evaluate(std::span<const PortValue> inputs) const override;
    // "path" with a Text value, taken unchanged.
    void set_param(std::string_view name, const ParamValue& value) override;

    const LoadMeshParams& params() const { return params_; }

  private:
    LoadMeshParams params_;
};

// The mesh at `path`; the error is the one-line message LoadMesh prints.
Result<GeometryData> load_mesh_file(const std::filesystem::path& path);
// The glTF half: a GLB container or a glTF JSON text.
Result<GeometryData> load_glb(const std::filesystem::path& path);

}  // namespace zunt::assets
