// The showcase: a small scene that shows what the renderer does.
//
// Two rows of spheres run from glossy to rough, one of plastic and one of
// gold. Behind them stand a spinning copper cube, a clear-coated blue cube and
// a sphere of wax; in front lie a glowing orb and a glass ball seen through;
// all of it on a tiled floor whose texture the build cooked from res/textures/tiles.png. The
// camera orbits slowly; the engine draws its debug window on top.
//
// Controls: drag with the left mouse button, or A/D/W/S and the arrow keys,
// to turn the camera; the wheel or Q/E zooms; Space stops and restarts the
// automatic orbit. The orb chimes where it stands; B plays a blip
// (showcase_audio.cpp).
//
// Sections:
//   1. Meshes made in code: a floor, a cube and a sphere
//   2. Materials
//   3. Sky and image-based lighting
//   4. The scene
//   5. Systems: the orbiting camera and the spinning objects
//   6. The game object
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/constants.hpp>

#include "clip_recording.hpp"
#include "cooked_assets.hpp"
#include "game_object_ref.hpp"
#include "point_set_demo.hpp"
#include "showcase_audio.hpp"
#include "showcase_panel.hpp"
#include "zunt_game_api.hpp"

namespace showcase {

using namespace zunt;

// --- 1. Meshes made in code ----------------------------------------------------------------------
//
// Triangles are counter-clockwise seen from outside (back faces are culled);
// +Y is up.

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
};

MeshVertex vertex(glm::vec3 position, glm::vec2 uv, glm::vec3 normal, glm::vec3 tangent) {
    return MeshVertex{position, uv, normal, tangent, glm::cross(normal, tangent)};
}

// A square of side `size` at y = 0, facing up, its texture repeated `repeats`
// times along each side.
MeshData make_floor(float size, float repeats) {
    const float h = size * 0.5f;
    const glm::vec3 up{0.0f, 1.0f, 0.0f};
    const glm::vec3 x{1.0f, 0.0f, 0.0f};
    return MeshData{
        {vertex({-h, 0.0f, -h}, {0.0f, 0.0f}, up, x), vertex({-h, 0.0f, h}, {0.0f, repeats}, up, x),
         vertex({h, 0.0f, h}, {repeats, repeats}, up, x),
         vertex({h, 0.0f, -h}, {repeats, 0.0f}, up, x)},
        {0, 1, 2, 0, 2, 3}};
}

// A cube of side 1 around the origin: four vertices per face, so that every
// face has its own normal.
MeshData make_cube() {
    struct Face {
        glm::vec3 normal;
        glm::vec3 tangent;
    };
    const Face faces[] = {
        {{1, 0, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}},  {{0, 0, -1}, {-1, 0, 0}},
    };
    MeshData mesh;
    for (const Face& face : faces) {
        const glm::vec3 bitangent = glm::cross(face.normal, face.tangent);
        const auto first = static_cast<uint32_t>(mesh.vertices.size());
        // Corners counter-clockwise about the normal.
        const glm::vec2 corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const glm::vec2 c : corners) {
            const glm::vec3 position = 0.5f * (face.normal + c.x * face.tangent + c.y * bitangent);
            mesh.vertices.push_back(
                vertex(position, {(c.x + 1) * 0.5f, (1 - c.y) * 0.5f}, face.normal, face.tangent));
        }
        for (const uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) {
            mesh.indices.push_back(first + i);
        }
    }
    return mesh;
}

// A sphere of radius 1 from `rings` bands of latitude and `segments` of
// longitude; the texture wraps once around it.
MeshData make_sphere(uint32_t rings, uint32_t segments) {
    MeshData mesh;
    for (uint32_t r = 0; r <= rings; ++r) {
        const float theta = glm::pi<float>() * static_cast<float>(r) / rings;  // from the top
        for (uint32_t s = 0; s <= segments; ++s) {
            const float phi = glm::two_pi<float>() * static_cast<float>(s) / segments;
            const glm::vec3 normal{std::sin(theta) * std::sin(phi), std::cos(theta),
                                   std::sin(theta) * std::cos(phi)};
            const glm::vec3 tangent{std::cos(phi), 0.0f, -std::sin(phi)};
            const glm::vec2 uv{static_cast<float>(s) / segments, static_cast<float>(r) / rings};
            mesh.vertices.push_back(vertex(normal, uv, normal, tangent));
        }
    }
    const uint32_t row = segments + 1;
    for (uint32_t r = 0; r < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t a = r * row + s;  // b below a, c beside a, d below c
            const uint32_t b = a + row;
            const uint32_t c = a + 1;
            const uint32_t d = b + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, c, c, b, d});
        }
    }
    return mesh;
}

// --- 2. Materials --------------------------------------------------------------------------------
//
// Colours are linear RGB. Metals take their colour from the base colour and
// have metallic 1; dielectrics (plastic, wax, glass, stone) have metallic 0.

constexpr glm::vec3 kPlasticRed{0.60f, 0.05f, 0.04f};
constexpr glm::vec3 kGold{1.00f, 0.71f, 0.29f};
constexpr int kRowLength = 5;

// Roughness of sphere `i` of a row: from glossy to rough.
float row_roughness(int i) {
    return 0.05f + 0.9f * static_cast<float>(i) / (kRowLength - 1);
}

// --- 3. Sky and image-based lighting -------------------------------------------------------------
//
// The engine starts with flat placeholders for the sky and for the light the
// sky casts. The showcase's build cooks a studio sky (res/sky/showcase.studio)
// and its image-based lighting, and points the render state at the cooked
// files (cooked_assets.cpp):
//   environment   the sky seen behind everything (32-bit float, equirectangular)
//   specular      the sky prefiltered for five roughnesses, one mip level each
//   irradiance    the light the sky casts on a surface facing each direction
//   brdf_lut      the split-sum BRDF table, by n.v (across) and roughness (down)

// Three directional lights (the render state holds three): a warm key light
// from high on one side, which is also the sun in the sky, a cool fill from
// the other side and a faint light from behind. Intensities suit the tone
// curve, which shows radiance 1 as white.
void set_up_lights(RenderStateComponent& state) {
    state.lights[0] = {glm::normalize(glm::vec3(0.55f, -0.75f, 0.4f)), {1.0f, 0.94f, 0.85f}, 1.6f};
    state.lights[1] = {glm::normalize(glm::vec3(-0.7f, -0.35f, 0.6f)), {0.55f, 0.65f, 0.9f}, 0.35f};
    state.lights[2] = {glm::normalize(glm::vec3(0.0f, -0.4f, -0.9f)), {0.9f, 0.9f, 1.0f}, 0.5f};
}

// Sets the lights and the four sky textures of the render state.
Status set_up_sky_lighting(Engine& engine, RenderStateComponent& state) {
    set_up_lights(state);
    return set_up_cooked_sky(engine, state);
}

// --- 4. The scene --------------------------------------------------------------------------------

// Game components: a spin about the vertical axis in degrees per second.
struct Spin {
    float degrees_per_second = 0.0f;
};

// The camera's orbit around `target` (a global component of the game).
struct OrbitCamera {
    EntityHandle camera;
    glm::vec3 target{0.0f, 0.55f, 0.4f};
    float yaw = 195.0f;   // degrees about +Y; at 0 the camera is on the +Z side
    float pitch = 22.0f;  // degrees above the horizon
    float distance = 9.0f;
    bool orbiting = true;
    float orbit_speed = 6.0f;  // degrees per second while orbiting
    glm::vec2 last_mouse{0.0f, 0.0f};
};

// The meshes and materials, then the entities.
Status build_scene(Engine& engine, Scene& scene) {
    ZUNT_CHECK(register_render_components(scene));
    ZUNT_CHECK(scene.register_component<Spin>());

    const MeshData floor_data = make_floor(24.0f, 8.0f);
    const MeshData cube_data = make_cube();
    const MeshData sphere_data = make_sphere(32, 64);
    ZUNT_TRY(floor, add_mesh(engine, "floor", floor_data.vertices, floor_data.indices));
    ZUNT_TRY(cube, add_mesh(engine, "cube", cube_data.vertices, cube_data.indices));
    ZUNT_TRY(sphere, add_mesh(engine, "sphere", sphere_data.vertices, sphere_data.indices));

    // The floor texture: the engine reads textures/tiles.cooked_tex, which the
    // build's cook step made from the PNG beside it (likewise the glow below).
    ZUNT_TRY(tiles,
             engine.add_resource_internal(Texture::create(
                 "tiles", TextureType::Color, ResourceLoader::from_path("textures/tiles.png"))));
    ZUNT_TRY(stone,
             add_pbr_material(
                 engine, {.name = "floor_stone", .roughness = 0.8f, .base_color_texture = tiles}));
    ZUNT_CHECK(spawn_pbr_object(engine, scene, {}, floor, stone));

    // Two rows of spheres, glossy on the left to rough on the right.
    for (int i = 0; i < kRowLength; ++i) {
        const float x = (2.0f - static_cast<float>(i)) * 1.25f;
        const float roughness = row_roughness(i);
        ZUNT_TRY(plastic, add_pbr_material(engine, {.name = "plastic_" + std::to_string(i),
                                                    .base_color = kPlasticRed,
                                                    .roughness = roughness}));
        ZUNT_TRY(gold, add_pbr_material(engine, {.name = "gold_" + std::to_string(i),
                                                 .base_color = kGold,
                                                 .roughness = roughness,
                                                 .metallic = 1.0f}));
        const TransformComponent front{.position = {x, 0.5f, -1.0f}, .scale = glm::vec3(0.5f)};
        const TransformComponent back{.position = {x, 0.5f, 0.6f}, .scale = glm::vec3(0.5f)};
        ZUNT_CHECK(spawn_pbr_object(engine, scene, front, sphere, plastic));
        ZUNT_CHECK(spawn_pbr_object(engine, scene, back, sphere, gold));
    }

    // Behind the rows: a spinning copper cube, a clear-coated blue cube and a
    // sphere of wax (light scatters under its surface).
    ZUNT_TRY(copper, add_pbr_material(engine, {.name = "copper",
                                               .base_color = {0.95f, 0.48f, 0.28f},
                                               .roughness = 0.35f,
                                               .metallic = 1.0f}));
    ZUNT_TRY(paint, add_pbr_material(engine, {.name = "blue_paint",
                                              .base_color = {0.03f, 0.12f, 0.45f},
                                              .roughness = 0.45f,
                                              .clear_coat_roughness = 0.05f,
                                              .clear_coat = 1.0f}));
    ZUNT_TRY(wax, add_pbr_material(engine, {.name = "wax",
                                            .base_color = {0.8f, 0.42f, 0.16f},
                                            .roughness = 0.55f,
                                            .subsurface = 0.5f}));
    ZUNT_TRY(
        copper_cube,
        spawn_pbr_object(engine, scene, {.position = {0.0f, 0.65f, 2.6f}, .scale = glm::vec3(1.3f)},
                         cube, copper));
    ZUNT_CHECK(scene.add_component(copper_cube, Spin{20.0f}));
    ZUNT_CHECK(spawn_pbr_object(
        engine, scene,
        {.position = {2.7f, 0.5f, 2.3f}, .rotation = {0.0f, 30.0f, 0.0f}, .scale = glm::vec3(1.0f)},
        cube, paint));
    ZUNT_CHECK(spawn_pbr_object(
        engine, scene, {.position = {-2.7f, 0.6f, 2.3f}, .scale = glm::vec3(0.6f)}, sphere, wax));

    // In front: a glowing orb (its light blooms) and a glass ball drawn by the
    // translucent pass (opacity below 1).
    ZUNT_TRY(glow_texture,
             engine.add_resource_internal(Texture::create(
                 "glow", TextureType::Emissive, ResourceLoader::from_path("textures/glow.png"))));
    ZUNT_TRY(glow, add_pbr_material(engine, {.name = "glow",
                                             .base_color = {0.3f, 0.05f, 0.02f},
                                             .roughness = 0.4f,
                                             .emissive_strength = 5.0f,
                                             .emissive_texture = glow_texture}));
    ZUNT_TRY(glass, add_pbr_material(engine, {.name = "glass",
                                              .base_color = {0.55f, 0.8f, 0.95f},
                                              .roughness = 0.05f,
                                              .clear_coat_roughness = 0.02f,
                                              .clear_coat = 1.0f}));
    ZUNT_TRY(orb, spawn_pbr_object(engine, scene,
                                   {.position = {0.9f, 0.3f, -2.4f}, .scale = glm::vec3(0.3f)},
                                   sphere, glow));
    ZUNT_CHECK(spawn_pbr_object(engine, scene,
                                {.position = {-2.0f, 0.7f, -2.7f}, .scale = glm::vec3(0.7f)},
                                sphere, glass, 0.35f));

    // Above the rows: points that the build cooked from a point-set graph.
    ZUNT_CHECK(add_point_set_demo(engine, scene));

    // Two models cooked from an OBJ and a GLB file.
    ZUNT_CHECK(spawn_cooked_models(engine, scene));

    // The camera; camera_system places it every frame.
    CameraComponent lens;
    lens.fov = 50.0f;
    lens.far = 200.0f;
    ZUNT_TRY(camera, spawn_camera(scene, {}, lens));
    ZUNT_CHECK(add_showcase_audio(engine, scene, orb, camera));
    return engine.add_global_component(OrbitCamera{.camera = camera});
}

// --- 5. Systems ----------------------------------------------------------------------------------

// Reads the controls, moves the orbit on, places the camera and keeps the
// orbit's target in focus.
Status camera_system(Engine& engine) {
    ZUNT_TRY(orbit_pointer, engine.get_global_component_mut<OrbitCamera>());
    ZUNT_TRY(input_pointer, engine.input());
    ZUNT_TRY(time, engine.time());
    OrbitCamera& orbit = *orbit_pointer;
    const InputComponent& input = *input_pointer;
    const float dt = animation_step(engine, std::min(time->delta, 0.1f));

    if (input.key_just_pressed(KeyCode::Space)) {
        orbit.orbiting = !orbit.orbiting;
    }
    const auto axis = [&](KeyCode minus_a, KeyCode minus_b, KeyCode plus_a, KeyCode plus_b) {
        return static_cast<float>(input.key_held(plus_a) || input.key_held(plus_b)) -
               static_cast<float>(input.key_held(minus_a) || input.key_held(minus_b));
    };
    const float turn_speed = 60.0f;  // degrees per second
    orbit.yaw += axis(KeyCode::KeyA, KeyCode::ArrowLeft, KeyCode::KeyD, KeyCode::ArrowRight) *
                 turn_speed * dt;
    orbit.pitch +=
        axis(KeyCode::KeyS, KeyCode::ArrowDown, KeyCode::KeyW, KeyCode::ArrowUp) * turn_speed * dt;
    orbit.distance *=
        std::pow(1.5f, axis(KeyCode::KeyE, KeyCode::KeyE, KeyCode::KeyQ, KeyCode::KeyQ) * dt);
    // The host's wheel lines arrive as the frame's mouse movement.
    orbit.distance *= std::pow(0.9f, input.mouse_delta.y);
    if (input.mouse_button_held(MouseButtonIndex::Left) &&
        !input.mouse_button_just_pressed(MouseButtonIndex::Left)) {
        const glm::vec2 moved = input.mouse_position - orbit.last_mouse;
        orbit.yaw -= moved.x * 0.25f;
        orbit.pitch += moved.y * 0.25f;
    }
    orbit.last_mouse = input.mouse_position;
    if (orbit.orbiting) {
        orbit.yaw += orbit.orbit_speed * dt;
    }
    orbit.pitch = std::clamp(orbit.pitch, 3.0f, 80.0f);
    orbit.distance = std::clamp(orbit.distance, 3.0f, 25.0f);

    ZUNT_TRY(scene, engine.active_scene());
    ZUNT_TRY(transform, scene->get_component_mut<TransformComponent>(orbit.camera));
    ZUNT_TRY(camera, scene->get_component_mut<CameraComponent>(orbit.camera));
    const float yaw = glm::radians(orbit.yaw);
    const float pitch = glm::radians(orbit.pitch);
    const glm::vec3 offset{std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                           std::cos(pitch) * std::cos(yaw)};
    transform->position = orbit.target + orbit.distance * offset;
    camera->look_at = LookAt{1, orbit.target.x, orbit.target.y, orbit.target.z};

    ZUNT_TRY(state, engine.render_state_mut());
    state->dof_focus_point = orbit.distance;
    return {};
}

// Turns every entity with a Spin about its vertical axis.
Status spin_system(Engine& engine) {
    ZUNT_TRY(time, engine.time());
    const float dt = animation_step(engine, time->delta);
    ZUNT_TRY(scene, engine.active_scene());
    ZUNT_TRY(view, (scene->iterate_mut<TransformComponent, Spin>()));
    for (auto [entity, transform, spin] : view) {
        transform.rotation.y =
            std::fmod(transform.rotation.y + spin.degrees_per_second * dt, 360.0f);
    }
    return {};
}

// --- 6. The game object --------------------------------------------------------------------------

class Showcase final : public ZuntGame {
  public:
    Status start(Engine& engine) override {
        ZUNT_TRY(handle, engine.scene_manager().create_scene("showcase"));
        ZUNT_CHECK(engine.scene_manager().set_active_scene(handle));
        ZUNT_TRY(scene, engine.scene_manager().get_scene_mut(handle));
        ZUNT_CHECK(build_scene(engine, *scene));

        // Render settings: the sky and its light, and a softer depth of field
        // than the default.
        ZUNT_TRY(state, engine.render_state_mut());
        ZUNT_CHECK(set_up_sky_lighting(engine, *state));
        state->dof_focus_scale = 1.5f;

        ZUNT_CHECK(engine.add_system("showcase_camera", &camera_system, UpdatePhase::Game));
        ZUNT_CHECK(engine.add_system("showcase_spin", &spin_system, UpdatePhase::Game));
        ZUNT_CHECK(add_showcase_panel(engine));
        // With ZUNT_SHOWCASE_CLIP set: record a clip, then close.
        ZUNT_CHECK(start_clip_recording_if_asked(engine));
        return {};
    }
};

}  // namespace showcase

ZUNT_EXPORT_GAME(showcase::Showcase)
