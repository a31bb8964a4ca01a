/*
 * Creates the renderer's named targets and the fixed pass chain that draws through them.
 * create_render_graph_targets walks a table of entries, asks the renderer for a depth texture for
 * the one Depth32Float entry and for a render target for each other entry, writes each handle into
 * the struct, and stops at the first error. build_render_graph_passes then wires those handles
 * into seventeen passes, so the targets must exist first and the same RenderGraphTargets must be
 * passed in. Each pass reads targets that earlier passes wrote, so the vector's order is the
 * drawing order.
 */
#include "graphics/render_graph.hpp"

#include <string_view>

#include "graphics/pass_bloom.hpp"
#include "graphics/pass_dof_bokeh.hpp"
#include "graphics/pass_dof_downsample.hpp"
#include "graphics/pass_dof_near_blur_h.hpp"
#include "graphics/pass_dof_near_composite.hpp"
#include "graphics/pass_dof_near_prefilter.hpp"
#include "graphics/pass_lens.hpp"
#include "graphics/pass_linearize_depth.hpp"
#include "graphics/pass_motion_blur.hpp"
#include "graphics/pass_pbr_opaque.hpp"
#include "graphics/pass_pbr_translucent.hpp"
#include "graphics/pass_skybox.hpp"
#include "graphics/pass_ssao.hpp"
#include "graphics/pass_ssao_apply.hpp"
#include "graphics/pass_ssao_blur.hpp"
#include "graphics/pass_tonemap.hpp"
#include "graphics/zunt_renderer.hpp"
#include "renderer/pass_texture_desc.hpp"

namespace zunt {
namespace {

// The HDR format is shared by the colour targets and by the formats the HDR passes are told to
// write, so both follow one change here.
constexpr WGPUTextureFormat kHdr = WGPUTextureFormat_RGBA16Float;

// Only the kind varies between these helpers; SurfaceDiv carries its divisor in the second field
// and every other number stays 0.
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
    // Each entry pairs the handle it fills with the name, size and format it is created with, so
    // one loop makes all seventeen targets.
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
    // The choice is made by format alone: the Depth32Float entry goes to create_depth_texture,
    // which takes only the name, so that entry's size is never passed on; every other entry
    // becomes a PassTextureDesc.
    for (const Entry& entry : entries) {
        Result<RendererTextureHandle> made =
            entry.format == WGPUTextureFormat_Depth32Float
                ? renderer.create_depth_texture(entry.name)
                : renderer.create_render_target(
                      PassTextureDesc{std::string(entry.name), entry.size, entry.format});
        // Returns at once: the handles already written are dropped with the local t, while the
        // renderer keeps the textures already made.
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        *entry.handle = *made;
    }
    return t;
}

// Builds the passes only, handing each one the target handles it reads and writes and the format
// it writes.
std::vector<std::unique_ptr<Pass>> build_render_graph_passes(const RenderGraphTargets& t,
                                                             WGPUTextureFormat surface_format) {
    std::vector<std::unique_ptr<Pass>> passes;
    // Eighteen places: the seventeen passes built here plus the GUI pass appended later, so that
    // append does not reallocate.
    passes.reserve(18);

    // ===== The chain, in drawing order. Each pass takes its numbered place;
    // ===== 18, the GUI pass, is appended by rendering_system.

    // 1. The sky gradient into hdr_target.
    passes.push_back(std::make_unique<PassSkybox>("skybox", t.hdr_target, kHdr));

    // 2. Opaque geometry over what the sky left (load, not clear), then the
    //    environment behind it.
    auto opaque = std::make_unique<PassPBROpaque>(t.hdr_target, t.scene_depth, t.velocity);
    // The opaque pass also writes ambient light into its own target, which ssao_apply later reads
    // in order to darken it.
    opaque->set_ambient(t.ambient);
    // Load keeps the sky that the skybox pass drew; a clear would erase it before the geometry is
    // drawn.
    opaque->set_hdr_load_op(WGPULoadOp_Load);
    passes.push_back(std::move(opaque));

    // 3. Translucent geometry, blended over it.
    auto translucent = std::make_unique<PassPBRTranslucent>(t.hdr_target, t.velocity);
    // Translucent surfaces add to the same ambient target, so the occlusion pass sees their
    // ambient light too.
    translucent->set_ambient(t.ambient);
    passes.push_back(std::move(translucent));

    // 4. Linear depth for depth of field and motion blur.
    passes.push_back(std::make_unique<PassLinearizeDepth>("linearize_depth", t.scene_depth,
                                                          t.linear_depth,
                                                          WGPUTextureFormat_R16Float));
    // 5 to 8. Ambient occlusion at half size, blurred both ways, taken out
    //    of the ambient light into ssao_output.
    passes.push_back(
        std::make_unique<PassSsao>("ssao", t.scene_depth, t.ssao_raw, WGPUTextureFormat_RG32Float));
    // The blur direction is (1, 0) here and (0, 1) in the next pass, so ssao_raw is blurred into
    // ssao_blur_h and then into ssao_blur.
    passes.push_back(std::make_unique<PassSsaoBlur>("ssao_blur_h", t.ssao_raw, t.ssao_blur_h,
                                                    WGPUTextureFormat_RG32Float, 1.0f, 0.0f));
    passes.push_back(std::make_unique<PassSsaoBlur>("ssao_blur_v", t.ssao_blur_h, t.ssao_blur,
                                                    WGPUTextureFormat_RG32Float, 0.0f, 1.0f));
    // Configured through its fields: it reads the lit image, the ambient light, the blurred
    // occlusion and the depth, and writes ssao_output, the image that depth of field and motion
    // blur start from.
    auto ssao_apply = std::make_unique<PassSsaoApply>();
    ssao_apply->label = "ssao_apply";
    ssao_apply->input_color = t.hdr_target;
    ssao_apply->input_ambient = t.ambient;
    ssao_apply->input_ssao = t.ssao_blur;
    ssao_apply->input_depth = t.scene_depth;
    ssao_apply->output = t.ssao_output;
    ssao_apply->format = kHdr;
    passes.push_back(std::move(ssao_apply));

    // 9 to 13. Depth of field: the far field at quarter size, the foreground
    //     at an eighth, laid over each other into dof_composite.
    passes.push_back(
        std::make_unique<PassDofDownsample>("dof_downsample", t.ssao_output, t.hdr_quarter, kHdr));
    // The far field is blurred at quarter size, driven by the linear depth from pass 4.
    passes.push_back(std::make_unique<PassDofBokeh>("dof_bokeh", t.hdr_quarter, t.linear_depth,
                                                    t.dof_output, kHdr));
    // The foreground prefilter reads the full-size ssao_output, not hdr_quarter, and writes at an
    // eighth of the surface size.
    passes.push_back(std::make_unique<PassDofNearPrefilter>(
        "dof_near_prefilter", t.ssao_output, t.linear_depth, t.dof_near_prefilter, kHdr));
    passes.push_back(std::make_unique<PassDofNearBlurH>("dof_near_blur_h", t.dof_near_prefilter,
                                                        t.dof_near_blur_h, kHdr));
    // Lays the blurred foreground over the far-field result into the quarter-size dof_composite.
    passes.push_back(std::make_unique<PassDofNearComposite>(
        "dof_near_composite", t.dof_near_blur_h, t.dof_output, t.dof_composite, kHdr));

    // 14. The depth-of-field composite laid over the ambient-occlusion-lit
    //     image and smeared along the screen velocity.
    auto motion_blur = std::make_unique<PassMotionBlur>();
    // input_color is the quarter-size composite and input_beauty is the full-size ssao_output;
    // both are combined before the blur along the screen velocity.
    motion_blur->label = "motion_blur";
    motion_blur->input_color = t.dof_composite;
    motion_blur->input_beauty = t.ssao_output;
    motion_blur->input_velocity = t.velocity;
    motion_blur->input_depth = t.linear_depth;
    motion_blur->output = t.mb_output;
    motion_blur->format = kHdr;
    motion_blur->velocity_scale = 1.0f;
    motion_blur->min_speed = 0.001f;
    motion_blur->depth_softness = 50.0f;
    motion_blur->max_samples = 16;
    motion_blur->enabled = true;
    passes.push_back(std::move(motion_blur));

    // 15 to 17. Glow, the tone curve into ldr_output, then the lens into the
    //     surface.
    passes.push_back(std::make_unique<PassBloom>("bloom", t.mb_output, t.bloom_output, kHdr));
    // The tone-mapping pass is labelled "compose" and gets its output through a field; ldr_output
    // is still Rgba16Float.
    auto tonemap = std::make_unique<PassTonemap>("compose", t.bloom_output, kHdr);
    tonemap->output = t.ldr_output;
    passes.push_back(std::move(tonemap));
    // Only the lens pass writes in the surface format, and it is given no output target handle,
    // unlike every pass before it.
    passes.push_back(std::make_unique<PassLens>("lens", t.ldr_output, surface_format));
    return passes;
}

}  // namespace zunt
