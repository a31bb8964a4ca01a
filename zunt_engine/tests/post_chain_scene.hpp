// The scene of the frame-rendering tests with a bright emitter added, on an
// engine with the real renderer: a plane, three lit cubes, a translucent
// square and a small emissive cube, the default lights and the placeholder
// image-based lighting; and the render graph's targets and passes 1 to 17
// installed on the renderer. Shared by the chain test and the chain
// benchmark. Needs an X server.
#pragma once

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "ecs/pbr_objects.hpp"
#include "engine.hpp"
#include "engine_test_support.hpp"
#include "graphics/render_graph.hpp"
#include "graphics/renderer.hpp"
#include "resources/default_resources.hpp"
#include "resources/mesh.hpp"
#include "resources/pbr_material.hpp"
#include "resources/texture.hpp"
#include "window/window.hpp"

namespace zunt::testing {

// A cube of side 1, outward faces counter-clockwise.
inline std::vector<MeshVertex> chain_cube_vertices(std::vector<uint32_t>& indices) {
    std::vector<MeshVertex> vertices;
    const glm::vec3 normals[] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                 {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    for (const glm::vec3& n : normals) {
        // For the ±Y faces, cross(Y, n) would be zero, so X is used as the tangent. For n =
        // (1,0,0) the other branch gives t = (0,0,-1) and b = cross(n, t) = (0,1,0).
        const glm::vec3 t =
            std::abs(n.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::cross(glm::vec3(0, 1, 0), n);
        const glm::vec3 b = glm::cross(n, t);
        const uint32_t base = uint32_t(vertices.size());
        for (const glm::vec2 c :
             {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
            MeshVertex v;
            // The corners span ±0.5 on each axis. For c = (-1,-1) on the +X face: 0.5·((1,0,0) −
            // (0,0,-1) − (0,1,0)) = (0.5, −0.5, 0.5).
            v.position = 0.5f * (n + c.x * t + c.y * b);
            // c.x runs from −1 to 1 and maps to u from 0 to 1. v is flipped, so c.y = 1 gives v =
            // 0.
            v.uv = {(c.x + 1) / 2, (1 - c.y) / 2};
            v.normal = n;
            v.tangent = t;
            v.bitangent = b;
            vertices.push_back(v);
        }
        // Since b = n × t, t × b = n. So corners 0→1→2 turn counter-clockwise when seen from
        // outside along n, and both triangles share the 0–2 diagonal.
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) {
            indices.push_back(base + i);
        }
    }
    return vertices;
}

// A flat square of side 2 in the z = 0 plane, facing -Z.
inline std::vector<MeshVertex> chain_quad_vertices() {
    // The corners are listed counter-clockwise as seen from +Z. The index list in populate
    // reverses the order so that the triangles face −Z, matching the normal.
    std::vector<MeshVertex> v(4);
    const glm::vec3 corners[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        v[i].position = corners[i];
        v[i].uv = {(corners[i].x + 1) / 2, (1 - corners[i].y) / 2};
        v[i].normal = {0, 0, -1};
        v[i].tangent = {1, 0, 0};
        v[i].bitangent = {0, 1, 0};
    }
    return v;
}

// Scale defaults to 1 and rotation to zero. Rotation is passed through as given.
inline TransformComponent chain_placed(glm::vec3 position, glm::vec3 scale = glm::vec3(1.0f),
                                       glm::vec3 rotation = glm::vec3(0.0f)) {
    TransformComponent t;
    t.position = position;
    t.rotation = rotation;
    t.scale = scale;
    return t;
}

struct ChainScene {
    platform::WindowRef window;
    // This pointer is taken from the renderer before ownership moves into the engine, so it stays
    // valid only while the engine lives.
    Renderer* renderer = nullptr;  // owned by the engine
    // Members are destroyed in reverse order of declaration, so the engine and its renderer go
    // before the window they were created on.
    std::unique_ptr<Engine> engine;
    // This points into the engine's scene manager; populate and render use it.
    Scene* scene = nullptr;
    // The camera entity is set by populate and passed to every render call.
    EntityHandle camera;
    RenderGraphTargets targets;
    // The passes 1 to 17 in chain order; owned by the renderer once
    // installed.
    std::vector<Pass*> passes;

    // Empty on success, else what failed.
    std::string build(uint32_t width, uint32_t height, const std::filesystem::path& root,
                      Journal journal) {
        platform::WindowSettings settings;
        settings.title = "zunt_post_chain";
        settings.width = width;
        settings.height = height;
        settings.visible = true;
        Result<platform::WindowRef> made_window = platform::Window::create(settings);
        if (!made_window) {
            return made_window.error()->display();
        }
        window = std::move(*made_window);
        // For 160×90 the INI text is "WINDOW_WIDTH=160\nWINDOW_HEIGHT=90\n", so the config matches
        // the window.
        const EngineConfig config = EngineConfig::from_ini(
            fmt::format("WINDOW_WIDTH={}\nWINDOW_HEIGHT={}\n", width, height));
        Result<std::unique_ptr<Renderer>> made = Renderer::create(window.share(), config);
        if (!made) {
            return made.error()->display();
        }
        // The raw pointer must be taken here, because *made is empty once it has been moved into
        // the engine.
        renderer = made->get();
        engine = std::make_unique<Engine>(std::make_unique<FakeGame>(journal, nullptr), root,
                                          std::move(*made), config);
        if (Status initialised = engine->initialize(Extent2D{width, height}); !initialised) {
            return initialised.error()->display();
        }
        // The result of create_scene is dereferenced without a check. The activation below is
        // checked.
        const SceneHandle handle = *engine->scene_manager().create_scene("post_chain");
        if (!engine->scene_manager().set_active_scene(handle)) {
            return "no active scene";
        }
        scene = *engine->scene_manager().get_scene_mut(handle);
        // The render components are registered before populate, which spawns the objects that use
        // them.
        if (!register_render_components(*scene)) {
            return "render components not registered";
        }
        if (std::string failed = populate(width, height); !failed.empty()) {
            return failed;
        }

        // The targets are created only after the scene is populated, and the passes are built
        // against these targets and the surface format.
        Result<RenderGraphTargets> made_targets = create_render_graph_targets(*renderer);
        if (!made_targets) {
            return made_targets.error()->display();
        }
        targets = *made_targets;
        std::vector<std::unique_ptr<Pass>> chain =
            build_render_graph_passes(targets, renderer->get_surface_format());
        // Raw pointers are kept before the chain is moved into the renderer. From then on the
        // renderer owns the passes, and the pointers are valid only while it lives.
        for (const std::unique_ptr<Pass>& pass : chain) {
            passes.push_back(pass.get());
        }
        if (Status installed = renderer->set_passes(std::move(chain)); !installed) {
            return installed.error()->display();
        }
        return {};
    }

    // Each call uses a fresh Timer with a "Render" context open, so timings do not build up from
    // frame to frame.
    Status render(float frame_time_ms = 16.0f) {
        Timer timer;
        timer.begin_context("Render");
        return renderer->render(camera, *scene, engine->global_components(), timer,
                                engine->resource_manager(), frame_time_ms);
    }

    // The result and then the pointer are both dereferenced, so this relies on the engine already
    // holding a RenderStateComponent.
    RenderStateComponent& render_state() {
        return **engine->get_global_component_mut<RenderStateComponent>();
    }

  private:
    std::string populate(uint32_t width, uint32_t height) {
        std::vector<uint32_t> cube_indices;
        std::vector<MeshVertex> cube_vertices = chain_cube_vertices(cube_indices);
        Result<MeshHandle> cube = add_mesh(*engine, "cube", std::move(cube_vertices), cube_indices);
        // The reversed indices (0,2,1 and 0,3,2) make the quad's triangles wind towards −Z.
        Result<MeshHandle> quad =
            add_mesh(*engine, "quad", chain_quad_vertices(), {0, 2, 1, 0, 3, 2});
        if (!cube || !quad) {
            return "meshes not added";
        }
        const PBRMaterial plane{.name = "plane",
                                .base_color = {0.30f, 0.20f, 0.10f},
                                .roughness = 0.6f,
                                .metallic = 0.2f,
                                .clear_coat_roughness = 0.2f,
                                .clear_coat = 0.3f,
                                .subsurface = 0.5f};
        const PBRMaterial glass{
            .name = "glass", .base_color = {0.1f, 0.3f, 0.6f}, .roughness = 0.4f};
        // White emission at 80 times: a one-pixel cooked emissive texture.
        Result<TextureHandle> white = engine->add_resource_internal(Texture::create(
            "lamp_emission", TextureType::Emissive,
            ResourceLoader::from_bytes(
                {'R', 'T', 'E', 'X', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 255, 255, 255, 255})));
        // If the one-pixel emissive texture is refused, its error text is what build returns.
        if (!white) {
            return white.error()->display();
        }
        // The material multiplies a warm emissive colour by a strength of 80, which makes the lamp
        // far brighter than anything else in the scene.
        const PBRMaterial lamp{.name = "lamp",
                               .base_color = {1.0f, 0.9f, 0.7f},
                               .emissive_color = {1.0f, 0.85f, 0.6f},
                               .emissive_strength = 80.0f,
                               .emissive_texture = *white};
        Result<PBRMaterialHandle> plane_handle = add_pbr_material(*engine, plane);
        Result<PBRMaterialHandle> glass_handle = add_pbr_material(*engine, glass);
        Result<PBRMaterialHandle> lamp_handle = add_pbr_material(*engine, lamp);
        // The first material that failed to be added reports its error.
        for (const Result<PBRMaterialHandle>* made : {&plane_handle, &glass_handle, &lamp_handle}) {
            if (!*made) {
                return made->error()->display();
            }
        }
        Result<MaterialHandle> lit = engine->resource_manager().get_resource_handle<Material>(
            default_resources::kLitMaterial);
        if (!lit) {
            return lit.error()->display();
        }
        // The quad has side 2, so a scale of (2, 2, 1) makes the plane 4 × 4 at z = 6. Because
        // each later spawn is joined with &&, the spawns after the first failure are skipped.
        bool spawned = spawn_pbr_object(*engine, *scene, chain_placed({0, 0, 6}, {2, 2, 1}), *quad,
                                        *plane_handle)
                           .has_value();
        // The three lit cubes stand at z = 8, scaled to 0.8 and turned by (20, 30, 0). They use
        // the default lit material, not a PBR one.
        for (const glm::vec3 p : {glm::vec3(-4, 2, 8), glm::vec3(4, 2, 8), glm::vec3(0, 2.6f, 8)}) {
            spawned = spawned &&
                      spawn_pbr_object(*engine, *scene,
                                       chain_placed(p, glm::vec3(0.8f), {20, 30, 0}), *cube, *lit)
                          .has_value();
        }
        spawned =
            spawned && spawn_pbr_object(*engine, *scene, chain_placed({4, -2, 5}, {0.8f, 0.8f, 1}),
                                        *quad, *glass_handle, 0.5f)
                           .has_value();
        // The lamp hangs in front of the sky, lower left.
        spawned = spawned && spawn_pbr_object(*engine, *scene,
                                              chain_placed({-3.2f, -1.1f, 6}, glm::vec3(0.35f)),
                                              *cube, *lamp_handle)
                                 .has_value();
        if (!spawned) {
            return "objects not spawned";
        }
        // As in the frame tests: the background (the white placeholder
        // environment) takes the fog colour.
        render_state().fog_color = {0.2f, 0.45f, 0.7f};
        // A custom aspect of width / height, e.g. 160 / 90 ≈ 1.78, keeps the projection matched to
        // the window.
        CameraComponent lens;
        lens.aspect = CameraAspect{AspectMode::Custom, float(width) / float(height)};
        // The camera sits at the origin with no rotation; the objects are placed at z between 5
        // and 8.
        Result<EntityHandle> eye = spawn_camera(*scene, chain_placed({0, 0, 0}), lens);
        if (!eye) {
            return eye.error()->display();
        }
        camera = *eye;
        return {};
    }
};

}  // namespace zunt::testing
