// The showcase's sounds: the glowing orb chimes softly, heard from where it
// is (the chime pans as the camera orbits), and B plays a short blip in the
// middle. The camera is the listener.
#pragma once

#include "zunt_game_api.hpp"

namespace showcase {

// Loads sounds/chime.wav and sounds/blip.wav, makes the camera the listener,
// starts the chime at the orb and adds the system that keeps it going and
// plays the blip.
zunt::Status add_showcase_audio(zunt::Engine& engine, zunt::Scene& scene, zunt::EntityHandle orb,
                                zunt::EntityHandle camera);

}  // namespace showcase
