// Sections: the shader; layouts; samplers and blocks; bind groups; draws.
#include "graphics/pbr_pipeline.hpp"

#include <array>
#include <unordered_set>

#include "graphics/pass_helpers.hpp"
#include "log.hpp"
#include "renderer/resources/renderer_material.hpp"
#include "renderer/resources/renderer_mesh.hpp"
#include "renderer/resources/renderer_shader.hpp"
#include "resources/resource_manager.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {

// --- The shader -------------------------------------------------------------

// Vertex stage: the instance's record turns the vertex into world space
// (R = Rx * Ry * Rz: about z first, then y, then x; scale before rotation);
// normals, tangents and bitangents are rotated only. The velocity is the
// difference of the current and previous normalised device positions.
//
// Fragment stage: a GGX specular lobe with height-correlated Smith
// visibility and Schlick's Fresnel, Burley diffuse, a Kelemen clear coat and
// a wrapped subsurface term per light; diffuse and specular image-based
// light from equirectangular maps and the BRDF table; emissive; then fog.
// Vectors that may be zero (a mesh without tangents, a light without
// direction) are normalised to zero instead of NaN.
const std::string_view kPbrShaderWgsl = R"(
struct Camera {
    position: vec4<f32>,
    view_projection: mat4x4<f32>,
    prev_view_projection: mat4x4<f32>,
};

struct SceneBlock {
    fog_color_density: vec4<f32>,
    ibl_intensity_pad: vec4<f32>,
    light_dir0: vec4<f32>,
    light_col0: vec4<f32>,
    light_dir1: vec4<f32>,
    light_col1: vec4<f32>,
    light_dir2: vec4<f32>,
    light_col2: vec4<f32>,
};

struct MaterialParams {
    pbr_base: vec4<f32>,
    pbr_factors: vec4<f32>,
    pbr_sss: vec4<f32>,
    pbr_misc: vec4<f32>,
};

struct PerDraw {
    position: vec4<f32>,
    rotation: vec4<f32>,
    scale: vec4<f32>,
    opacity: vec4<f32>,
    prev_position: vec4<f32>,
    prev_rotation: vec4<f32>,
    prev_scale: vec4<f32>,
};

@group(0) @binding(0) var<uniform> camera: Camera;
@group(0) @binding(1) var irradiance_map: texture_2d<f32>;
@group(0) @binding(2) var ibl_sampler: sampler;
@group(0) @binding(3) var prefiltered_map: texture_2d<f32>;
@group(0) @binding(4) var prefilter_sampler: sampler;
@group(0) @binding(5) var brdf_lut: texture_2d<f32>;
@group(0) @binding(6) var brdf_sampler: sampler;
@group(0) @binding(7) var<uniform> scene: SceneBlock;

@group(1) @binding(0) var base_color_map: texture_2d<f32>;
@group(1) @binding(1) var base_color_sampler: sampler;
@group(1) @binding(2) var normal_map: texture_2d<f32>;
@group(1) @binding(3) var normal_sampler: sampler;
@group(1) @binding(4) var metallic_roughness_map: texture_2d<f32>;
@group(1) @binding(5) var metallic_roughness_sampler: sampler;
@group(1) @binding(6) var emissive_map: texture_2d<f32>;
@group(1) @binding(7) var emissive_sampler: sampler;

@group(2) @binding(0) var<uniform> material: MaterialParams;

@group(3) @binding(0) var<storage, read> per_draw: array<PerDraw>;

const PI: f32 = 3.14159274;
const EPSILON: f32 = 1e-7;

fn safe_normalize(v: vec3<f32>) -> vec3<f32> {
    let l = length(v);
    return select(vec3<f32>(0.0), v / l, l > 0.0);
}

fn pow5(x: f32) -> f32 {
    let x2 = x * x;
    return x2 * x2 * x;
}

fn rot_x(a: f32) -> mat3x3<f32> {
    let c = cos(a);
    let s = sin(a);
    return mat3x3<f32>(vec3<f32>(1.0, 0.0, 0.0), vec3<f32>(0.0, c, s), vec3<f32>(0.0, -s, c));
}

fn rot_y(a: f32) -> mat3x3<f32> {
    let c = cos(a);
    let s = sin(a);
    return mat3x3<f32>(vec3<f32>(c, 0.0, -s), vec3<f32>(0.0, 1.0, 0.0), vec3<f32>(s, 0.0, c));
}

fn rot_z(a: f32) -> mat3x3<f32> {
    let c = cos(a);
    let s = sin(a);
    return mat3x3<f32>(vec3<f32>(c, s, 0.0), vec3<f32>(-s, c, 0.0), vec3<f32>(0.0, 0.0, 1.0));
}

fn rotation(r: vec3<f32>) -> mat3x3<f32> {
    return rot_x(r.x) * rot_y(r.y) * rot_z(r.z);
}

struct VertexIn {
    @builtin(instance_index) instance: u32,
    @location(0) position: vec3<f32>,
    @location(4) uv: vec2<f32>,
    @location(5) normal: vec3<f32>,
    @location(6) tangent: vec3<f32>,
    @location(7) bitangent: vec3<f32>,
};

struct VertexOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) world: vec3<f32>,
    @location(2) normal: vec3<f32>,
    @location(3) opacity: f32,
    @location(4) velocity: vec2<f32>,
    @location(5) tangent: vec3<f32>,
    @location(6) bitangent: vec3<f32>,
};

@vertex
fn vs_main(v: VertexIn) -> VertexOut {
    let r = per_draw[v.instance];
    let rot = rotation(r.rotation.xyz);
    let world = r.position.xyz + rot * (v.position * r.scale.xyz);
    let clip = camera.view_projection * vec4<f32>(world, 1.0);
    let prev_rot = rotation(r.prev_rotation.xyz);
    let prev_world = r.prev_position.xyz + prev_rot * (v.position * r.prev_scale.xyz);
    let prev_clip = camera.prev_view_projection * vec4<f32>(prev_world, 1.0);

    var out: VertexOut;
    out.clip = clip;
    out.uv = v.uv;
    out.world = world;
    out.normal = safe_normalize(rot * v.normal);
    out.opacity = r.opacity.x;
    out.velocity = clip.xy / clip.w - prev_clip.xy / prev_clip.w;
    out.tangent = safe_normalize(rot * v.tangent);
    out.bitangent = safe_normalize(rot * v.bitangent);
    return out;
}

// Samples an equirectangular map with the level of detail chosen from the
// screen-space change of uv, as plain sampling does, except across the map's
// wrap in u: there neighbouring pixels differ by nearly a whole turn, which
// would pick the smallest level and draw a line along the seam. (The same
// function serves the background of the opaque pass.)
fn sample_equirect(map: texture_2d<f32>, map_sampler: sampler, uv: vec2<f32>) -> vec4<f32> {
    let dx = dpdx(uv);
    let dy = dpdy(uv);
    let gx = vec2<f32>(dx.x - round(dx.x), dx.y);
    let gy = vec2<f32>(dy.x - round(dy.x), dy.y);
    return textureSampleGrad(map, map_sampler, uv, gx, gy);
}

fn equirect_uv(d: vec3<f32>) -> vec2<f32> {
    let n = safe_normalize(d);
    let u = fract(0.5 + atan2(n.z, n.x) / 6.28318548);
    let v = clamp(0.5 - asin(clamp(n.y, -1.0, 1.0)) / 3.14159274, 0.0, 1.0);
    return vec2<f32>(u, v);
}

fn ggx(n_dot_h: f32, rough: f32) -> f32 {
    let a = max(rough * rough, 0.0025);
    let a2 = a * a;
    let d = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d + EPSILON);
}

struct LightTerms {
    lo: vec3<f32>,
    sss: vec3<f32>,
};

fn light_terms(d: vec3<f32>, c: vec4<f32>, n: vec3<f32>, v: vec3<f32>, n_dot_v: f32,
               albedo: vec3<f32>, f0: vec3<f32>, roughness: f32, metallic: f32) -> LightTerms {
    let l = safe_normalize(-d);
    let h = safe_normalize(v + l);
    let n_dot_l = max(dot(n, l), 0.0);
    let l_dot_h = max(dot(l, h), 0.0);
    let n_dot_h = max(dot(n, h), 0.0);
    let radiance = c.rgb * c.w;

    let distribution = ggx(n_dot_h, roughness);
    let k = roughness * roughness;
    let visibility = 0.5 / (n_dot_l * sqrt(n_dot_v * n_dot_v * (1.0 - k) + k) +
                            n_dot_v * sqrt(n_dot_l * n_dot_l * (1.0 - k) + k) + EPSILON);
    let fresnel = f0 + (vec3<f32>(1.0) - f0) * pow5(1.0 - l_dot_h);
    let specular = distribution * visibility * fresnel;

    let kd = (vec3<f32>(1.0) - fresnel) * (1.0 - metallic);
    let f90 = 0.5 + 2.0 * roughness * l_dot_h * l_dot_h;
    let diffuse = kd * albedo * (1.0 + (f90 - 1.0) * pow5(1.0 - n_dot_l)) *
                  (1.0 + (f90 - 1.0) * pow5(1.0 - n_dot_v)) / PI;
    let base = (diffuse + specular) * radiance * n_dot_l;

    let coat_roughness = material.pbr_factors.z;
    let coat_strength = material.pbr_factors.w;
    let coat_d = ggx(n_dot_h, coat_roughness);
    let coat_v = 0.25 / max(l_dot_h * l_dot_h, EPSILON);
    let coat_f = coat_strength + (1.0 - coat_strength) * pow5(1.0 - l_dot_h);
    let coat = coat_d * coat_v * coat_f * radiance * n_dot_l * coat_strength;

    let wrap = max(dot(n, l) + 0.25, 0.0) / 1.25 * 0.28;
    let through = max(dot(v, d), 0.0);
    let through2 = through * through;
    let through8 = through2 * through2 * through2 * through2;
    var terms: LightTerms;
    terms.lo = base + coat;
    terms.sss = albedo * (wrap + through8 * through2 * 0.06) * radiance;
    return terms;
}

struct FragmentOut {
    @location(0) color: vec4<f32>,
    @location(1) velocity: vec2<f32>,
    @location(2) ambient: vec4<f32>,
};

@fragment
fn fs_main(in: VertexOut) -> FragmentOut {
    let base = textureSample(base_color_map, base_color_sampler, in.uv);
    let mr = textureSample(metallic_roughness_map, metallic_roughness_sampler, in.uv);
    let tn = textureSample(normal_map, normal_sampler, in.uv).rgb * 2.0 - vec3<f32>(1.0);
    let emissive_sample = textureSample(emissive_map, emissive_sampler, in.uv).rgb;

    let albedo = base.rgb * material.pbr_base.rgb;
    let alpha = in.opacity * base.a * material.pbr_misc.x;
    let roughness = clamp(mr.g * material.pbr_base.w, 0.02, 0.99);
    let metallic = mr.b * material.pbr_factors.x;
    let t = safe_normalize(in.tangent);
    let b = safe_normalize(in.bitangent);
    let ng = safe_normalize(in.normal);
    let n = safe_normalize(t * tn.x + b * tn.y + ng * tn.z);
    let eye = camera.position.xyz;
    let v = safe_normalize(eye - in.world);
    let n_dot_v = max(dot(n, v), 0.0001);
    let f0 = mix(vec3<f32>(0.04), albedo, metallic);

    let t0 = light_terms(scene.light_dir0.xyz, scene.light_col0, n, v, n_dot_v, albedo, f0,
                         roughness, metallic);
    let t1 = light_terms(scene.light_dir1.xyz, scene.light_col1, n, v, n_dot_v, albedo, f0,
                         roughness, metallic);
    let t2 = light_terms(scene.light_dir2.xyz, scene.light_col2, n, v, n_dot_v, albedo, f0,
                         roughness, metallic);
    let lo = t0.lo + t1.lo + t2.lo;
    let sss = t0.sss + t1.sss + t2.sss;

    let ibl = scene.ibl_intensity_pad.x;
    let ks = f0 + (vec3<f32>(1.0) - f0) * pow5(1.0 - n_dot_v);
    let kd = (vec3<f32>(1.0) - ks) * (1.0 - metallic);
    let irradiance = sample_equirect(irradiance_map, ibl_sampler, equirect_uv(n)).rgb;
    let ambient_diffuse = kd * irradiance * albedo * ibl;

    let rv = reflect(-v, n);
    let prefiltered =
        textureSampleLevel(prefiltered_map, prefilter_sampler, equirect_uv(rv), roughness * 4.0).rgb;
    let env = textureSample(brdf_lut, brdf_sampler, vec2<f32>(n_dot_v, roughness)).rg;
    let fr = f0 + (max(vec3<f32>(1.0 - roughness), f0) - f0) * pow5(1.0 - n_dot_v);
    let specular_ibl = prefiltered * (fr * env.r + env.g) * ibl;

    let emissive = emissive_sample * material.pbr_sss.yzw * material.pbr_factors.y;
    let color = lo + ambient_diffuse + specular_ibl + emissive + sss * material.pbr_sss.x;

    let distance = length(eye - in.world);
    let density = scene.fog_color_density.w;
    let fog = 1.0 - exp(-density * density * distance * distance);

    var out: FragmentOut;
    out.color = vec4<f32>(mix(color, scene.fog_color_density.rgb, fog), alpha);
    out.velocity = in.velocity;
    out.ambient = vec4<f32>((ambient_diffuse + specular_ibl) * (1.0 - fog), 0.0);
    return out;
}
)";

// --- Layouts ----------------------------------------------------------------

std::vector<std::vector<WGPUBindGroupLayoutEntry>> pbr_bind_group_layout_entries() {
    using namespace pass_helpers;
    // Most entries are fragment-only. The camera uniform is also visible to the vertex stage,
    // because vs_main reads its view_projection and prev_view_projection, and fs_main reads its
    // position.
    const WGPUShaderStage fragment = WGPUShaderStage_Fragment;
    // The four vectors match @group(0) through @group(3) in the shader. The pass code fetches
    // layouts 0 and 3 by index, so their order must not change.
    std::vector<std::vector<WGPUBindGroupLayoutEntry>> groups(4);
    // These bindings are the camera uniform at 0, three texture and sampler pairs for irradiance,
    // prefiltered and BRDF at 1 to 6, and the scene uniform at 7. build_pbr_globals_bind_group
    // fills the same numbers.
    groups[0] = {
        uniform_layout_entry(0, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment),
        texture_layout_entry(1, fragment),
        sampler_layout_entry(2, fragment),
        texture_layout_entry(3, fragment),
        sampler_layout_entry(4, fragment),
        texture_layout_entry(5, fragment),
        sampler_layout_entry(6, fragment),
        uniform_layout_entry(7, fragment),
    };
    // Slot s places its texture at 2s and its sampler at 2s + 1. That gives base colour 0/1,
    // normal 2/3, metallic-roughness 4/5 and emissive 6/7, which is the pattern
    // shader_fits_pbr_layout demands of a material's shader.
    for (uint32_t slot = 0; slot < 4; ++slot) {
        groups[1].push_back(texture_layout_entry(2 * slot, fragment));
        groups[1].push_back(sampler_layout_entry(2 * slot + 1, fragment));
    }
    // This binding holds the material's four vec4 parameters, MaterialParams in the shader (64
    // bytes).
    groups[2] = {uniform_layout_entry(0, fragment)};
    // The storage buffer is vertex-only. The fragment stage receives opacity through the vertex
    // output instead.
    groups[3] = {read_only_storage_layout_entry(0, WGPUShaderStage_Vertex)};
    return groups;
}

namespace {

WGPUVertexAttribute attribute(WGPUVertexFormat format, uint64_t offset, uint32_t location) {
    WGPUVertexAttribute a{};
    a.format = format;
    a.offset = offset;
    a.shaderLocation = location;
    return a;
}

// Offsets are in bytes, with 4-byte floats: position (3 floats) at 0, uv (2) at 12, normal at 20,
// tangent at 32 and bitangent at 44. The bitangent ends at 56, the stride. The locations 0, 4, 5,
// 6 and 7 match VertexIn.
const std::array<WGPUVertexAttribute, 5> kPbrVertexAttributes = {
    attribute(WGPUVertexFormat_Float32x3, 0, 0),  attribute(WGPUVertexFormat_Float32x2, 12, 4),
    attribute(WGPUVertexFormat_Float32x3, 20, 5), attribute(WGPUVertexFormat_Float32x3, 32, 6),
    attribute(WGPUVertexFormat_Float32x3, 44, 7),
};

}  // namespace

WGPUVertexBufferLayout pbr_vertex_layout() {
    WGPUVertexBufferLayout layout{};
    // Instance data is read from the storage buffer through instance_index, not from a second,
    // per-instance vertex buffer.
    layout.stepMode = WGPUVertexStepMode_Vertex;
    layout.arrayStride = 56;
    // The attributes point into the namespace-scope array, so the returned layout remains valid
    // after this function returns.
    layout.attributeCount = kPbrVertexAttributes.size();
    layout.attributes = kPbrVertexAttributes.data();
    return layout;
}

// --- Samplers and blocks ----------------------------------------------------

namespace {

// V and W always clamp, so an equirectangular map does not wrap from pole to pole. Only U takes
// the given mode, letting longitude wrap around.
gpu::Sampler make_sampler(const gpu::Device& device, WGPUAddressMode address_u,
                          WGPUMipmapFilterMode mip_filter, float lod_max) {
    WGPUSamplerDescriptor descriptor{};
    descriptor.addressModeU = address_u;
    descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
    descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
    descriptor.magFilter = WGPUFilterMode_Linear;
    descriptor.minFilter = WGPUFilterMode_Linear;
    descriptor.mipmapFilter = mip_filter;
    descriptor.lodMinClamp = 0.0f;
    descriptor.lodMaxClamp = lod_max;
    descriptor.compare = WGPUCompareFunction_Undefined;
    descriptor.maxAnisotropy = 1;
    return gpu::create_sampler(device, descriptor);
}

}  // namespace

PbrSamplers create_pbr_samplers(const gpu::Device& device) {
    PbrSamplers samplers;
    // The irradiance sampler repeats in u across the map's seam and picks the nearest mip level
    // without blending between levels.
    samplers.ibl =
        make_sampler(device, WGPUAddressMode_Repeat, WGPUMipmapFilterMode_Nearest, 32.0f);
    // Mip levels blend linearly because fs_main picks the level itself as roughness × 4. For
    // example, roughness 0.55 gives level 2.2, which mixes levels 2 and 3.
    samplers.prefilter =
        make_sampler(device, WGPUAddressMode_Repeat, WGPUMipmapFilterMode_Linear, 16.0f);
    // The BRDF table is indexed by (n_dot_v, roughness), both within [0, 1], so it clamps instead
    // of wrapping.
    samplers.brdf =
        make_sampler(device, WGPUAddressMode_ClampToEdge, WGPUMipmapFilterMode_Nearest, 32.0f);
    return samplers;
}

SceneUniform scene_uniform_from(const RenderStateComponent& state) {
    SceneUniform block;
    // fs_main turns density into fog as 1 − exp(−density² × distance²). For example, density 0.01
    // at distance 100 gives 1 − e⁻¹ ≈ 0.63.
    block.fog_color_density = glm::vec4(state.fog_color, state.fog_density);
    block.ibl_intensity_pad = glm::vec4(state.ibl_intensity, 0.0f, 0.0f, 0.0f);
    // Three lights are written because SceneBlock has light_dir0 to light_dir2, so state.lights
    // must hold at least three entries.
    for (size_t i = 0; i < 3; ++i) {
        const DirectionalLight& light = state.lights[i];
        block.lights[i].direction = glm::vec4(light.direction, 0.0f);
        // The colour's w carries the intensity, which light_terms multiplies in. For example,
        // colour (1, 0.5, 0) with intensity 2 gives radiance (2, 1, 0).
        block.lights[i].color = glm::vec4(light.color, light.intensity);
    }
    return block;
}

// --- Bind groups ------------------------------------------------------------

gpu::BindGroup build_pbr_globals_bind_group(
    const gpu::Device& device, const gpu::BindGroupLayout& layout, const gpu::Buffer& camera,
    const gpu::TextureView& irradiance, const gpu::TextureView& prefilter,
    const gpu::TextureView& brdf, const PbrSamplers& samplers, const gpu::Buffer& scene,
    std::string_view label) {
    using namespace pass_helpers;
    // The entries follow the group 0 layout's binding numbers, pairing the ibl sampler with
    // irradiance, the prefilter sampler with the prefiltered map, and the brdf sampler with the
    // table.
    const std::array<WGPUBindGroupEntry, 8> entries = {
        buffer_entry(0, camera),
        texture_entry(1, irradiance),
        sampler_entry(2, samplers.ibl),
        texture_entry(3, prefilter),
        sampler_entry(4, samplers.prefilter),
        texture_entry(5, brdf),
        sampler_entry(6, samplers.brdf),
        buffer_entry(7, scene),
    };
    return make_bind_group(device, layout, entries, label);
}

// A shader fits only if it has exactly four parameters, all Vec4, and exactly four texture slots.
// Each slot's texture must sit at an even binding no higher than 6, with its sampler at the next
// binding. For example, textures at {0, 2, 4, 6} pass, a texture at 8 fails, and {0, 2, 2, 6}
// fails the final distinct count.
bool shader_fits_pbr_layout(const RendererShader& shader) {
    if (shader.parameter_slots.size() != 4) {
        return false;
    }
    for (const auto& [name, slot] : shader.parameter_slots) {
        if (slot.type != ShaderParameterType::Vec4) {
            return false;
        }
    }
    if (shader.texture_slots.size() != 4) {
        return false;
    }
    std::unordered_set<uint32_t> textures;
    for (const auto& [name, slot] : shader.texture_slots) {
        if (slot.texture_binding % 2 != 0 || slot.texture_binding > 6 ||
            slot.sampler_binding != slot.texture_binding + 1) {
            return false;
        }
        textures.insert(slot.texture_binding);
    }
    // The set removes duplicate bindings, so four slots that share a binding give fewer than four
    // distinct entries.
    return textures.size() == 4;
}

// --- Draws ------------------------------------------------------------------

namespace {

// This counts drawn rather than draws.size(), so a batch whose records all fall past the per-draw
// capacity counts as empty.
bool group_has_records(const GroupCmd& group) {
    for (const BatchCmd& batch : group.batches) {
        if (batch.drawn > 0) {
            return true;
        }
    }
    return false;
}

bool material_fits(const ResourceManager& resources, const RendererMaterial& material,
                   std::string_view pass_name) {
    // A shader that cannot be found counts as not fitting and gets the same warning.
    Result<const RendererShader*> shader = resources.get_resource<RendererShader>(material.shader);
    const bool fits = shader && shader_fits_pbr_layout(**shader);
    if (!fits) {
        // The caller caches the result in the group, so this warning is logged once per group, not
        // once per frame.
        ZUNT_LOG_WARN("rendering",
                      "{}: material \"{}\" is not made for the PBR layout (four Vec4 parameters, "
                      "textures at bindings 0, 2, 4, 6); its entities are not drawn",
                      pass_name, material.name);
    }
    return fits;
}

}  // namespace

// For each group that has records, this looks up the material and requires both of its bind
// groups. It checks the layout once, binds groups 1 and 2, and then draws each batch that has
// records and whose mesh is still stored.
void record_pbr_draws(WGPURenderPassEncoder pass, const ResourceManager& resources,
                      std::vector<GroupCmd>& groups, std::string_view pass_name) {
    for (GroupCmd& group : groups) {
        if (!group_has_records(group)) {
            continue;
        }
        // Gathering left out the entities whose material or mesh is not
        // stored; one that is gone by now is not drawn either.
        Result<const std::optional<RendererMaterial>*> slot =
            resources.get_resource_slot<RendererMaterial>(group.material);
        // The lookup can fail, or find an empty slot because the material was removed after
        // gathering. Either way, the group is skipped.
        if (!slot || !**slot) {
            continue;
        }
        const RendererMaterial& material = ***slot;
        if (!material.textures_bind_group || !material.parameters_bind_group) {
            continue;
        }
        // The check runs the first time a group reaches this point with records. Groups persist
        // across frames in the draw list, so the answer is kept from then on.
        if (!group.fits_pbr_layout) {
            group.fits_pbr_layout = material_fits(resources, material, pass_name);
        }
        if (!*group.fits_pbr_layout) {
            continue;
        }
        wgpuRenderPassEncoderSetBindGroup(pass, 1, material.textures_bind_group.get(), 0, nullptr);
        wgpuRenderPassEncoderSetBindGroup(pass, 2, material.parameters_bind_group.get(), 0,
                                          nullptr);
        for (const BatchCmd& batch : group.batches) {
            if (batch.drawn == 0) {
                continue;
            }
            Result<const std::optional<RendererMesh>*> mesh =
                resources.get_resource_slot<RendererMesh>(batch.mesh);
            if (!mesh || !**mesh) {
                continue;
            }
            const RendererMesh& gpu_mesh = ***mesh;
            wgpuRenderPassEncoderSetVertexBuffer(pass, 0, gpu_mesh.vertex_buffer.get(), 0,
                                                 WGPU_WHOLE_SIZE);
            wgpuRenderPassEncoderSetIndexBuffer(pass, gpu_mesh.index_buffer.get(),
                                                WGPUIndexFormat_Uint32, 0, WGPU_WHOLE_SIZE);
            // Starting at first_instance makes instance_index in vs_main index this batch's
            // records in the per-draw buffer. For example, first_instance 300 with drawn 20 reads
            // records 300 to 319.
            wgpuRenderPassEncoderDrawIndexed(pass, gpu_mesh.index_count, batch.drawn, 0, 0,
                                             batch.first_instance);
        }
    }
}

}  // namespace zunt
