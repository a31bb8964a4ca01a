// The runtime object behind the C table: it owns the engine, the game library
// the engine's game object comes from, the configuration read from the game's
// config.ini, and a reference to the host's window.
//
// Two states: with an engine (normal), or without one after a failed game
// reload, when every forwarding call does nothing until a reload succeeds.
// Everything runs on the host's main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api.hpp"
#include "app_config.hpp"
#include "dynamic_library.hpp"
#include "engine.hpp"
#include "error.hpp"
#include "extent.hpp"
#include "graphics/zunt_renderer.hpp"
#include "renderer/state/renderer_gpu.hpp"
#include "window/window.hpp"

namespace zunt::runtime {

// Builds the renderer for the window; the table's `create` uses the real
// renderer, tests pass a stand-in. `gpu` holds the GPU objects the runtime
// keeps across game reloads (empty at first): a renderer draws with them when
// they are there and leaves its own there when they are not.
using RendererFactory = std::function<Result<std::unique_ptr<ZuntRenderer>>(
    platform::WindowRef window, EngineConfig config, std::shared_ptr<RendererGpu>& gpu)>;

// Renderer::create with the kept GPU objects.
RendererFactory default_renderer_factory();

// The host's GPU objects (GpuHandles) as the runtime's own references, with a
// surface for `window`. Null when a handle is missing.
std::shared_ptr<RendererGpu> adopt_host_gpu(const GpuHandles& handles, platform::WindowRef window);

// Window sizes outside 1..kMaxWindowDimension are not used.
inline constexpr uint32_t kMaxWindowDimension = 8192;
bool is_valid_window_dimension(int64_t value);

// The log levels a runtime library installs for its own logger when the host
// has not: config.ini's as the host reads them (ini_text.hpp), else the
// default text. A file the host could not read gives the default.
std::string library_log_levels(std::string_view config_text);

// The frames a new engine runs before the runtime gives the free memory of its
// start back to the system.
inline constexpr uint32_t kFramesBeforeTrim = 3;

class Runtime {
  public:
    // Creation from `args` (whose window reference is taken over first, so it
    // is released on every failure): reads the three paths, the
    // configuration, the game library, then builds the engine. The error is
    // the text the table stores as its last error.
    // `gpu`, when given, is what the renderers draw with (the host's).
    static Result<std::unique_ptr<Runtime>> create(const CreateArgs& args,
                                                   RendererFactory renderer_factory,
                                                   const GpuHandles* gpu = nullptr);

    // Shuts the engine down and releases it, closes the game library,
    // releases the kept GPU objects (surface, queue, device, adapter,
    // instance), then the window reference, the path and the configuration.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Replaces the game library and rebuilds the engine with the stored
    // configuration and the last size, which is also the new renderer's
    // WINDOW_WIDTH and WINDOW_HEIGHT when it is a valid window size. A path that is not a valid C
    // string fails before anything changes; a failed load leaves neither engine nor library, a
    // failed engine build leaves the new library without an engine.
    Status reload_game(const char* game_dylib_path);

    // The forwarding calls; all do nothing without an engine.
    void update(uint64_t elapsed_nanoseconds);
    // Also without an engine, stores the size for the next engine.
    void resize(uint32_t width, uint32_t height);
    void window_event(const SDL_Event& event);
    void key_event(const SDL_KeyboardEvent& event);
    void mouse_button(uint32_t button_code, bool pressed);
    void mouse_delta(double dx, double dy);
    void cursor_position(double x, double y);
    // Wheel lines, queued as a mouse movement record (`mouse_delta`).
    void mouse_wheel_line(float x, float y);
    std::optional<Extent2D> take_window_size_request();

    // Null after a failed reload.
    Engine* engine() { return engine_.get(); }
    const EngineConfig& config() const { return config_; }
    Extent2D size() const { return Extent2D{width_, height_}; }
    bool has_game_library() const { return game_library_.is_open(); }
    // The GPU objects every engine of this runtime draws with; empty until a
    // renderer made them.
    const std::shared_ptr<RendererGpu>& gpu() const { return gpu_; }

  private:
    Runtime(platform::WindowRef window, std::string resources_path, EngineConfig config,
            DynamicLibrary game_library, uint32_t width, uint32_t height,
            RendererFactory renderer_factory);

    // Renderer (built with `renderer_config`), engine and its initialisation
    // for the current window, configuration and size; the game object goes
    // when this fails.
    Result<std::unique_ptr<Engine>> build_engine(std::unique_ptr<ZuntGame> game,
                                                 EngineConfig renderer_config);
    // Engine::shutdown, then the engine goes (and with it the game object).
    void release_engine();

    // Declared in the release order of the record; ~Runtime releases the
    // engine and closes the game library first, explicitly.
    platform::WindowRef window_;
    std::string resources_path_;
    EngineConfig config_;  // read once at creation, never re-read
    std::unique_ptr<Engine> engine_;
    DynamicLibrary game_library_;
    uint32_t width_ = 0;  // from CreateArgs, then the last resize
    uint32_t height_ = 0;
    RendererFactory renderer_factory_;
    // Kept from one engine to the next: a new device each reload would cost
    // the driver memory it never gives back. Released after the game library
    // is closed.
    std::shared_ptr<RendererGpu> gpu_;
    // Frames the current engine has run; the free memory goes back to the
    // system once after kFramesBeforeTrim of them.
    uint32_t frames_of_engine_ = 0;
};

// The static table behind get_zunt_engine_api_v1.
const API& api_table();

// The table's `create` with another renderer factory, for tests.
int32_t create_with_renderer_factory(const CreateArgs* args, Runtime** out_engine,
                                     RendererFactory renderer_factory,
                                     const GpuHandles* gpu = nullptr) noexcept;

// Mouse-button codes of the table: 0 left, 1 right, 2 middle, 3 back,
// 4 forward, n + 5 for the other button numbered n (kept to 16 bits).
struct MouseButtonValue {
    MouseButton button = MouseButton::Left;
    uint16_t other_number = 0;  // for MouseButton::Other
};
MouseButtonValue mouse_button_from_code(uint32_t code);

}  // namespace zunt::runtime
