// The smallest complete game: a turning cube, a light and a camera. Space
// reverses the cube's turn. Copy this folder to start a game of your own.
#include <cstdio>

#include "zunt_game_api.hpp"

using namespace zunt;

// A component of the game's own: how fast an entity turns, in degrees a second.
struct Turn {
    float speed = 45.0f;
};

// Runs every frame: turns each entity that has a Turn; Space reverses it.
Status turn_system(Engine& engine) {
    ZUNT_TRY(input, engine.input());
    ZUNT_TRY(time, engine.time());
    ZUNT_TRY(scene, engine.active_scene());
    const bool reverse = input->key_just_pressed(KeyCode::Space);
    if (reverse) {
        std::printf("Space: the cube turns the other way\n");
        std::fflush(stdout);
    }
    ZUNT_TRY(turning, scene->iterate_mut<TransformComponent, Turn>());
    for (auto [entity, transform, turn] : turning) {
        turn.speed = reverse ? -turn.speed : turn.speed;
        transform.rotation.y += turn.speed * time->delta;
    }
    return {};
}

class Minimal final : public ZuntGame {
  public:
    Status start(Engine& engine) override {
        ZUNT_TRY(handle, engine.scene_manager().create_scene("main"));
        ZUNT_CHECK(engine.scene_manager().set_active_scene(handle));
        ZUNT_TRY(scene, engine.scene_manager().get_scene_mut(handle));
        ZUNT_CHECK(register_render_components(*scene));
        ZUNT_CHECK(scene->register_component<Turn>());

        // res/models/cube.obj, which the build cooked into cube.cooked_mesh.
        ZUNT_TRY(cube, load_mesh(engine, "cube", "models/cube.obj"));
        ZUNT_TRY(orange, add_pbr_material(engine, {.name = "orange",
                                                   .base_color = {0.9f, 0.35f, 0.05f},
                                                   .roughness = 0.4f}));
        ZUNT_TRY(box, spawn_pbr_object(engine, *scene, {}, cube, orange));
        ZUNT_CHECK(scene->add_component(box, Turn{}));

        // A camera above and in front of the cube, looking at it; one sun.
        CameraComponent camera;
        camera.look_at = LookAt{.present = 1, .x = 0.0f, .y = 0.0f, .z = 0.0f};
        ZUNT_CHECK(spawn_camera(*scene, {.position = {0.0f, 1.5f, 3.5f}}, camera));
        ZUNT_TRY(render, engine.render_state_mut());
        render->lights[0] = {.direction = {0.5f, -1.0f, -0.4f}, .intensity = 6.0f};
        return engine.add_system("turn", &turn_system, UpdatePhase::Game);
    }
};

ZUNT_EXPORT_GAME(Minimal)
