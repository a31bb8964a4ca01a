// The render settings of the frame: a global component that the passes read
// every frame and the game may change at any time.
#pragma once

#include <array>
#include <cstdint>

#include <glm/vec3.hpp>

#include "handles.hpp"

namespace zunt {

struct DirectionalLight {
    glm::vec3 direction{0.0f, -1.0f, 0.0f};
    glm::vec3 color{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
};

struct RenderStateComponent {
    // The four image-based-lighting textures; null until the default
    // resources point them at their placeholders.
    RendererTextureHandle environment_texture = kNullRendererTexture;
    RendererTextureHandle irradiance_texture = kNullRendererTexture;
    RendererTextureHandle specular_texture = kNullRendererTexture;
    RendererTextureHandle brdf_lut_texture = kNullRendererTexture;
    glm::vec3 fog_color{1.0f, 1.0f, 1.0f};
    float ibl_intensity = 1.0f;
    float fog_density = 0.0f;
    std::array<DirectionalLight, 3> lights{{
        {{0.78f, -0.4f, 0.45f}, {1.0f, 0.97f, 0.92f}, 7.5f},
        {{-0.8f, -0.42f, 0.4f}, {0.45f, 0.55f, 0.8f}, 0.9f},
        {{0.0f, -0.55f, -0.83f}, {0.8f, 0.9f, 1.0f}, 3.0f},
    }};
    float dof_focus_scale = 3.0f;
    float dof_focus_point = 6.0f;
    float dof_near_blur_scale = 1.0f;
    float dof_near_cut = 0.9f;
    float bloom_strength = 0.035f;
    float bloom_filter_radius = 0.005f;
    float motion_blur_velocity_scale = 1.0f;
    float ssao_strength = 1.0f;
    float ssao_radius = 0.5f;
    float ssao_intensity = 1.0f;
    float ssao_power = 1.5f;
    uint32_t ssao_debug_mode = 0;
    float lens_ca_scale = 0.001f;
    glm::vec3 grade_gamma{1.0f, 1.0f, 0.8f};
    float grade_low = -0.05f;
    float grade_high = 0.9f;
    float grade_mix = 1.0f;
    // Set by `rendering_system` once it has built the render targets and passes.
    bool render_graph_built = false;
};

}  // namespace zunt
