#include "graphics/render_graph.hpp"

#include <string_view>

#include "graphics/pass_hdr_to_surface.hpp"
#include "graphics/pass_pbr_opaque.hpp"
#include "graphics/pass_pbr_translucent.hpp"
#include "graphics/pass_skybox.hpp"
#include "graphics/zunt_renderer.hpp"
#include "renderer/pass_texture_desc.hpp"

namespace zunt {
namespace {

constexpr WGPUTextureFormat kHdr = WGPUTextureFormat_RGBA16Float;

PassTextureSize render_sized() {
    return {PassTextureSizeKind::Render, 0, 0};
}
PassTextureSize surface_sized() {
    return {PassTextureSizeKind::Surface, 0, 0};
}
PassTextureSize surface_div(uint32_t divisor) {
    return {PassTextureSizeKind::SurfaceDiv, divisor, 0};
}

}  // namespace

Result<RenderGraphTargets> create_render_graph_targets(ZuntRenderer& renderer) {
    RenderGraphTargets t;
    struct Entry {
        RendererTextureHandle* handle;
        std::string_view name;
        PassTextureSize size;
        WGPUTextureFormat format;
    };
    // "scene_depth" (second) is the renderer's depth texture; the rest are
    // colour targets.
    const Entry entries[] = {
        {&t.hdr_target, "hdr_target", render_sized(), kHdr},
        {&t.scene_depth, "scene_depth", render_sized(), WGPUTextureFormat_Depth32Float},
        {&t.linear_depth, "linear_depth", surface_sized(), WGPUTextureFormat_R16Float},
        {&t.ambient, "ambient", render_sized(), kHdr},
        {&t.ssao_raw, "ssao_raw", surface_div(2), WGPUTextureFormat_RG32Float},
        {&t.ssao_blur_h, "ssao_blur_h", surface_div(2), WGPUTextureFormat_RG32Float},
        {&t.ssao_blur, "ssao_blur", surface_div(2), WGPUTextureFormat_RG32Float},
        {&t.ssao_output, "ssao_output", surface_sized(), kHdr},
        {&t.hdr_quarter, "hdr_quarter", surface_div(4), kHdr},
        {&t.dof_output, "dof_output", surface_div(4), kHdr},
        {&t.dof_near_prefilter, "dof_near_prefilter", surface_div(8), kHdr},
        {&t.dof_near_blur_h, "dof_near_blur_h", surface_div(8), kHdr},
        {&t.dof_composite, "dof_composite", surface_div(4), kHdr},
        {&t.velocity, "velocity", render_sized(), WGPUTextureFormat_RG16Float},
        {&t.mb_output, "mb_output", surface_sized(), kHdr},
        {&t.bloom_output, "bloom_output", surface_sized(), kHdr},
        {&t.ldr_output, "ldr_output", surface_sized(), kHdr},
    };
    for (const Entry& entry : entries) {
        Result<RendererTextureHandle> made =
            entry.format == WGPUTextureFormat_Depth32Float
                ? renderer.create_depth_texture(entry.name)
                : renderer.create_render_target(
                      PassTextureDesc{std::string(entry.name), entry.size, entry.format});
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        *entry.handle = *made;
    }
    return t;
}

std::vector<std::unique_ptr<Pass>> build_render_graph_passes(const RenderGraphTargets& t,
                                                             WGPUTextureFormat surface_format) {
    std::vector<std::unique_ptr<Pass>> passes;
    passes.reserve(18);

    // ===== The chain, in drawing order. Each pass takes its numbered place;
    // ===== 18, the GUI pass, is appended by rendering_system.

    // 1. The sky gradient into hdr_target.
    passes.push_back(std::make_unique<PassSkybox>("skybox", t.hdr_target, kHdr));

    // 2. Opaque geometry over what the sky left (load, not clear), then the
    //    environment behind it.
    auto opaque = std::make_unique<PassPBROpaque>(t.hdr_target, t.scene_depth, t.velocity);
    opaque->set_ambient(t.ambient);
    opaque->set_hdr_load_op(WGPULoadOp_Load);
    passes.push_back(std::move(opaque));

    // 3. Translucent geometry, blended over it.
    auto translucent = std::make_unique<PassPBRTranslucent>(t.hdr_target, t.velocity);
    translucent->set_ambient(t.ambient);
    passes.push_back(std::move(translucent));

    // 4. PassLinearizeDepth: "linearize_depth", input scene_depth, output
    //    linear_depth, R16Float.
    // 5. PassSsao: "ssao", input scene_depth, output ssao_raw, Rg32Float.
    // 6. PassSsaoBlur: "ssao_blur_h", input ssao_raw, output ssao_blur_h,
    //    Rg32Float, direction (1, 0).
    // 7. PassSsaoBlur: "ssao_blur_v", input ssao_blur_h, output ssao_blur,
    //    Rg32Float, direction (0, 1).
    // 8. PassSsaoApply: "ssao_apply", inputs hdr_target, ambient, ssao_blur,
    //    scene_depth, output ssao_output, Rgba16Float.
    // 9. PassDofDownsample: "dof_downsample", input ssao_output, output
    //    hdr_quarter.
    // 10. PassDofBokeh: "dof_bokeh", input hdr_quarter, depth linear_depth,
    //     output dof_output.
    // 11. PassDofNearPrefilter: "dof_near_prefilter", input ssao_output,
    //     depth linear_depth, output dof_near_prefilter.
    // 12. PassDofNearBlurH: "dof_near_blur_h", input dof_near_prefilter,
    //     output dof_near_blur_h.
    // 13. PassDofNearComposite: "dof_near_composite", inputs dof_near_blur_h
    //     and dof_output, output dof_composite.
    // 14. PassMotionBlur: "motion_blur", colour dof_composite, beauty
    //     ssao_output, velocity velocity, depth linear_depth, output
    //     mb_output, Rgba16Float, velocity scale 1.0, minimum speed 0.001,
    //     depth softness 50.0, at most 16 samples, enabled.
    // 15. PassBloom: "bloom", input mb_output, output bloom_output.
    // 16. PassTonemap: "compose", input bloom_output; then output ldr_output.
    // 17. PassLens: "lens", input ldr_output, the surface format (draws to
    //     the surface).

    // TEMPORARY, until passes 4 to 17 exist: hdr_target straight to the
    // surface. It goes when PassLens takes place 17.
    passes.push_back(std::make_unique<PassHdrToSurface>("hdr_to_surface", t.hdr_target,
                                                        surface_format));
    return passes;
}

}  // namespace zunt
