// The showcase's point set: res/fx/ring.dag.ron is a point-set graph that the
// build cooks into res/fx/ring.dag.fx.bin; the game reads that file and draws
// one small shape per point, a colour per tag, hovering above the spheres.
#pragma once

#include "zunt_game_api.hpp"

namespace showcase {

// Reads fx/ring.dag.fx.bin from the resources and adds its points to the scene.
zunt::Status add_point_set_demo(zunt::Engine& engine, zunt::Scene& scene);

}  // namespace showcase
