/*
 * Holds the WGSL source of the engine's default vertex stage and of its lit and unlit fragment
 * stages, as string views over raw string literals. The vertex stage places each instance by its
 * position, rotation and scale and builds a tangent frame. The lit stage lights each fragment in
 * tangent space with that frame. The unlit stage reads only the texture coordinate and world
 * position. Both fragment stages blend toward the fog colour with the same squared-exponential
 * fog.
 */
#include "resources/default_shaders.hpp"

namespace zunt::default_shaders {

// vs_main scales the vertex, rotates it and adds the instance position. Tangent and bitangent are
// multiplied by the scale and the normal divided by it. Example: scale (2, 1, 1) turns normal (1,
// 1, 0) into (0.5, 1, 0) before normalising, leaning it toward y. When the product of the scale
// components is below 1e-6 in size, the scale is left out of the frame, so no component is divided
// by zero. tangent_position is world projected onto t, b and n.
const std::string_view kVertexWgsl = R"wgsl(// Default vertex stage of the engine.

struct CameraParams {
    camera_position: vec3<f32>,
    camera_view_projection: mat4x4<f32>,
};

@group(1) @binding(0) var<uniform> camera: CameraParams;

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(4) tex_coord: vec2<f32>,
    @location(5) normal: vec3<f32>,
    @location(6) tangent: vec3<f32>,
    @location(7) bitangent: vec3<f32>,
};

struct InstanceInput {
    @location(1) position: vec3<f32>,
    @location(2) rotation: vec3<f32>,
    @location(3) scale: vec3<f32>,
};

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    // The world position in tangent space.
    @location(0) tangent_position: vec3<f32>,
    @location(1) tex_coord: vec2<f32>,
    // The rows of the world-to-tangent matrix: tangent, bitangent, normal.
    @location(2) world_to_tangent_0: vec3<f32>,
    @location(3) world_to_tangent_1: vec3<f32>,
    @location(4) world_to_tangent_2: vec3<f32>,
    @location(5) world_position: vec3<f32>,
};

// WGSL matrices are built from columns.
fn rotation_x(a: f32) -> mat3x3<f32> {
    let c = cos(a);
    let s = sin(a);
    return mat3x3<f32>(vec3<f32>(1.0, 0.0, 0.0), vec3<f32>(0.0, c, s), vec3<f32>(0.0, -s, c));
}

fn rotation_y(a: f32) -> mat3x3<f32> {
    let c = cos(a);
    let s = sin(a);
    return mat3x3<f32>(vec3<f32>(c, 0.0, -s), vec3<f32>(0.0, 1.0, 0.0), vec3<f32>(s, 0.0, c));
}

fn rotation_z(a: f32) -> mat3x3<f32> {
    let c = cos(a);
    let s = sin(a);
    return mat3x3<f32>(vec3<f32>(c, s, 0.0), vec3<f32>(-s, c, 0.0), vec3<f32>(0.0, 0.0, 1.0));
}

@vertex
fn vs_main(vertex: VertexInput, instance: InstanceInput) -> VertexOutput {
    let s = instance.scale;
    // Turned about z first, then y, then x.
    let r = rotation_x(instance.rotation.x) * rotation_y(instance.rotation.y) *
            rotation_z(instance.rotation.z);
    let world = instance.position + r * (s * vertex.position);

    // Surface directions follow the scaled surface; the normal follows the
    // inverse transpose of the scale. A flattened object keeps its rotated,
    // unscaled frame.
    var t: vec3<f32>;
    var b: vec3<f32>;
    var n: vec3<f32>;
    if (abs(s.x * s.y * s.z) < 0.000001) {
        t = normalize(r * vertex.tangent);
        b = normalize(r * vertex.bitangent);
        n = normalize(r * vertex.normal);
    } else {
        t = normalize(r * (vertex.tangent * s));
        b = normalize(r * (vertex.bitangent * s));
        n = normalize(r * (vertex.normal / s));
    }

    var out: VertexOutput;
    // transpose([t b n]) * world
    out.tangent_position = vec3<f32>(dot(t, world), dot(b, world), dot(n, world));
    out.tex_coord = vertex.tex_coord;
    out.world_to_tangent_0 = t;
    out.world_to_tangent_1 = b;
    out.world_to_tangent_2 = n;
    out.world_position = world;
    out.clip_position = camera.camera_view_projection * vec4<f32>(world, 1.0);
    return out;
}
)wgsl";

// mat3x3 takes its arguments as columns, so the transpose has t, b and n as rows, and
// world_to_tangent * x gives (t·x, b·x, n·x). The normal sample maps [0, 1] to [-1, 1]: the
// default normal pixel (128, 128, 255) becomes about (0.004, 0.004, 1). The colour is 0.02 ambient
// plus Lambert diffuse plus Blinn-Phong specular (exponent 32). Fog is 1 - exp(-(density·d)²):
// density 0.1 at distance 10 gives about 0.63; density 0 gives none. Alpha is always 1.
const std::string_view kLitFragmentWgsl = R"wgsl(// Default lit fragment stage of the engine.

struct EngineParams {
    delta_time: f32,
    fog_density: f32,
    fog_color: vec3<f32>,
};

struct CameraParams {
    camera_position: vec3<f32>,
    camera_view_projection: mat4x4<f32>,
};

// The buffer holds the four Vec4 slots pbr_base, pbr_factors, pbr_sss and
// pbr_misc; this stage reads the first two.
struct MaterialParams {
    // xyz base colour factor, w roughness factor.
    pbr_base: vec4<f32>,
    pbr_factors: vec4<f32>,
};

@group(0) @binding(0) var<uniform> engine: EngineParams;
@group(1) @binding(0) var<uniform> camera: CameraParams;
@group(2) @binding(0) var<uniform> material: MaterialParams;
@group(3) @binding(0) var color_texture: texture_2d<f32>;
@group(3) @binding(1) var color_sampler: sampler;
@group(3) @binding(2) var normal_texture: texture_2d<f32>;
@group(3) @binding(3) var normal_sampler: sampler;

struct FragmentInput {
    @location(0) tangent_position: vec3<f32>,
    @location(1) tex_coord: vec2<f32>,
    @location(2) world_to_tangent_0: vec3<f32>,
    @location(3) world_to_tangent_1: vec3<f32>,
    @location(4) world_to_tangent_2: vec3<f32>,
    @location(5) world_position: vec3<f32>,
};

const LIGHT_POSITION = vec3<f32>(-10.0, 10.0, -10.0);

fn fog_factor(world_position: vec3<f32>) -> f32 {
    let d = length(camera.camera_position - world_position);
    let density = engine.fog_density;
    return clamp(1.0 - exp(-(density * density * d * d)), 0.0, 1.0);
}

@fragment
fn fs_main(in: FragmentInput) -> @location(0) vec4<f32> {
    // The matrix whose rows are the three inputs.
    let world_to_tangent = transpose(mat3x3<f32>(in.world_to_tangent_0, in.world_to_tangent_1,
                                                 in.world_to_tangent_2));
    let albedo = textureSample(color_texture, color_sampler, in.tex_coord);
    let n = normalize(textureSample(normal_texture, normal_sampler, in.tex_coord).rgb * 2.0 - 1.0);

    let l = normalize(world_to_tangent * LIGHT_POSITION - in.tangent_position);
    let diffuse = max(dot(n, l), 0.0);
    let v = normalize(world_to_tangent * camera.camera_position - in.tangent_position);
    let h = normalize(v + l);
    let specular = pow(max(dot(n, h), 0.0), 32.0) * (1.0 - material.pbr_base.w);
    let color = (0.02 + diffuse + specular) * albedo.rgb * material.pbr_base.rgb;

    return vec4<f32>(mix(color, engine.fog_color, fog_factor(in.world_position)), 1.0);
}
)wgsl";

// Reads only vertex outputs 1 and 5, and the Color parameter "tint" as a vec3. The fog matches the
// lit stage's fog_factor, written inline.
const std::string_view kUnlitFragmentWgsl = R"wgsl(// Default unlit fragment stage of the engine.

struct EngineParams {
    delta_time: f32,
    fog_density: f32,
    fog_color: vec3<f32>,
};

struct CameraParams {
    camera_position: vec3<f32>,
    camera_view_projection: mat4x4<f32>,
};

struct MaterialParams {
    tint: vec3<f32>,
};

@group(0) @binding(0) var<uniform> engine: EngineParams;
@group(1) @binding(0) var<uniform> camera: CameraParams;
@group(2) @binding(0) var<uniform> material: MaterialParams;
@group(3) @binding(0) var color_texture: texture_2d<f32>;
@group(3) @binding(1) var color_sampler: sampler;

struct FragmentInput {
    @location(1) tex_coord: vec2<f32>,
    @location(5) world_position: vec3<f32>,
};

@fragment
fn fs_main(in: FragmentInput) -> @location(0) vec4<f32> {
    let color = textureSample(color_texture, color_sampler, in.tex_coord).rgb * material.tint;
    let d = length(camera.camera_position - in.world_position);
    let density = engine.fog_density;
    let fog = clamp(1.0 - exp(-(density * density * d * d)), 0.0, 1.0);
    return vec4<f32>(mix(color, engine.fog_color, fog), 1.0);
}
)wgsl";

}  // namespace zunt::default_shaders
