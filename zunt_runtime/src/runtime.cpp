#include "runtime.hpp"

#include <malloc.h>

#include <cstdio>
#include <utility>

#include <SDL_events.h>

#include "allocator_settings.hpp"
#include "c_string.hpp"
#include "game_library.hpp"
#include "graphics/renderer.hpp"
#include "ini_text.hpp"
#include "input/sdl_input_codes.hpp"
#include "log.hpp"
#include "resources/resource_loader.hpp"
#include "webgpu/gpu.hpp"

namespace zunt::runtime {
namespace {

// The host reads config.ini with the same bound before it starts the runtime.
constexpr uint64_t kMaxConfigFileBytes = uint64_t{16} << 20;

// The whole file as text; empty when it cannot be read or is larger than the
// bound (a link to an endless device included).
std::string read_text_or_empty(std::string_view path) {
    Result<std::vector<uint8_t>> bytes =
        read_file_bytes(std::filesystem::path(std::string(path)), kMaxConfigFileBytes);
    if (!bytes) {
        return {};
    }
    return std::string(bytes->begin(), bytes->end());
}

// A valid size from the file wins; a missing, non-integer or out-of-range
// one is replaced by the creation record's.
void fill_window_dimension(EngineConfig& config, std::string_view key, uint32_t fallback) {
    Result<int64_t> value = config.get_int(key);
    if (!value || !is_valid_window_dimension(*value)) {
        config.set(key, fallback);
    }
}

// A runtime library loaded by the host has its own copy of the logger, which
// nothing else installs; without this every engine message of the
// shared-library mode would be lost. Linked into the host, the host's logger
// is already there.
void install_library_logger(std::string_view config_text) {
    if (logging::logger_installed()) {
        return;
    }
    logging::set_log_levels(library_log_levels(config_text), /*full_timestamp=*/false);
}

}  // namespace

std::string library_log_levels(std::string_view config_text) {
    // The host's reader, so that quotes and sections mean the same to both.
    if (Result<IniFile> config = parse_ini(config_text)) {
        if (std::optional<std::string> levels = log_levels_from_config(*config)) {
            return std::move(*levels);
        }
    }
    return logging::get_default_log_levels();
}

RendererFactory default_renderer_factory() {
    return [](platform::WindowRef window, EngineConfig config,
              std::shared_ptr<RendererGpu>& gpu) -> Result<std::unique_ptr<ZuntRenderer>> {
        Result<std::unique_ptr<Renderer>> renderer =
            Renderer::create(std::move(window), std::move(config), {}, gpu);
        if (!renderer) {
            return std::unexpected(std::move(renderer.error()));
        }
        gpu = (*renderer)->gpu_objects();
        return std::unique_ptr<ZuntRenderer>(std::move(*renderer));
    };
}

std::shared_ptr<RendererGpu> adopt_host_gpu(const GpuHandles& handles, platform::WindowRef window) {
    if (handles.size < sizeof(GpuHandles) || handles.instance == nullptr ||
        handles.adapter == nullptr || handles.surface == nullptr || handles.device == nullptr ||
        !window) {
        return nullptr;
    }
    // One reference of our own to each; the host keeps its own.
    auto kept = std::make_shared<RendererGpu>();
    kept->instance = gpu::Instance::borrow(handles.instance);
    kept->adapter = gpu::Adapter::borrow(handles.adapter);
    kept->device = gpu::Device::borrow(handles.device);
    kept->queue = gpu::get_queue(kept->device);
    kept->surface.emplace(
        gpu::WindowSurface::adopt(std::move(window), gpu::Surface::borrow(handles.surface)));
    return kept;
}

bool is_valid_window_dimension(int64_t value) {
    return value >= 1 && value <= kMaxWindowDimension;
}

MouseButtonValue mouse_button_from_code(uint32_t code) {
    switch (code) {
        case 0:
            return {MouseButton::Left, 0};
        case 1:
            return {MouseButton::Right, 0};
        case 2:
            return {MouseButton::Middle, 0};
        case 3:
            return {MouseButton::Back, 0};
        case 4:
            return {MouseButton::Forward, 0};
        default:
            return {MouseButton::Other, static_cast<uint16_t>(code - 5)};
    }
}

Runtime::Runtime(platform::WindowRef window, std::string resources_path, EngineConfig config,
                 DynamicLibrary game_library, uint32_t width, uint32_t height,
                 RendererFactory renderer_factory)
    : window_(std::move(window)),
      resources_path_(std::move(resources_path)),
      config_(std::move(config)),
      game_library_(std::move(game_library)),
      width_(width),
      height_(height),
      renderer_factory_(std::move(renderer_factory)) {}

Runtime::~Runtime() {
    // The engine (and the game object it owns) always goes before the game
    // library is closed.
    release_engine();
    if (gpu_) {
        // The host may keep the device: nothing this library's code submitted
        // may still be running once it is unloaded, and what the engine held
        // is freed now rather than after the next runtime's first frames.
        settle_gpu(*gpu_);
    }
    game_library_.close();
    gpu_.reset();
    window_.reset();
}

Result<std::unique_ptr<Runtime>> Runtime::create(const CreateArgs& args,
                                                 RendererFactory renderer_factory,
                                                 const GpuHandles* gpu) {
    if (args.window_ptr == nullptr) {
        return fail("create: window_ptr is null");
    }
    // From here on every failure releases this reference.
    platform::WindowRef window = platform::WindowRef::adopt(args.window_ptr);

    Result<std::string_view> game_path = read_c_string(args.game_dylib_path);
    if (!game_path) {
        return std::unexpected(std::move(game_path.error()));
    }
    Result<std::string_view> resources_path = read_c_string(args.resources_path);
    if (!resources_path) {
        return std::unexpected(std::move(resources_path.error()));
    }
    Result<std::string_view> config_path = read_c_string(args.config_path);
    if (!config_path) {
        return std::unexpected(std::move(config_path.error()));
    }

    const std::string config_text = read_text_or_empty(*config_path);
    EngineConfig config = EngineConfig::from_ini(config_text);
    install_library_logger(config_text);
    fill_window_dimension(config, "WINDOW_WIDTH", args.width);
    fill_window_dimension(config, "WINDOW_HEIGHT", args.height);

    use_one_malloc_arena();  // before the renderer's threads, for later reloads
    Result<LoadedGameLibrary> loaded = load_game_library(std::string(*game_path));
    if (!loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    std::unique_ptr<Runtime> runtime(new Runtime(
        std::move(window), std::string(*resources_path), std::move(config),
        std::move(loaded->library), args.width, args.height, std::move(renderer_factory)));
    if (gpu != nullptr) {
        runtime->gpu_ = adopt_host_gpu(*gpu, runtime->window_.share());
    }
    Result<std::unique_ptr<Engine>> engine =
        runtime->build_engine(std::move(loaded->game), runtime->config_);
    if (!engine) {
        // Taken as text while the game library is open: the error object may
        // have been made by its code.
        return fail(engine.error()->display());
    }
    runtime->engine_ = std::move(*engine);
    return runtime;
}

Result<std::unique_ptr<Engine>> Runtime::build_engine(std::unique_ptr<ZuntGame> game,
                                                      EngineConfig renderer_config) {
    Result<std::unique_ptr<ZuntRenderer>> renderer =
        renderer_factory_(window_.share(), std::move(renderer_config), gpu_);
    if (!renderer) {
        return std::unexpected(std::move(renderer.error()));
    }
    auto engine = std::make_unique<Engine>(std::move(game), std::filesystem::path(resources_path_),
                                           std::move(*renderer), config_);
    if (Status initialized = engine->initialize(Extent2D{width_, height_}); !initialized) {
        // Released without Engine::shutdown.
        return std::unexpected(std::move(initialized.error()));
    }
    return engine;
}

void Runtime::release_engine() {
    std::unique_ptr<Engine> engine = std::move(engine_);
    if (!engine) {
        return;
    }
    engine->shutdown();
    // Threads that run this library's code (the debug window's clipboard
    // copies, the video encoder) belong to the engine and are joined when it
    // is released here: nothing of theirs may run once the game library and
    // the runtime library are closed.
    engine.reset();
}

Status Runtime::reload_game(const char* game_dylib_path) {
    Result<std::string_view> path = read_c_string(game_dylib_path);
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    // Checked before anything changes.
    if (Status checked = check_game_library_path(*path); !checked) {
        return checked;
    }
    const std::string library_path(*path);
    release_engine();
    if (gpu_) {
        settle_gpu(*gpu_);
    }
    // The old library is closed before the new one is opened.
    game_library_.close();
    // A whole engine was just freed (the GPU device is kept for the next
    // one); its pages go back to the system rather than stay with the
    // allocator, where a long session of reloads piles them up.
    malloc_trim(0);

    Result<LoadedGameLibrary> loaded = load_game_library(library_path);
    if (!loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    game_library_ = std::move(loaded->library);
    // The window may have been resized since the configuration was read: the
    // new renderer starts at the size the window has now, as the new engine
    // does. A size that is no window size (a minimised window's zero) leaves
    // the configured one.
    EngineConfig renderer_config = config_;
    if (is_valid_window_dimension(width_) && is_valid_window_dimension(height_)) {
        renderer_config.set("WINDOW_WIDTH", width_);
        renderer_config.set("WINDOW_HEIGHT", height_);
    }
    Result<std::unique_ptr<Engine>> engine =
        build_engine(std::move(loaded->game), std::move(renderer_config));
    if (!engine) {
        return std::unexpected(std::move(engine.error()));
    }
    engine_ = std::move(*engine);
    frames_of_engine_ = 0;
    return {};
}

void Runtime::update(uint64_t elapsed_nanoseconds) {
    if (engine_) {
        engine_->update(elapsed_nanoseconds / 1'000'000'000,
                        static_cast<uint32_t>(elapsed_nanoseconds % 1'000'000'000));
        if (++frames_of_engine_ == kFramesBeforeTrim) {
            // The trim after a reload comes too early for some of what the
            // reload frees: in some reloads about 20 MB still in use when the
            // new engine is built are freed during its first frames, and
            // the allocator would hold those pages until the next reload.
            malloc_trim(0);
        }
    }
}

void Runtime::resize(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
    if (engine_) {
        engine_->resize(width, height);
    }
}

void Runtime::window_event(const SDL_Event& event) {
    if (engine_) {
        engine_->pass_input_to_gui(event);
    }
}

void Runtime::key_event(const SDL_KeyboardEvent& event) {
    // Only the physical key and the state are read.
    if (engine_) {
        engine_->pass_keyboard_key_input(
            platform::key_code_from_scancode(event.keysym.scancode),
            event.state == SDL_PRESSED ? ElementState::Pressed : ElementState::Released);
    }
}

void Runtime::mouse_button(uint32_t button_code, bool pressed) {
    if (engine_) {
        const MouseButtonValue value = mouse_button_from_code(button_code);
        engine_->pass_mouse_key_input(value.button,
                                      pressed ? ElementState::Pressed : ElementState::Released,
                                      value.other_number);
    }
}

void Runtime::mouse_delta(double dx, double dy) {
    if (engine_) {
        engine_->pass_mouse_delta_input(dx, dy);
    }
}

void Runtime::cursor_position(double x, double y) {
    if (engine_) {
        engine_->pass_mouse_position_input(x, y);
    }
}

void Runtime::mouse_wheel_line(float x, float y) {
    // Wheel lines reach the engine as a mouse movement record: a game reads
    // the wheel from `mouse_delta` (the host never sends pointer movement).
    if (engine_) {
        engine_->pass_mouse_delta_input(static_cast<double>(x), static_cast<double>(y));
    }
}

std::optional<Extent2D> Runtime::take_window_size_request() {
    if (!engine_) {
        return std::nullopt;
    }
    return engine_->take_window_size_request();
}

}  // namespace zunt::runtime
