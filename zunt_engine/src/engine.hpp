// The engine: everything one running game owns, and its frame update.
//
// Built by the runtime from a game object, the game's resources directory, a
// renderer and the configuration; initialised once; updated once per frame;
// shut down once; then destroyed. Everything runs on one thread. Systems,
// resource initialisation, render passes and the game reach the state they
// need through it.
//
// Sections: construction and lifecycle; global components; scenes and
// systems; resources; window size and input; accessors.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_config.hpp"
#include "ecs/component_storage.hpp"
#include "ecs/components/deferred_update_component.hpp"
#include "ecs/components/input_component.hpp"
#include "ecs/components/input_event.hpp"
#include "ecs/components/render_state_component.hpp"
#include "ecs/components/time_component.hpp"
#include "ecs/scene_manager.hpp"
#include "ecs/systems/system_manager.hpp"
#include "error.hpp"
#include "extent.hpp"
#include "graphics/render_state_check.hpp"
#include "graphics/zunt_renderer.hpp"
#include "input/input_queue.hpp"
#include "resources/resource_manager.hpp"
#include "style.hpp"
#include "type_key.hpp"
#include "zunt_game.hpp"

union SDL_Event;

namespace zunt {
namespace logging {
struct LoggerBridge;
}

class Engine {
  public:
    // Run once by shutdown, in registration order.
    using ShutdownCallback = std::move_only_function<void(Engine&)>;

    // --- Construction and lifecycle -------------------------------------

    // Reads MAX_ENTITIES (1000 when missing or invalid) for the scene
    // manager and builds the phases PreGame, Game and PostGame. Cannot fail.
    Engine(std::unique_ptr<ZuntGame> game, std::filesystem::path project_root,
           std::unique_ptr<ZuntRenderer> renderer, EngineConfig config);
    // Releases, in this order: the game object (while its library is still
    // loaded), the renderer, the scenes, the systems, the resources, the
    // global components, the input queue and the shutdown callbacks.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Stores the window size (800 by 600 when none is given), adds the six
    // global components and the six built-in systems, creates the default
    // resources, and starts the game. The first failure is returned.
    Status initialize(std::optional<Extent2D> window_size);
    // Takes the game object out, runs its start and puts it back. With
    // PANIC_ON_GAME_ERRORS true (also when missing or invalid) a failure is
    // returned as "Game error: ..."; with false it is logged under "engine".
    Status start_game();
    // Runs the enabled systems of every phase, each under its own timer, then
    // sets frame_time_ms to this frame's duration.
    void update(uint64_t seconds, uint32_t nanos);
    // Runs every shutdown callback once, in registration order.
    void shutdown();
    // Stores the size and passes it to the renderer (which ignores zero).
    void resize(uint32_t width, uint32_t height);

    // Registers the default storages and resources; called by initialize.
    Status create_default_resources();

    // --- Global components ----------------------------------------------

    // GlobalComponentNotFound (T's short name) when T is absent, of another
    // type, or taken out.
    template <class T>
    Result<T*> get_global_component_mut() {
        return component_storage::get_global_component_mut_from<T>(global_components_);
    }
    template <class T>
    Result<const T*> get_global_component() const {
        return component_storage::get_global_component_from<T>(global_components_);
    }
    // GlobalComponentAlreadyExists (T's short name) when T is present.
    template <class T>
    Status add_global_component(T component) {
        return component_storage::add_global_component_to<T>(global_components_,
                                                             std::move(component));
    }

    // The game's view of the built-in global components.
    Result<const TimeComponent*> time() const { return get_global_component<TimeComponent>(); }
    Result<const InputComponent*> input() const { return get_global_component<InputComponent>(); }
    Result<RenderStateComponent*> render_state_mut() {
        return get_global_component_mut<RenderStateComponent>();
    }

    // Queues work for this frame's post-game phase (or the next frame's, when
    // queued by a deferred update itself). GlobalComponentNotFound without a
    // DeferredUpdateComponent.
    Status queue_deferred_update(std::unique_ptr<DeferredUpdateRequest> request);
    // The same for a callable `Status(Engine&)`.
    template <class F>
    requires std::is_invocable_r_v<Status, F&, Engine&> Status queue_deferred_update(F&& function) {
        return queue_deferred_update(make_deferred_update(std::forward<F>(function)));
    }

    // --- Scenes and systems ---------------------------------------------

    // The active scene; NoActiveScene or InvalidSceneHandle.
    Result<Scene*> active_scene() { return scene_manager_.get_active_scene_mut(); }
    Result<const Scene*> active_scene() const { return scene_manager_.get_active_scene(); }

    // The entities of the active scene that have both A and B, read-only;
    // NoActiveScene, or the errors of SceneManager::get_two_component_iterator.
    template <class A, class B>
    ViewResult<ComponentView<false, A, B>> iterate_two_components() const {
        const SceneHandle active = scene_manager_.active_scene_handle();
        if (active.is_null()) {
            return fail(EngineError::NoActiveScene());
        }
        return scene_manager_.get_two_component_iterator<A, B>(active);
    }

    // A system runs first in the frame after it was added when added to the
    // phase being run, in this frame when added to a later phase.
    Status add_system(std::string name, SystemFunction function, UpdatePhase phase) {
        return system_manager_.add_system(std::move(name), function, phase);
    }
    Status set_system_enabled(std::string_view name, UpdatePhase phase, bool enabled) {
        return system_manager_.set_system_enabled(name, phase, enabled);
    }
    void add_shutdown_callback(ShutdownCallback callback) {
        shutdown_callbacks_.push_back(std::move(callback));
    }

    // --- Resources --------------------------------------------------------

    // Initialises the resource (Texture, Shader or Material) and stores it.
    // A failed initialisation releases it and fails with
    // "Adding Resource <type> failed: <error>"; the storage's errors come back
    // unchanged. A stored Shader or Material is given its own handle.
    template <class T>
    Result<typename T::Handle> add_resource_internal(T resource);

    // --- Window size and input --------------------------------------------

    Extent2D window_size() const { return Extent2D{window_width_, window_height_}; }
    // Asks the host for a window size; the runtime takes it once per frame.
    void request_window_size(uint32_t width, uint32_t height) {
        window_size_request_ = Extent2D{width, height};
    }
    std::optional<Extent2D> take_window_size_request() {
        return std::exchange(window_size_request_, std::nullopt);
    }
    // Every raw window event, for the debug window: a copy is queued in the
    // GuiComponent's client for the next GUI frame; dropped without one.
    void pass_input_to_gui(const SDL_Event& event);
    // Input records, first in first out, drained by the input system.
    InputQueue& input_queue() { return input_queue_; }
    // What the rendering system mends in the render settings each frame.
    RenderStateCheck& render_state_check() { return render_state_check_; }

    // The input entries, called by the runtime between frames. Each appends
    // one record to the input queue (or nothing) and returns at once; the
    // next frame's input system applies them in arrival order.
    //
    // A physical key (from platform::key_code_from_scancode); an
    // unidentified key (none) queues nothing. Repeats arrive as presses.
    void pass_keyboard_key_input(std::optional<KeyCode> physical_key, ElementState state) {
        if (physical_key) {
            input_queue_.push_back(
                InputEvent::keyboard_key(state, static_cast<uint8_t>(*physical_key)));
        }
    }
    // Any button; `other_number` is the window library's number of an Other.
    void pass_mouse_key_input(MouseButton button, ElementState state, uint16_t other_number = 0) {
        input_queue_.push_back(InputEvent::mouse_button(button, state, other_number));
    }
    // Narrowed to 32-bit floats; the frame's `mouse_delta` is the sum of its
    // movements. The runtime passes wheel lines here too.
    void pass_mouse_delta_input(double x, double y) {
        input_queue_.push_back(
            InputEvent::mouse_delta(static_cast<float>(x), static_cast<float>(y)));
    }
    // Physical pixels, narrowed to 32-bit floats.
    void pass_mouse_position_input(double x, double y) {
        input_queue_.push_back(
            InputEvent::mouse_position(static_cast<float>(x), static_cast<float>(y)));
    }

    // --- Accessors ----------------------------------------------------------

    const EngineConfig& config() const { return config_; }
    // PANIC_ON_GAME_ERRORS as read at construction (true when missing or
    // invalid).
    bool game_errors_fatal() const { return game_errors_fatal_; }
    // Empty while the game's start runs and after a fatal start failure.
    ZuntGame* game() { return game_.get(); }
    ZuntRenderer& renderer() { return *renderer_; }
    const ZuntRenderer& renderer() const { return *renderer_; }
    SceneManager& scene_manager() { return scene_manager_; }
    const SceneManager& scene_manager() const { return scene_manager_; }
    SystemManager& system_manager() { return system_manager_; }
    const SystemManager& system_manager() const { return system_manager_; }
    ResourceManager& resource_manager() { return resource_manager_; }
    const ResourceManager& resource_manager() const { return resource_manager_; }
    GlobalComponents& global_components() { return global_components_; }
    const GlobalComponents& global_components() const { return global_components_; }
    // The game's resources directory; asset paths are relative to it.
    const std::filesystem::path& project_root() const { return project_root_; }
    // The previous frame's duration in milliseconds; 0 during the first frame.
    float frame_time_ms() const { return frame_time_ms_; }
    // The logger of the copy of the engine code that built this engine (the
    // host's or the runtime library's). A game library's copy sends its
    // records through it: route_game_logging.
    const logging::LoggerBridge* logger_bridge() const { return logger_bridge_; }

  private:
    void run_system(size_t phase_position, size_t system_position, bool game_errors_fatal);

    // Declaration order is the release order of the destructor (which makes
    // it explicit, since C++ would release in reverse).
    EngineConfig config_;
    std::unique_ptr<ZuntGame> game_;
    std::unique_ptr<ZuntRenderer> renderer_;
    SceneManager scene_manager_;
    SystemManager system_manager_;
    ResourceManager resource_manager_;
    GlobalComponents global_components_;
    InputQueue input_queue_;
    RenderStateCheck render_state_check_;
    std::filesystem::path project_root_;
    std::vector<ShutdownCallback> shutdown_callbacks_;
    uint32_t window_width_ = 0;  // physical pixels
    uint32_t window_height_ = 0;
    std::optional<Extent2D> window_size_request_;
    float frame_time_ms_ = 0.0f;
    const logging::LoggerBridge* logger_bridge_;
    // PANIC_ON_GAME_ERRORS (true when missing or invalid), read once: the
    // configuration does not change after construction.
    bool game_errors_fatal_;
    // Memory for the timer label of the system being run, kept between runs.
    std::string label_buffer_;
    // The instant the last system's timer context ended, while the next
    // system starts right after it: that one's context begins there, so
    // the two share one clock reading. Taken by the next begin.
    std::optional<Timer::Clock::time_point> handoff_;
};

template <class T>
Result<typename T::Handle> Engine::add_resource_internal(T resource) {
    if (Status ready = resource.initialize(*this); !ready) {
        return std::unexpected(with_context(
            std::move(ready.error()),
            make_text_error("Adding " + ZuntStyle::general_object_style("Resource") + " " +
                            ZuntStyle::specific_object_style(type_short_name<T>()) + " failed")));
    }
    auto added = resource_manager_.add_resource<T>(std::move(resource));
    if (!added) {
        return std::unexpected(std::move(added.error()));
    }
    auto [handle, stored] = *added;
    if constexpr (requires { stored->handle = handle; }) {
        stored->handle = handle;
    }
    return handle;
}

}  // namespace zunt
