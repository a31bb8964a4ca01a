// What the showcase takes from its build's cook rather than making in code:
//   sky/showcase_equirect.cooked_tex      the sky (the cook's studio sky, from
//                                         sky/showcase.studio)
//   sky/showcase_diffuse_ibl.cooked_tex   the light the sky casts, by normal
//   sky/showcase_specular_ibl.cooked_tex  the sky prefiltered for five roughnesses
//   sky/brdf_lut.cooked_tex               the split-sum BRDF table
//   models/ring.cooked_mesh               from models/ring.obj
//   models/crate.cooked_mesh and models/crate_albedo.cooked_tex
//                                         from models/crate.glb
// The model sources are written by the showcase's asset tool.
#pragma once

#include "zunt_game_api.hpp"

namespace showcase {

// Points the render state's sky, irradiance, specular and BRDF textures at
// the cooked files.
zunt::Status set_up_cooked_sky(zunt::Engine& engine, zunt::RenderStateComponent& state);

// The gilded ring (OBJ) and the wooden crate (GLB) in front of the spheres.
zunt::Status spawn_cooked_models(zunt::Engine& engine, zunt::Scene& scene);

}  // namespace showcase
