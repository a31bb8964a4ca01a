#include "ecs/systems/rendering_system.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ecs/components/camera_component.hpp"
#include "ecs/components/gui_component.hpp"
#include "ecs/components/transform_component.hpp"
#include "engine.hpp"
#include "graphics/pass.hpp"
#include "graphics/pass_gui.hpp"
#include "graphics/render_graph.hpp"

namespace zunt {
namespace {

// The first run: the seventeen targets, the surface format, the passes 1
// to 17, the GUI pass, then the whole list through set_passes. Draws
// nothing. A failure leaves the flag false, so the next frame builds again.
Status build_render_graph(Engine& engine) {
    ZuntRenderer& renderer = engine.renderer();
    Result<RenderGraphTargets> targets = create_render_graph_targets(renderer);
    if (!targets) {
        return std::unexpected(std::move(targets.error()));
    }
    const WGPUTextureFormat surface_format = renderer.get_surface_format();
    std::vector<std::unique_ptr<Pass>> passes = build_render_graph_passes(*targets, surface_format);

    Result<const GuiComponent*> gui = engine.get_global_component<GuiComponent>();
    if (!gui) {
        return std::unexpected(std::move(gui.error()));
    }
    // 18. The debug window over everything, with a new share of the
    //     GuiComponent's client.
    passes.push_back(std::make_unique<PassGui>((*gui)->client, 1.0f));

    if (Status installed = renderer.set_passes(std::move(passes)); !installed) {
        return installed;
    }
    Result<RenderStateComponent*> state = engine.get_global_component_mut<RenderStateComponent>();
    if (!state) {
        return std::unexpected(std::move(state.error()));
    }
    (*state)->render_graph_built = true;
    return {};
}

// The frame's camera, and the first active camera passed over for having no
// transform to place it.
struct CameraChoice {
    std::optional<EntityHandle> chosen;
    std::optional<EntityHandle> without_transform;
};

// Updates every automatic camera's aspect from the render size and its
// (resolved) viewport, and picks the first active camera in entity order that
// has a TransformComponent.
Result<CameraChoice> choose_camera(Engine& engine) {
    const Extent2D render_size = engine.renderer().get_render_size();
    Result<Scene*> scene = engine.active_scene();
    if (!scene) {
        return std::unexpected(std::move(scene.error()));
    }
    auto cameras = (*scene)->get_one_component_iterator_mut<CameraComponent>();
    if (!cameras) {
        return std::unexpected(std::move(cameras.error()));
    }
    CameraChoice choice;
    for (auto [entity, camera] : *cameras) {
        if (camera.aspect.mode == AspectMode::Automatic) {
            const Viewport viewport = engine.renderer().resolve_render_viewport(camera.viewport);
            camera.aspect.ratio =
                (viewport.width * static_cast<float>(render_size.width)) /
                (std::max(viewport.height, 0.000001f) * static_cast<float>(render_size.height));
        }
        if (choice.chosen || !camera.active) {
            continue;
        }
        // The passes place the view at the camera's transform.
        if ((*scene)->has_component<TransformComponent>(entity)) {
            choice.chosen = entity;
        } else if (!choice.without_transform) {
            choice.without_transform = entity;
        }
    }
    return choice;
}

// The error for an active camera that was not drawn from: what is missing and
// which camera, if any, was drawn from instead.
BoxedError camera_without_transform(EntityHandle camera, std::optional<EntityHandle> drawn) {
    std::string text = fmt::format(
        "Camera entity (version {}, index {}) is active but has no TransformComponent, so it "
        "cannot be drawn from",
        camera.version, camera.index);
    if (drawn) {
        text += fmt::format("; drawing from camera entity (version {}, index {}) instead",
                            drawn->version, drawn->index);
    } else {
        text += ". " + EngineError::NoActiveCamera().display();
    }
    return make_text_error(std::move(text));
}

Status end_timer(Timer& timer) {
    if (Status ended = timer.end_context(); !ended) {
        return ended;
    }
    return timer.end_context();
}

}  // namespace

Status rendering_system(Engine& engine) {
    Timer timer =
        engine.system_manager().take_spare_timer("rendering_system", UpdatePhase::PostGame);
    timer.begin_context("rendering_system update");

    Result<RenderStateComponent*> state = engine.get_global_component_mut<RenderStateComponent>();
    if (!state) {
        return std::unexpected(std::move(state.error()));
    }
    if (!(*state)->render_graph_built) {
        return build_render_graph(engine);
    }
    // Every pass reads the settings as they are now.
    engine.render_state_check().mend(**state, &engine.renderer());

    timer.record("Get active camera");
    Result<CameraChoice> choice = choose_camera(engine);
    if (!choice) {
        // No active scene: the window still gets a frame, so that the loop
        // waits for the display instead of spinning.
        const EngineError* error = choice.error() ? choice.error()->as_engine_error() : nullptr;
        if (error != nullptr && error->kind() == EngineError::Kind::NoActiveScene) {
            (void)engine.renderer().present_cleared_frame();
        }
        return std::unexpected(std::move(choice.error()));
    }
    if (!choice->chosen) {
        // Nothing to draw: the window still gets a frame, so that the loop
        // waits for the display instead of spinning.
        (void)engine.renderer().present_cleared_frame();
        if (choice->without_transform) {
            return std::unexpected(camera_without_transform(*choice->without_transform, {}));
        }
        return fail(EngineError::NoActiveCamera());
    }
    const EntityHandle camera = *choice->chosen;

    timer.begin_context("Render");
    Result<const Scene*> scene = std::as_const(engine).active_scene();
    if (!scene) {
        return std::unexpected(std::move(scene.error()));
    }
    Status rendered = engine.renderer().render(camera, **scene, engine.global_components(), timer,
                                               engine.resource_manager(), engine.frame_time_ms());
    if (!rendered) {
        if (is_renderer_error(rendered.error(), RendererError::Kind::SurfaceOutOfMemory)) {
            fatal_stop("Critical: Renderer error, system out of memory");
        }
        // A lost surface skips the frame quietly.
        if (!is_renderer_error(rendered.error(), RendererError::Kind::SurfaceLost)) {
            return rendered;
        }
    }
    if (Status ended = end_timer(timer); !ended) {
        return ended;
    }
    if (Status handed = engine.system_manager().update_system_timer(
            "rendering_system", UpdatePhase::PostGame, std::move(timer));
        !handed) {
        return handed;
    }
    // Drawn from a later camera; the engine logs this at most once a second.
    if (choice->without_transform) {
        return std::unexpected(camera_without_transform(*choice->without_transform, camera));
    }
    return {};
}

}  // namespace zunt
