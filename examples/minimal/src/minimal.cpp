// The smallest complete game: a turning cube, a light and a camera. Space
// reverses the cube's turn. Copy this folder to start a game of your own.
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
        // On standard error, like the engine's own lines (target "default").
        ZUNT_LOG_INFO("default", "Space: the cube turns the other way");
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
                                                   .base_color = {0.8f, 0.16f, 0.02f},
                                                   .roughness = 0.4f}));
        ZUNT_TRY(box, spawn_pbr_object(engine, *scene, {}, cube, orange));
        ZUNT_CHECK(scene->add_component(box, Turn{}));

        // A camera above and in front of the cube, looking at it.
        const glm::vec3 eye{0.0f, 1.5f, 3.5f};
        CameraComponent camera;
        camera.look_at = LookAt{.present = 1, .x = 0.0f, .y = 0.0f, .z = 0.0f};
        ZUNT_CHECK(spawn_camera(*scene, {.position = eye}, camera));

        // The engine starts with a flat white sky that lights everything
        // evenly, a colour grade that lifts blue, and a focus 6 units away: a
        // dark blue background instead (fog_color tints the sky), little
        // light from the sky, no grade, one sun and a soft fill, and the
        // focus on the cube (docs/records.md has them all).
        ZUNT_TRY(render, engine.render_state_mut());
        render->fog_color = {0.02f, 0.03f, 0.06f};
        render->ibl_intensity = 0.1f;
        render->grade_mix = 0.0f;
        render->lights[0] = {.direction = {0.5f, -1.0f, -0.4f}, .intensity = 3.0f};
        render->lights[1].intensity = 0.3f;
        render->lights[2].intensity = 0.0f;
        render->dof_focus_point = 3.8f;  // the camera's distance to the cube

        ZUNT_LOG_INFO("default", "Minimal started: Space reverses the cube");
        return engine.add_system("turn", &turn_system, UpdatePhase::Game);
    }
};

ZUNT_EXPORT_GAME(Minimal)
