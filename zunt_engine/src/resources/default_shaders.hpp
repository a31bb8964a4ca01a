// The WGSL of the engine's two default shaders: one vertex stage shared by
// both, a lit and an unlit fragment stage.
//
// Bindings (std140 uniform blocks):
//   group 0, binding 0  EngineParams    fragment: delta_time f32 @0, fog_density f32 @4,
//                                        fog_color vec3 @16 (32 bytes)
//   group 1, binding 0  CameraParams    vertex and fragment: camera_position vec3 @0,
//                                        camera_view_projection mat4x4 @16 (80 bytes)
//   group 2, binding 0  MaterialParams  fragment: lit pbr_base vec4 @0, pbr_factors vec4 @16
//                                        (the buffer holds all four Vec4 slots, 64 bytes);
//                                        unlit tint vec3 @0 (16 bytes)
//   group 3, binding 0/1  "color" texture and sampler; 2/3 "normal" texture and sampler (lit)
//
// Vertex inputs: buffer 0 per vertex, location 0 position, 4 texture
// coordinates, 5 normal, 6 tangent, 7 bitangent; buffer 1 per instance,
// location 1 position, 2 rotation (radians about x, y, z), 3 scale.
//
// Objects turn as the PBR passes turn them: R = Rx * Ry * Rz, world =
// position + R * (scale * vertex). The lit stage lights in tangent space: the
// vertex stage hands over the world-to-tangent matrix (the transpose of the
// tangent frame [t b n]) by rows and the fragment position in tangent space.
#pragma once

#include <string_view>

namespace zunt::default_shaders {

// Entry point "vs_main".
extern const std::string_view kVertexWgsl;
// Entry point "fs_main": one fixed point light, Blinn-Phong, fog.
extern const std::string_view kLitFragmentWgsl;
// Entry point "fs_main": texture times tint, fog.
extern const std::string_view kUnlitFragmentWgsl;

}  // namespace zunt::default_shaders
