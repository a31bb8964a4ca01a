/*
 * Adds a glow to an HDR render target using a chain of reduced-size render targets. `init` creates
 * the chain (each target half the size of the one before), three fullscreen pipelines that all
 * declare the same `BloomParams` block, a per-frame params buffer and two fixed blocks that switch
 * the Karis weighting on or off. `draw` needs `init` first. It writes this frame's radius and
 * strength, then downsamples the input into mip 0 and each mip into the next. It then upsamples
 * from the smallest mip back, adding into each larger one, and finally writes the input plus mip 0
 * times strength into the output.
 */
#include "graphics/pass_bloom.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "graphics/pass_helpers.hpp"
#include "graphics/zunt_renderer.hpp"
#include "renderer/pass_texture_desc.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {

namespace {

// Prepended to each shader. The field order of use_karis, filter_radius, strength and padding
// matches the four-value `BloomParams` initializers in `init`.
constexpr std::string_view kParamsWgsl = R"(
struct BloomParams {
    use_karis: u32,
    filter_radius: f32,
    strength: f32,
    _pad: f32,
};
)";

// 13 taps around uv, each clamped to a largest component of 100 so that a
// single very bright texel cannot flood the chain. The first step (use_karis)
// averages five groups with weights 1 / (1 + luma / 4).
constexpr std::string_view kDownWgsl = R"(
@group(0) @binding(0) var t_src: texture_2d<f32>;
@group(0) @binding(1) var s_linear: sampler;
@group(0) @binding(2) var<uniform> params: BloomParams;

fn tap(uv: vec2<f32>, offset: vec2<f32>) -> vec3<f32> {
    let s = textureSampleLevel(t_src, s_linear, uv + offset, 0.0).rgb;
    let largest = max(s.r, max(s.g, s.b));
    if (largest > 100.0) {
        return s * (100.0 / largest);
    }
    return s;
}

fn karis_weight(c: vec3<f32>) -> f32 {
    return 1.0 / (1.0 + 0.25 * dot(c, vec3<f32>(0.2126, 0.7152, 0.0722)));
}

fn group_average(p: vec3<f32>, q: vec3<f32>, r: vec3<f32>, s: vec3<f32>) -> vec3<f32> {
    let wp = karis_weight(p);
    let wq = karis_weight(q);
    let wr = karis_weight(r);
    let ws = karis_weight(s);
    return (p * wp + q * wq + r * wr + s * ws) / max(wp + wq + wr + ws, 1e-6);
}

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let px = 1.0 / vec2<f32>(textureDimensions(t_src));
    let x = px.x;
    let y = px.y;
    let a = tap(uv, vec2<f32>(-2.0 * x, 2.0 * y));
    let b = tap(uv, vec2<f32>(0.0, 2.0 * y));
    let c = tap(uv, vec2<f32>(2.0 * x, 2.0 * y));
    let d = tap(uv, vec2<f32>(-2.0 * x, 0.0));
    let e = tap(uv, vec2<f32>(0.0, 0.0));
    let f = tap(uv, vec2<f32>(2.0 * x, 0.0));
    let g = tap(uv, vec2<f32>(-2.0 * x, -2.0 * y));
    let h = tap(uv, vec2<f32>(0.0, -2.0 * y));
    let i = tap(uv, vec2<f32>(2.0 * x, -2.0 * y));
    let j = tap(uv, vec2<f32>(-x, y));
    let k = tap(uv, vec2<f32>(x, y));
    let l = tap(uv, vec2<f32>(-x, -y));
    let m = tap(uv, vec2<f32>(x, -y));

    var result: vec3<f32>;
    if (params.use_karis != 0u) {
        let g0 = group_average(a, b, d, e);
        let g1 = group_average(b, c, e, f);
        let g2 = group_average(d, e, g, h);
        let g3 = group_average(e, f, h, i);
        let g4 = group_average(j, k, l, m);
        result = 0.125 * (g0 + g1 + g2 + g3) + 0.5 * g4;
    } else {
        result = 0.125 * e + 0.03125 * (a + c + g + i) + 0.0625 * (b + d + f + h)
            + 0.125 * (j + k + l + m);
    }
    return vec4<f32>(max(result, vec3<f32>(0.0001)), 1.0);
}
)";

// 3 x 3 tent at a fixed texture-coordinate radius; the pipeline adds the
// result onto the next larger mip.
constexpr std::string_view kUpWgsl = R"(
@group(0) @binding(0) var t_src: texture_2d<f32>;
@group(0) @binding(1) var s_linear: sampler;
@group(0) @binding(2) var<uniform> params: BloomParams;

fn tap(uv: vec2<f32>, dx: f32, dy: f32) -> vec3<f32> {
    let r = params.filter_radius;
    return textureSampleLevel(t_src, s_linear, uv + vec2<f32>(dx * r, dy * r), 0.0).rgb;
}

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let centre = tap(uv, 0.0, 0.0);
    let edges = tap(uv, -1.0, 0.0) + tap(uv, 1.0, 0.0) + tap(uv, 0.0, -1.0) + tap(uv, 0.0, 1.0);
    let corners = tap(uv, -1.0, -1.0) + tap(uv, 1.0, -1.0) + tap(uv, -1.0, 1.0)
        + tap(uv, 1.0, 1.0);
    return vec4<f32>((4.0 * centre + 2.0 * edges + corners) / 16.0, 1.0);
}
)";

// The image plus the glow of mip 0 (half size, enlarged bilinearly).
constexpr std::string_view kCompositeWgsl = R"(
@group(0) @binding(0) var t_hdr: texture_2d<f32>;
@group(0) @binding(1) var t_bloom: texture_2d<f32>;
@group(0) @binding(2) var s_linear: sampler;
@group(0) @binding(3) var<uniform> params: BloomParams;

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let hdr = textureSampleLevel(t_hdr, s_linear, uv, 0.0).rgb;
    let bloom = textureSampleLevel(t_bloom, s_linear, uv, 0.0).rgb;
    return vec4<f32>(hdr + bloom * params.strength, 1.0);
}
)";

// Colour: one plus one; alpha: one plus one minus source alpha (stays 1).
constexpr WGPUBlendState kAdditiveBlend{
    .color = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_One,
              .dstFactor = WGPUBlendFactor_One},
    .alpha = {.operation = WGPUBlendOperation_Add,
              .srcFactor = WGPUBlendFactor_One,
              .dstFactor = WGPUBlendFactor_OneMinusSrcAlpha},
};

// 2^(i + 1), held at 2^31 for absurd mip counts.
uint32_t mip_divisor(uint32_t index) {
    // Index 0 gives 2 (half size) and index 3 gives 16. From index 31 on, the divisor stays at
    // 2^31 so the shift never reaches 32 bits.
    return index < 31 ? 1u << (index + 1) : 1u << 31;
}

}  // namespace

// Only stores the settings; the mip targets and pipelines are made in `init`.
PassBloom::PassBloom(std::string label, RendererTextureHandle input, RendererTextureHandle output,
                     WGPUTextureFormat format)
    : input(input), output(output), format(format), label_(std::move(label)) {}

// A scene render-state component, when present, overrides the pass's own radius and strength;
// use_karis keeps the block's default.
BloomParams PassBloom::params_block(const RenderStateComponent* render_state) const {
    BloomParams block;
    block.filter_radius =
        render_state != nullptr ? render_state->bloom_filter_radius : filter_radius;
    block.strength = render_state != nullptr ? render_state->bloom_strength : strength;
    return block;
}

// Clearing first keeps a repeated `init` from appending a second chain of mips.
Status PassBloom::init(ZuntRenderer& renderer) {
    mips.clear();
    for (uint32_t i = 0; i < mip_count; ++i) {
        PassTextureDesc desc;
        desc.name = fmt::format("bloom_mip_{}", i);
        // The size is the render size divided by `mip_divisor(i)`, so mip 0 is half size and each
        // later mip halves again.
        desc.size = {PassTextureSizeKind::RenderDiv, mip_divisor(i), 0};
        desc.format = format;
        Result<RendererTextureHandle> mip = renderer.create_render_target(desc);
        if (!mip) {
            return std::unexpected(std::move(mip.error()));
        }
        mips.push_back(*mip);
    }

    const gpu::Device& device = renderer.get_device();
    // Texture, sampler and uniform at bindings 0 to 2, shared by the down and up shaders.
    const std::array<WGPUBindGroupLayoutEntry, 3> chain_entries{
        fullscreen::texture_entry(0, true),
        fullscreen::filtering_sampler_entry(1),
        fullscreen::uniform_entry(2),
    };
    // The composite reads two textures, the HDR input and mip 0, then the sampler and the params.
    const std::array<WGPUBindGroupLayoutEntry, 4> composite_entries{
        fullscreen::texture_entry(0, true),
        fullscreen::texture_entry(1, true),
        fullscreen::filtering_sampler_entry(2),
        fullscreen::uniform_entry(3),
    };
    // Each shader module gets the struct declaration in front of its own code.
    const std::string down_wgsl = std::string(kParamsWgsl) + std::string(kDownWgsl);
    const std::string up_wgsl = std::string(kParamsWgsl) + std::string(kUpWgsl);
    const std::string composite_wgsl = std::string(kParamsWgsl) + std::string(kCompositeWgsl);
    // Downsampling replaces the target's contents.
    Result<fullscreen::NamedPipeline> down = fullscreen::create_named_pipeline(
        device, {"bloom_bgl_down", "bloom_pl_down", "bloom_vs", "bloom_fs_down", "bloom_down"},
        down_wgsl, format, &fullscreen::kReplaceBlend, chain_entries);
    if (!down) {
        return std::unexpected(std::move(down.error()));
    }
    // Additive blending makes the upsample add its tent-filtered result onto the larger mip's
    // downsampled contents.
    Result<fullscreen::NamedPipeline> up = fullscreen::create_named_pipeline(
        device, {"bloom_bgl_up", "bloom_pl_up", "bloom_vs", "bloom_fs_up", "bloom_up"}, up_wgsl,
        format, &kAdditiveBlend, chain_entries);
    if (!up) {
        return std::unexpected(std::move(up.error()));
    }
    Result<fullscreen::NamedPipeline> composite = fullscreen::create_named_pipeline(
        device, {"bloom_bgl_comp", "bloom_pl_comp", "bloom_vs", "bloom_fs_comp", "bloom_comp"},
        composite_wgsl, format, &fullscreen::kReplaceBlend, composite_entries);
    if (!composite) {
        return std::unexpected(std::move(composite.error()));
    }
    // Starts from the pass's own defaults; `draw` rewrites it every frame.
    Result<gpu::Buffer> params =
        fullscreen::create_uniform_buffer(device, "bloom_params", params_block(nullptr));
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    // The two Karis blocks are never rewritten: uniform usage only.
    Result<gpu::Buffer> karis_on = fullscreen::create_uniform_buffer(
        device, "bloom_karis_on", BloomParams{1, 0.0f, 0.0f, 0.0f}, fullscreen::kFixedUniform);
    // Each step returns on the first failure, before `state_` is set.
    if (!karis_on) {
        return std::unexpected(std::move(karis_on.error()));
    }
    Result<gpu::Buffer> karis_off = fullscreen::create_uniform_buffer(
        device, "bloom_karis_off", BloomParams{}, fullscreen::kFixedUniform);
    if (!karis_off) {
        return std::unexpected(std::move(karis_off.error()));
    }
    // `state_` is assigned only once every object exists, which is what `draw` checks.
    state_ = State{
        std::move(*down),
        std::move(*up),
        std::move(*composite),
        std::move(*karis_on),
        std::move(*karis_off),
        std::move(*params),
        fullscreen::create_linear_clamp_sampler(device, ""),
    };
    return {};
}

Status PassBloom::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                       const gpu::Texture&, const gpu::TextureView&, const PassFrame& frame) {
    // Drawing before a successful `init` stops the program.
    if (!state_) {
        fatal_stop("PassBloom: not initialized");
    }
    // With a mip count of 0 nothing is recorded and the output is left untouched.
    if (mips.empty()) {
        return {};
    }
    // The queue write takes effect before this encoder's commands run once they are submitted.
    pass_helpers::write_buffer(renderer.get_queue(), state_->params,
                               params_block(fullscreen::frame_render_state(frame)));

    const gpu::TextureView* source = renderer.get_render_target_view(input);
    if (source == nullptr) {
        fatal_stop("PassBloom: input missing");
    }
    // At most one view per mip; looked up once per draw.
    std::array<const gpu::TextureView*, 32> mip_views{};
    const size_t count = std::min(mips.size(), mip_views.size());
    for (size_t i = 0; i < count; ++i) {
        mip_views[i] = renderer.get_render_target_view(mips[i]);
        if (mip_views[i] == nullptr) {
            fatal_stop("PassBloom: mip missing");
        }
    }

    const gpu::Device& device = renderer.get_device();
    // Step 0 reads the input with the Karis weighting and later steps read the previous mip
    // without it. Without Karis the 13 weights sum to 1 (0.125 + 4 x 0.03125 + 4 x 0.0625 + 4 x
    // 0.125).
    for (size_t k = 0; k < count; ++k) {
        const gpu::TextureView& from = k == 0 ? *source : *mip_views[k - 1];
        const std::array<WGPUBindGroupEntry, 3> entries{
            pass_helpers::texture_entry(0, from),
            pass_helpers::sampler_entry(1, state_->sampler),
            pass_helpers::buffer_entry(2, k == 0 ? state_->karis_on : state_->karis_off),
        };
        const gpu::BindGroup group = pass_helpers::make_bind_group(
            device, state_->down.bind_group_layout, entries, "bloom_bg_down");
        fullscreen::draw_triangle(encoder, "bloom_down", *mip_views[k],
                                  WGPUColor{0.0, 0.0, 0.0, 1.0}, state_->down.pipeline, group);
    }
    // Walks from the smallest mip up: with 5 mips that is 4 into 3, 3 into 2, 2 into 1 and 1 into
    // 0. With 1 mip it does not run. The tent weights 4, 2 x 4 and 4 x 1 sum to 16, so the divide
    // keeps brightness.
    for (size_t k = count - 1; k >= 1; --k) {
        const std::array<WGPUBindGroupEntry, 3> entries{
            pass_helpers::texture_entry(0, *mip_views[k]),
            pass_helpers::sampler_entry(1, state_->sampler),
            pass_helpers::buffer_entry(2, state_->params),
        };
        const gpu::BindGroup group = pass_helpers::make_bind_group(
            device, state_->up.bind_group_layout, entries, "bloom_bg_up");
        // Draws without clearing, so the additive blend adds onto what the downsample left in the
        // larger mip.
        fullscreen::draw_triangle_over(encoder, "bloom_up", *mip_views[k - 1], state_->up.pipeline,
                                       group);
    }

    // The output is looked up only after the chain is recorded; a missing one stops the program.
    const gpu::TextureView* target = renderer.get_render_target_view(output);
    if (target == nullptr) {
        fatal_stop("PassBloom: output missing");
    }
    // Mip 0 is half size and is enlarged by the linear sampler when the composite samples it at
    // the output's UVs.
    const std::array<WGPUBindGroupEntry, 4> entries{
        pass_helpers::texture_entry(0, *source),
        pass_helpers::texture_entry(1, *mip_views[0]),
        pass_helpers::sampler_entry(2, state_->sampler),
        pass_helpers::buffer_entry(3, state_->params),
    };
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        device, state_->composite.bind_group_layout, entries, "bloom_bg_comp");
    // Writes input plus mip 0 times strength, with alpha 1.
    fullscreen::draw_triangle(encoder, "bloom_comp", *target, WGPUColor{0.0, 0.0, 0.0, 1.0},
                              state_->composite.pipeline, group);
    return {};
}

}  // namespace zunt
