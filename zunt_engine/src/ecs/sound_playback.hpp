// Game-facing: starting sounds on entities.
//
//   register_audio_components(scene);
//   SoundHandle chime = *load_sound(engine, "chime", "sounds/chime.wav");
//   Status started = play_sound(engine, orb, chime, SoundType::Sound3D);
//   if (!started) { /* e.g. every 3D sink is busy: try again later */ }
//
// A 3D sound comes from its entity's TransformComponent and is heard by the
// scene's AudioListenerComponent; a 2D sound plays centred. A sound plays
// out once started, even when its entity, its source or its scene goes
// meanwhile, or another scene becomes active; audio_system frees the sink
// once it has.
#pragma once

#include "ecs/components/audio_source_component.hpp"
#include "error.hpp"
#include "handles.hpp"

namespace zunt {

class Engine;
class Scene;

// Registers AudioSourceComponent, AudioListenerComponent and
// TransformComponent in the scene, each unless it is registered already.
Status register_audio_components(Scene& scene);

// Plays the sound once on a sink of the pool of `type`, for the entity of
// the active scene (which is given an AudioSourceComponent when it has
// none). The sink is the front of the pool's free queue; it moves to the
// back of the in-use queue and its index into the source, which is then
// playing. A source that still holds a sink stops it and gives it back
// first. With every sink of the pool in use the error names the pool and
// nothing changes; the game may try again later. A 3D sound on an entity
// without a TransformComponent is an error too, and changes nothing. The
// sound goes to the audio library on its first start in each form (as it
// is, or mixed down to mono for 3D); later starts share that buffer.
Status play_sound(Engine& engine, EntityHandle entity, SoundHandle sound, SoundType type);

}  // namespace zunt
