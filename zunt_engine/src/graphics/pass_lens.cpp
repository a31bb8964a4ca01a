/*
 * Gives the LDR image its lens look as it goes to the surface, or to the output target when one is
 * set. The look is made of distortion, a colour fringe, an optional per-channel gamma and
 * smoothstep grade, a vignette, and moving grain. init makes the pipeline for the format that
 * srgb_form gives, two samplers, the uniform block, and a tiling grain texture built on the CPU.
 * Each draw advances the grain clock and rewrites the uniform block from the pass's fields, or
 * from the frame's render state when one is present. It then binds the source and grain textures
 * and draws one full-screen triangle, limited to the render size.
 */
#include "graphics/pass_lens.hpp"

#include <algorithm>
#include <array>

#include "graphics/pass_helpers.hpp"
#include "graphics/pass_tonemap.hpp"
#include "graphics/zunt_renderer.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {

namespace {

// c is the pixel's place in [-1, 1]²; the distortion, the colour fringe and
// the vignette all grow with its distance from the centre. The grain is
// scaled by the colour (with a floor and a cap) so it shows in dark parts
// without greying them.
constexpr std::string_view kLensFragmentWgsl = R"(
struct LensParams {
    ca_scale: f32,
    distortion_k: f32,
    vignette_strength: f32,
    grain_strength: f32,
    halton_x: i32,
    halton_y: i32,
    grain_pixel_scale: f32,
    ca_aspect_yx: f32,
    grade_gamma: vec4<f32>,
    grade_params: vec4<f32>,
};

@group(0) @binding(0) var t_src: texture_2d<f32>;
@group(0) @binding(1) var s_src: sampler;
@group(0) @binding(2) var<uniform> params: LensParams;
@group(0) @binding(3) var t_grain: texture_2d<f32>;
@group(0) @binding(4) var s_grain: sampler;

@fragment
fn fs_main(@builtin(position) position: vec4<f32>, @location(0) uv: vec2<f32>)
    -> @location(0) vec4<f32> {
    let c = uv * 2.0 - 1.0;
    let r2 = dot(c, c);
    let duv = c * (1.0 + params.distortion_k * r2) * 0.5 + 0.5;
    let dd = duv - 0.5;
    let q = dd * vec2<f32>(params.ca_aspect_yx, 1.0);
    let fringe = dd * (dot(q, q) * params.ca_scale);
    var colour = vec3<f32>(
        textureSampleLevel(t_src, s_src, duv - fringe, 0.0).r,
        textureSampleLevel(t_src, s_src, duv, 0.0).g,
        textureSampleLevel(t_src, s_src, duv + fringe, 0.0).b);

    // A channel's power is taken only where its gamma is not 1 (blue alone
    // by default), and the grade only when it is mixed in at all.
    if (params.grade_params.z != 0.0) {
        var powered = max(colour, vec3<f32>(0.0));
        if (params.grade_gamma.x != 1.0) {
            powered.x = pow(powered.x, params.grade_gamma.x);
        }
        if (params.grade_gamma.y != 1.0) {
            powered.y = pow(powered.y, params.grade_gamma.y);
        }
        if (params.grade_gamma.z != 1.0) {
            powered.z = pow(powered.z, params.grade_gamma.z);
        }
        let graded = smoothstep(vec3<f32>(params.grade_params.x),
                                vec3<f32>(params.grade_params.y), powered);
        colour = mix(colour, graded, params.grade_params.z);
    }

    colour = colour * (1.0 - smoothstep(0.45, 1.05, length(c) * params.vignette_strength));

    let offset = vec2<f32>(f32(params.halton_x), f32(params.halton_y));
    let grain_uv = (position.xy / params.grain_pixel_scale + offset) / 256.0;
    let grain = textureSampleLevel(t_grain, s_grain, grain_uv, 0.0).rgb * 2.0 - 1.0;
    colour = grain * min(colour + params.grain_strength * 0.5,
                         vec3<f32>(params.grain_strength * 0.75)) + colour;
    return vec4<f32>(colour, 1.0);
}
)";

// Linear magnification and minification, nearest mip filter, repeating in u
// and v, LOD 0 to 32, anisotropy 1.
gpu::Sampler create_grain_sampler(const gpu::Device& device) {
    WGPUSamplerDescriptor descriptor{};
    // The shader's grain_uv grows past 1 across the screen, and repeat tiles the grain texture
    // both ways. This also lets the per-frame offset shift the tile without visible edges.
    descriptor.addressModeU = WGPUAddressMode_Repeat;
    descriptor.addressModeV = WGPUAddressMode_Repeat;
    descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
    descriptor.magFilter = WGPUFilterMode_Linear;
    descriptor.minFilter = WGPUFilterMode_Linear;
    descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    descriptor.lodMinClamp = 0.0f;
    descriptor.lodMaxClamp = 32.0f;
    descriptor.compare = WGPUCompareFunction_Undefined;
    descriptor.maxAnisotropy = 1;
    return gpu::create_sampler(device, descriptor);
}

// Called once from init. RGBA8 unorm holds build_grain_image's bytes, which the shader reads back
// into [-1, 1] with × 2 − 1.
gpu::Texture create_grain_texture(const gpu::Device& device, const gpu::Queue& queue) {
    WGPUTextureDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu("grain_texture");
    descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.size = WGPUExtent3D{kGrainSize, kGrainSize, 1};
    descriptor.format = WGPUTextureFormat_RGBA8Unorm;
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    gpu::Texture texture = gpu::create_texture(device, descriptor);

    const std::vector<uint8_t> pixels = build_grain_image();
    WGPUTexelCopyTextureInfo destination{};
    destination.texture = texture.get();
    destination.mipLevel = 0;
    destination.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout{};
    layout.offset = 0;
    // Rows are packed tightly at 4 bytes per texel, matching the row layout of build_grain_image.
    layout.bytesPerRow = kGrainSize * 4;
    layout.rowsPerImage = kGrainSize;
    const WGPUExtent3D size{kGrainSize, kGrainSize, 1};
    wgpuQueueWriteTexture(queue.get(), &destination, pixels.data(), pixels.size(), &layout, &size);
    return texture;
}

}  // namespace

// Builds a tiling noise image. First it fills one float per texel and channel with values in [-1,
// 1) from a fixed-seed 32-bit recurrence, so the image is the same on every run. Then it subtracts
// from each value the mean of its four neighbours, wrapping at the edges, which keeps the fine
// detail and lets the tile repeat without seams.
std::vector<uint8_t> build_grain_image() {
    constexpr size_t kChannels = 4;
    constexpr size_t kCount = size_t{kGrainSize} * kGrainSize * kChannels;
    std::vector<float> noise(kCount);
    uint32_t s = 0xDEADBEEFu;
    for (float& value : noise) {
        // uint32_t arithmetic wraps modulo 2^32, and the recurrence relies on that.
        s = s * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1), and × 2 − 1 maps it to [-1, 1).
        // For example, s >> 8 = 8388608 gives 0.5, which becomes 0.0.
        value = static_cast<float>(s >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
    }
    // Coordinates are taken modulo the size. So x + kGrainSize − 1 reaches the left neighbour
    // without going below zero, and x + 1 wraps to column 0 at the right edge.
    auto at = [&](uint32_t x, uint32_t y, size_t channel) {
        return noise[(size_t{y % kGrainSize} * kGrainSize + x % kGrainSize) * kChannels + channel];
    };
    std::vector<uint8_t> bytes(kCount);
    for (uint32_t y = 0; y < kGrainSize; ++y) {
        for (uint32_t x = 0; x < kGrainSize; ++x) {
            for (size_t channel = 0; channel < kChannels; ++channel) {
                const float left = at(x + kGrainSize - 1, y, channel);
                const float right = at(x + 1, y, channel);
                const float upper = at(x, y + kGrainSize - 1, channel);
                const float lower = at(x, y + 1, channel);
                const float v = at(x, y, channel) - 0.25f * (left + right + upper + lower);
                // v lies in (-2, 2], and × 0.25 + 0.5 maps it into (0, 1]. Then × 255 + 0.5 rounds
                // to the nearest byte: v = 0 gives 128 and v = -1 gives 64.
                const int byte = static_cast<int>((v * 0.25f + 0.5f) * 255.0f + 0.5f);
                bytes[(size_t{y} * kGrainSize + x) * kChannels + channel] =
                    static_cast<uint8_t>(std::clamp(byte, 0, 255));
            }
        }
    }
    return bytes;
}

// Mirrors n's digits in base across the point. For example, n = 6 in base 2 is 110, which becomes
// 0.011, that is 0.375. The loop adds one digit per pass and returns after the pass in which n was
// already below base, so n = 0 gives 0.
float radical_inverse(uint32_t n, uint32_t base) {
    // A base of 0 would divide by zero and a base of 1 would never end, so both return 0.
    if (base < 2) {
        return 0.0f;
    }
    float f = 1.0f;
    float sum = 0.0f;
    while (true) {
        const uint32_t before = n;
        f /= static_cast<float>(base);
        sum += f * static_cast<float>(n % base);
        n /= base;
        if (before < base) {
            return sum;
        }
    }
}

PassLens::PassLens(std::string label, RendererTextureHandle ldr_source, WGPUTextureFormat format)
    : ldr_source(ldr_source), format(format), label_(std::move(label)) {}

// With grain_fps > 0, the grain moves one frame per period of accumulated time. At 24 fps the
// period is 41.67 ms: two 20 ms frames reach 40 ms, and the third is capped at the period and
// steps. The cap keeps one long frame from counting as several steps, and any time past the period
// is dropped. With grain_fps at 0 or below, the grain steps on every frame.
void PassLens::advance_grain(float frame_time_ms) {
    if (grain_fps > 0.0f) {
        const float period = 1000.0f / grain_fps;
        grain_time_ms = std::min(grain_time_ms + frame_time_ms, period);
        if (grain_time_ms >= period) {
            ++grain_frame;
            grain_time_ms = 0.0f;
        }
    } else {
        ++grain_frame;
    }
}

LensParams PassLens::params_block(Extent2D render_size, const RenderStateComponent* render_state,
                                  bool scale_grain) const {
    // step runs from 1 to 1024, so the sequence index is never 0, and the offsets repeat every
    // 1024 grain frames.
    const uint32_t step = grain_frame % 1024 + 1;
    const float width = static_cast<float>(render_size.width);
    // aspect is height over width, with width floored at 1 to avoid dividing by zero; for example,
    // 1920 × 1080 gives 0.5625.
    const float aspect = static_cast<float>(render_size.height) /
                         static_cast<float>(std::max(render_size.width, 1u));

    // A present render state overrides the pass's own fields. Its chromatic amount is raised to at
    // least 0, and its grade mix is clamped to [0, 1].
    const float amount =
        render_state != nullptr ? std::max(render_state->lens_ca_scale, 0.0f) : ca_scale;
    const glm::vec3 gamma = render_state != nullptr ? render_state->grade_gamma : grade_gamma;
    const float low = render_state != nullptr ? render_state->grade_low : grade_low;
    const float high = render_state != nullptr ? render_state->grade_high : grade_high;
    const float mix =
        render_state != nullptr ? std::clamp(render_state->grade_mix, 0.0f, 1.0f) : grade_mix;

    LensParams block;
    // The amount is divided by a factor that grows with aspect²; at aspect 0.5625 that factor is
    // 1.316 times the constant. The 1e-6 floor keeps the divisor above zero.
    block.ca_scale = amount / std::max((aspect * aspect + 1.0f) * 0.17677669f, 1e-6f);
    block.distortion_k = distortion_k;
    block.vignette_strength = vignette_strength;
    block.grain_strength = grain_strength;
    // The offsets are whole texels from 0 to 255 along two low-discrepancy sequences. For example,
    // step 1 gives (128, 85) and step 2 gives (64, 170).
    block.halton_x = static_cast<int32_t>(radical_inverse(step, 2) * 256.0f);
    block.halton_y = static_cast<int32_t>(radical_inverse(step, 3) * 256.0f);
    // draw passes true, so grain size follows the width: at 2560 wide, a scale of 1 becomes 2 and
    // each grain texel spans two pixels. init passes false.
    block.grain_pixel_scale = scale_grain ? grain_pixel_scale * width / 1280.0f : grain_pixel_scale;
    block.ca_aspect_yx = aspect;
    block.grade_gamma[0] = gamma.x;
    block.grade_gamma[1] = gamma.y;
    block.grade_gamma[2] = gamma.z;
    block.grade_params[0] = low;
    block.grade_params[1] = high;
    block.grade_params[2] = mix;
    return block;
}

Status PassLens::init(ZuntRenderer& renderer) {
    // Stored only with the new state: a failed init keeps the earlier pair.
    const WGPUTextureFormat target_format = srgb_form(format);
    // The five bindings are in the order draw fills them: source texture, its sampler, params,
    // grain texture, grain sampler.
    Result<PipelineV2> pipeline = renderer.create_pipeline_v2(fullscreen::pipeline_desc(
        label_, kLensFragmentWgsl, target_format, &fullscreen::kReplaceBlend,
        {fullscreen::texture_entry(0, true), fullscreen::filtering_sampler_entry(1),
         fullscreen::uniform_entry(2), fullscreen::texture_entry(3, true),
         fullscreen::filtering_sampler_entry(4)}));
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    const gpu::Device& device = renderer.get_device();
    gpu::Sampler source_sampler = fullscreen::create_linear_clamp_sampler(device, "");
    Result<gpu::Buffer> params = fullscreen::create_uniform_buffer(
        device, "lens_params", params_block(renderer.get_render_size(), nullptr, false));
    if (!params) {
        return std::unexpected(std::move(params.error()));
    }
    gpu::Texture grain = create_grain_texture(device, renderer.get_queue());
    gpu::TextureView grain_view = gpu::create_texture_view(grain);
    // target_format_ and state_ are set only after every step that can fail, so draw never sees a
    // format without its matching pipeline.
    target_format_ = target_format;
    state_ = State{std::move(*pipeline), std::move(source_sampler), std::move(*params),
                   std::move(grain),     std::move(grain_view),     create_grain_sampler(device)};
    return {};
}

Status PassLens::draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                      const gpu::Texture& surface_texture, const gpu::TextureView&,
                      const PassFrame& frame) {
    if (!state_) {
        fatal_stop("PassLens: not initialized — call init() before draw()");
    }
    // The grain is advanced before the block is written, so this frame's offset uses the new
    // grain_frame.
    advance_grain(frame.frame_time_ms);
    const Extent2D render_size = renderer.get_render_size();
    pass_helpers::write_buffer(
        renderer.get_queue(), state_->params,
        params_block(render_size, fullscreen::frame_render_state(frame), true));

    const gpu::TextureView* source = renderer.get_render_target_view(ldr_source);
    if (source == nullptr) {
        fatal_stop("PassLens: ldr_source target missing");
    }
    // The drawn rectangle is the render size, kept inside the surface when
    // drawing there (a render size above the surface size would otherwise
    // make the frame invalid).
    uint32_t width = render_size.width;
    uint32_t height = render_size.height;
    gpu::TextureView surface_target;
    const gpu::TextureView* target = nullptr;
    // With output set, the pass draws into that render target at the full render size. Otherwise
    // it draws into a view of the surface in target_format_, clipped to the surface.
    if (output) {
        target = renderer.get_render_target_view(*output);
        if (target == nullptr) {
            fatal_stop("PassLens: output target missing");
        }
    } else {
        // surface_target owns the view made here, so target stays valid until the pass has ended.
        surface_target = surface_view_in_format(surface_texture, target_format_);
        target = &surface_target;
        // For example, a 1920 × 1080 render size on a 1600 × 900 surface draws 1600 × 900.
        width = std::min(width, wgpuTextureGetWidth(surface_texture.get()));
        height = std::min(height, wgpuTextureGetHeight(surface_texture.get()));
    }

    const std::array<WGPUBindGroupEntry, 5> entries{
        pass_helpers::texture_entry(0, *source),
        pass_helpers::sampler_entry(1, state_->source_sampler),
        pass_helpers::buffer_entry(2, state_->params),
        pass_helpers::texture_entry(3, state_->grain_view),
        pass_helpers::sampler_entry(4, state_->grain_sampler),
    };
    const gpu::BindGroup group = pass_helpers::make_bind_group(
        renderer.get_device(), state_->pipeline.bind_group_layouts.front(), entries,
        "lens_bind_group");

    WGPURenderPassColorAttachment attachment{};
    attachment.view = target->get();
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    // Pixels outside the drawn rectangle are left cleared to opaque black.
    attachment.clearValue = WGPUColor{0.0, 0.0, 0.0, 1.0};
    WGPURenderPassDescriptor descriptor{};
    descriptor.label = gpu::to_wgpu(label_);
    descriptor.colorAttachmentCount = 1;
    descriptor.colorAttachments = &attachment;
    const gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
    // The viewport and the scissor use the same rectangle, so the triangle's uv range of 0 to 1
    // spans just the drawn area.
    wgpuRenderPassEncoderSetViewport(pass.get(), 0.0f, 0.0f, static_cast<float>(width),
                                     static_cast<float>(height), 0.0f, 1.0f);
    wgpuRenderPassEncoderSetScissorRect(pass.get(), 0, 0, width, height);
    wgpuRenderPassEncoderSetPipeline(pass.get(), state_->pipeline.pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
    // Three vertices and one instance make the full-screen triangle of the shared vertex stage.
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
    return {};
}

}  // namespace zunt
