// Every handle type of the engine. All are slot-map keys of 8 bytes: a 32-bit
// version (0 means "no handle"; live handles have odd versions) followed by a
// 32-bit index.
#pragma once

#include <cstdint>

#include "zunt_slotmap.hpp"

namespace zunt {

using SceneHandle = Key<struct SceneHandleTag>;
using EntityHandle = Key<struct EntityHandleTag>;

// CPU-side resources.
using TextureHandle = Key<struct TextureHandleTag>;
using ShaderHandle = Key<struct ShaderHandleTag>;
using MaterialHandle = Key<struct MaterialHandleTag>;
using PBRMaterialHandle = Key<struct PBRMaterialHandleTag>;
using MeshHandle = Key<struct MeshHandleTag>;
using SoundHandle = Key<struct SoundHandleTag>;

// GPU-side resources.
using RendererTextureHandle = Key<struct RendererTextureHandleTag>;
using RendererShaderHandle = Key<struct RendererShaderHandleTag>;
using RendererMaterialHandle = Key<struct RendererMaterialHandleTag>;
using RendererMeshHandle = Key<struct RendererMeshHandleTag>;
using RendererCameraHandle = Key<struct RendererCameraHandleTag>;

// The "no texture" value of render settings: version 1, index 4294967295,
// which no texture map ever hands out.
inline constexpr RendererTextureHandle kNullRendererTexture{1u, 4294967295u};

static_assert(sizeof(EntityHandle) == 8 && alignof(EntityHandle) == 4);

}  // namespace zunt
