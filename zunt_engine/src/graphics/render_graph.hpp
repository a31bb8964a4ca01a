// The render graph: the seventeen named render targets that
// `rendering_system` creates on its first run, and the pass chain that
// draws through them, in the fixed drawing order (the GUI pass, which needs
// the GuiComponent, is appended by `rendering_system`).
//
// Every target that the scene passes attach ("hdr_target", "scene_depth",
// "velocity", "ambient") follows the render size, so the attachments of one
// render pass always have one size; the post-processing targets follow the
// surface and sample those.
#pragma once

#include <memory>
#include <vector>

#include "error.hpp"
#include "graphics/pass.hpp"
#include "handles.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

class ZuntRenderer;

// In creation order.
struct RenderGraphTargets {
    RendererTextureHandle hdr_target;          // Rgba16Float, render size
    RendererTextureHandle scene_depth;         // Depth32Float, render size
    RendererTextureHandle linear_depth;        // R16Float, surface
    RendererTextureHandle ambient;             // Rgba16Float, render size
    RendererTextureHandle ssao_raw;            // Rg32Float, surface / 2
    RendererTextureHandle ssao_blur_h;         // Rg32Float, surface / 2
    RendererTextureHandle ssao_blur;           // Rg32Float, surface / 2
    RendererTextureHandle ssao_output;         // Rgba16Float, surface
    RendererTextureHandle hdr_quarter;         // Rgba16Float, surface / 4
    RendererTextureHandle dof_output;          // Rgba16Float, surface / 4
    RendererTextureHandle dof_near_prefilter;  // Rgba16Float, surface / 8
    RendererTextureHandle dof_near_blur_h;     // Rgba16Float, surface / 8
    RendererTextureHandle dof_composite;       // Rgba16Float, surface / 4
    RendererTextureHandle velocity;            // Rg16Float, render size
    RendererTextureHandle mb_output;           // Rgba16Float, surface
    RendererTextureHandle bloom_output;        // Rgba16Float, surface
    RendererTextureHandle ldr_output;          // Rgba16Float, surface
};

// Creates the seventeen targets in the order above; the first failure is
// returned (targets made before it stay in the renderer).
Result<RenderGraphTargets> create_render_graph_targets(ZuntRenderer& renderer);

// The passes 1 to 17 of the chain, built but not initialised.
std::vector<std::unique_ptr<Pass>> build_render_graph_passes(const RenderGraphTargets& targets,
                                                             WGPUTextureFormat surface_format);

}  // namespace zunt
