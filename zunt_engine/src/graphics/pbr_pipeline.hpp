// What the two PBR passes share: the PBR shader, its bind-group layouts and
// vertex layout, the image-based-lighting samplers, the scene block, the
// globals bind group and the recording of the instanced draws.
//
// Bindings (all textures 2D filterable float, all samplers filtering):
//   group 0  0 Camera block (vertex, fragment)   1 irradiance    2 IBL sampler
//            3 prefiltered specular  4 prefilter sampler  5 BRDF table
//            6 BRDF sampler  7 scene block (fragment)
//   group 1  0/1 base colour, 2/3 normal, 4/5 metallic-roughness,
//            6/7 emissive (texture / its sampler): the GPU material's
//            texture bind group
//   group 2  0 MaterialParams (the GPU material's parameter bind group)
//   group 3  0 the PerDraw array, read-only storage (vertex)
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "ecs/components/render_state_component.hpp"
#include "graphics/pbr_draw_list.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

class ResourceManager;
struct RendererShader;

// The vertex and fragment stages of both PBR passes (entries "vs_main" and
// "fs_main"; fragment outputs 0 HDR colour, 1 velocity, 2 ambient).
extern const std::string_view kPbrShaderWgsl;

// The four groups' entries, in group order.
std::vector<std::vector<WGPUBindGroupLayoutEntry>> pbr_bind_group_layout_entries();

// One buffer of 56-byte vertices: location 0 position, 4 texture coordinate,
// 5 normal, 6 tangent, 7 bitangent. Points into storage that lives as long
// as the program.
WGPUVertexBufferLayout pbr_vertex_layout();

struct PbrSamplers {
    // Repeat in u (equirectangular maps wrap around), clamp in v and w;
    // linear, nearest between mip levels, level of detail 0 to 32.
    gpu::Sampler ibl;
    // As `ibl` but linear between mip levels, level of detail 0 to 16.
    gpu::Sampler prefilter;
    // Clamped in u, v and w (the table has no wrap-around); otherwise as
    // `ibl`.
    gpu::Sampler brdf;
};
PbrSamplers create_pbr_samplers(const gpu::Device& device);

// The scene block (128 bytes).
struct SceneUniform {
    glm::vec4 fog_color_density{0.0f};  // fog r, g, b; density
    glm::vec4 ibl_intensity_pad{0.0f};  // (IBL intensity, 0, 0, 0)
    struct Light {
        glm::vec4 direction{0.0f};  // where the light travels (x, y, z, 0)
        glm::vec4 color{0.0f};      // r, g, b; intensity
    };
    Light lights[3];
};
static_assert(sizeof(SceneUniform) == 128);

SceneUniform scene_uniform_from(const RenderStateComponent& state);

// Group 0 of a PBR pass, entries in binding order.
gpu::BindGroup build_pbr_globals_bind_group(
    const gpu::Device& device, const gpu::BindGroupLayout& layout, const gpu::Buffer& camera,
    const gpu::TextureView& irradiance, const gpu::TextureView& prefilter,
    const gpu::TextureView& brdf, const PbrSamplers& samplers, const gpu::Buffer& scene,
    std::string_view label);

// Whether a GPU material made for this shader has bind groups of the PBR
// layout: four Vec4 parameters and the texture slots at bindings (0, 1),
// (2, 3), (4, 5), (6, 7).
bool shader_fits_pbr_layout(const RendererShader& shader);

// Records the groups' instanced draws into an open render pass whose
// pipeline and groups 0 and 3 are set. Groups and batches without records
// are skipped without looking anything up. A material or mesh that the
// resource manager does not hold is skipped (gathering warned about its
// entities); so is a material without both bind groups, and, with one
// warning, a material whose bind groups do not fit the PBR layout.
void record_pbr_draws(WGPURenderPassEncoder pass, const ResourceManager& resources,
                      std::vector<GroupCmd>& groups, std::string_view pass_name);

}  // namespace zunt
