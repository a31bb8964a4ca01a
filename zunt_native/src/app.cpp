// Sections: window creation (resumed); the frame; window events; helpers.
#include "app.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <SDL.h>
#include <fmt/format.h>

#include "builtin_icon.hpp"
#include "c_string.hpp"
#include "host_error.hpp"
#include "input/sdl_input_codes.hpp"
#include "location_safety.hpp"
#include "log.hpp"

namespace zunt::native {
namespace {

// Ends the program through fatal_stop with `message`, followed by the whole formatted error chain.
[[noreturn]] void stop(std::string_view message, const Error& error) {
    fatal_stop(std::string(message) + ": " + format_error_chain(error));
}

// A path as UTF-8 text (invalid bytes replaced); a path holding a NUL byte
// cannot be passed on and stops the program with `message`.
std::string path_c_string(const std::filesystem::path& path, std::string_view message) {
    // The path's raw bytes are checked for NUL, since a C string would silently end at that byte
    // and name a different file.
    const std::string& bytes = path.native();
    if (bytes.find('\0') != std::string::npos) {
        fatal_stop(std::string(message) + ": path contains a NUL byte");
    }
    return runtime::utf8_lossy(bytes);
}

// Null when the image is malformed or SDL refuses it.
SDL_Surface* icon_surface(const IconImage& icon) {
    // RGBA takes 4 bytes per pixel, so a 32x32 icon must hold exactly 4096 bytes. On any mismatch,
    // the reason is stored as SDL's error, so the caller's SDL_GetError reports it like a refusal
    // from SDL.
    if (icon.width == 0 || icon.height == 0 ||
        icon.pixels.size() != static_cast<size_t>(icon.width) * icon.height * 4) {
        SDL_SetError("icon of %ux%u holds %zu bytes", icon.width, icon.height, icon.pixels.size());
        return nullptr;
    }
    // The surface points at the icon's own pixels rather than a copy of them, so the icon must
    // outlive the surface. Each row spans width * 4 bytes.
    return SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(icon.pixels.data()), static_cast<int>(icon.width),
        static_cast<int>(icon.height), 32, static_cast<int>(icon.width * 4),
        SDL_PIXELFORMAT_RGBA32);
}

// A refused icon gives way to the built-in one.
void set_window_icon(platform::Window& window, const IconImage& icon) {
    SDL_Surface* surface = icon_surface(icon);
    // Declared outside the branch so that the built-in icon's pixels stay alive while the surface
    // that points at them is used below.
    IconImage fallback;
    if (surface == nullptr) {
        ZUNT_LOG_WARN("default", "Window icon refused, using the built-in one: {}", SDL_GetError());
        fallback = builtin_icon();
        surface = icon_surface(fallback);
        // When even the built-in icon is refused, the window is left without an icon.
        if (surface == nullptr) {
            return;
        }
    }
    SDL_SetWindowIcon(window.sdl_window(), surface);
    // The surface is only needed for the call that sets the icon and is freed right after it.
    SDL_FreeSurface(surface);
}

// SDL reports the cursor in window coordinates; the runtime wants physical
// pixels.
std::pair<double, double> physical_cursor(platform::Window& window, int x, int y) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.sdl_window(), &width, &height);
    const platform::PixelSize pixels = window.pixel_size();
    // Scale from window units to pixels. A 640x360 window drawn at 1280x720 gives 2.0, so a cursor
    // at (100, 50) becomes (200, 100). A zero window size keeps a scale of 1 instead of dividing
    // by zero.
    const double sx = width > 0 ? static_cast<double>(pixels.width) / width : 1.0;
    const double sy = height > 0 ? static_cast<double>(pixels.height) / height : 1.0;
    return {x * sx, y * sy};
}

}  // namespace

// Only takes over the start-up record. The window, runtime host, creation context and watchers
// stay empty until resumed() makes them.
App::App(StartupRecord record, HotReloadCheck hot_reload_check)
    : project_paths_(std::move(record.project_paths)),
      window_start_settings_(std::move(record.window_start_settings)),
      previous_frame_time_(record.previous_frame_time),
      last_hot_reload_check_time_(record.last_hot_reload_check_time),
      hot_reload_active_(record.hot_reload_active),
      runtime_in_process_(record.runtime_in_process),
      hot_reload_check_(std::move(hot_reload_check)) {}

// Releases the members in this fixed order: the window before the runtime host and its creation
// context, and the file watchers last.
App::~App() {
    project_paths_ = ProjectPaths{};
    window_start_settings_.reset();
    window_.reset();
    runtime_host_.reset();
    creation_context_.reset();
    file_watchers_.reset();
}

// --- Window creation --------------------------------------------------------

void App::resumed() {
    if (window_) {
        return;  // the callback may come again
    }
    if (!window_start_settings_) {
        fatal_stop("Critical: window start settings missing when the window is created");
    }
    // The settings are consumed here: moved out and cleared, so they serve exactly one window
    // creation.
    const WindowStartSettings settings = std::move(*window_start_settings_);
    window_start_settings_.reset();
    const WindowAttributes& attributes = settings.attributes;

    platform::WindowSettings window_settings;
    window_settings.title = attributes.title;
    window_settings.width = attributes.inner_width;
    window_settings.height = attributes.inner_height;
    window_settings.resizable = true;
    window_settings.visible = attributes.visible;
    window_settings.fullscreen = false;  // applied below, once the window exists
    Result<platform::WindowRef> window = platform::Window::create(window_settings);
    if (!window) {
        stop("Failed to create window", *window.error());
    }
    platform::WindowRef created = std::move(*window);
    SDL_SetWindowMinimumSize(created->sdl_window(), static_cast<int>(attributes.min_inner_width),
                             static_cast<int>(attributes.min_inner_height));
    set_window_icon(*created, attributes.icon);
    if (settings.fullscreen) {
        if (Status fullscreen = created->set_fullscreen(true); !fullscreen) {
            ZUNT_LOG_WARN("default", "{}", fullscreen.error()->display());
        }
    }
    const platform::PixelSize size = created->pixel_size();
    width_ = size.width;
    height_ = size.height;

    // Hot reload watches the engine's sources too, so without their path the program stops before
    // anything is loaded.
    if (hot_reload_active_ && !project_paths_.engine_source_directory_path) {
        fatal_stop("engine_source_directory_path missing for hot reload");
    }
    if (hot_reload_active_) {
        // Their snapshots start now: edits made while the host started are
        // not reported.
        Result<FileWatchers> watchers = create_file_watchers(project_paths_);
        if (!watchers) {
            stop("Failed to create the file watchers", *watchers.error());
        }
        file_watchers_ = std::move(*watchers);
    }

    // The runtime is loaded only after the watchers exist, so a build started during loading is
    // still seen.
    Result<RuntimeHost> host =
        RuntimeHost::load(project_paths_.runtime_library_path, runtime_in_process_);
    if (!host) {
        stop("Failed to load runtime", *host.error());
    }

    // These strings stay alive to the end of the method, because args below holds only pointers
    // into them.
    const std::string resources_path = path_c_string(
        project_paths_.resources_directory_path, "Failed to create game resources path CString");
    const std::string config_path =
        path_c_string(project_paths_.config_file_path, "Failed to create config path CString");
    const std::string game_path =
        path_c_string(project_paths_.game_library_path, "Failed to create game dylib path CString");
    // Code is loaded only from places nobody else can write to, in either
    // runtime mode, as hot reload and the runtime library's search do.
    if (std::optional<std::string> reason =
            unsafe_location_reason(project_paths_.game_library_path)) {
        fatal_stop("Error: Refusing game library " + project_paths_.game_library_path.string() +
                   ": " + *reason);
    }

    runtime::CreateArgs args;
    args.window_ptr = created.share().detach();  // the runtime takes this reference over
    args.game_dylib_path = game_path.c_str();
    args.resources_path = resources_path.c_str();
    args.config_path = config_path.c_str();
    args.width = width_;
    args.height = height_;
    // Only a runtime swap of hot reload needs the host to hold them.
    std::shared_ptr<RendererGpu> gpu =
        hot_reload_active_ && !runtime_in_process_ ? open_host_gpu(created) : nullptr;
    if (Status made = host->create(args, gpu.get()); !made) {
        stop("RuntimeHost.create failed", *made.error());
    }

    const runtime::API& table = *host->table();
    // One update with zero elapsed time runs before the window is shown, so any size the runtime
    // asks for is applied first and the window appears at that size.
    table.update(host->runtime(), 0);
    apply_window_size_request(table, host->runtime(), *created);
    created->show();

    // Kept so that hot reload can create a later runtime with the same paths, window and GPU
    // objects.
    creation_context_ =
        RuntimeCreateContext{resources_path, config_path, created.share(), std::move(gpu)};
    runtime_host_ = std::move(*host);
    window_ = std::move(created);
}

void App::about_to_wait() {
    // Without a window there is nothing to draw, so no redraw is asked for.
    if (window_) {
        redraw_requested_ = true;
    }
}

// --- The frame --------------------------------------------------------------

void App::redraw_requested() {
    const auto now = std::chrono::steady_clock::now();
    // The time since the last frame is clamped (see clamp_frame_time) before it reaches the
    // runtime.
    const uint64_t elapsed = clamp_frame_time(now - previous_frame_time_);
    previous_frame_time_ = now;

    // There is no table while there is no runtime, either after close or while hot reload has
    // none, and the frame then only checks for reloads.
    if (const runtime::API* table = live_table()) {
        runtime::Runtime* runtime = runtime_host_->runtime();
        table->update(runtime, elapsed);
        apply_window_size_request(*table, runtime, *window_);
    }

    // Runs after the frame. A failed reload is logged rather than fatal, and the loop goes on.
    if (hot_reload_active_ && creation_context_ && file_watchers_ && hot_reload_check_) {
        if (Status checked = hot_reload_check_(*this); !checked) {
            ZUNT_LOG_ERROR("hot_reload", "Hot reload failed: {}",
                           format_error_chain(*checked.error()));
        }
    }
}

// --- Window events ----------------------------------------------------------

void App::window_event(const SDL_Event& event) {
    // Events that come before the window exists or after closing are dropped.
    if (!window_ || exit_requested_) {
        return;
    }
    // Id 0: SDL knew of no window (a key with no focus window, say).
    const std::optional<uint32_t> id = event_window_id(event);
    if (id && *id != 0 && *id != window_->id()) {
        return;
    }
    // The raw event reaches the runtime's window_event first, whatever its kind. The typed
    // forwarding follows only after close handling.
    const runtime::API* table = live_table();
    if (table != nullptr) {
        table->window_event(runtime_host_->runtime(), &event);
    }

    // Closing returns at once: close_requested released the host, so the table taken above must
    // not be used again.
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        close_requested();
        return;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // Also without a runtime: the next runtime is created with this size.
        // SIZE_CHANGED comes for every change, RESIZED only for outside ones.
        const platform::PixelSize size = window_->pixel_size();
        width_ = size.width;
        height_ = size.height;
    }
    if (table != nullptr) {
        // width_ and height_ are already updated at this point, so forward() passes the new size
        // on a resize.
        forward(event, *table, runtime_host_->runtime());
    }
}

// Translates one SDL event into the matching call on the runtime's table. Events it does not
// handle are ignored here, having already gone to window_event.
void App::forward(const SDL_Event& event, const runtime::API& table, runtime::Runtime* runtime) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            table.key_event(runtime, &event.key);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                table.resize(runtime, width_, height_);
            }
            // SDL releases the keys itself; the buttons are released here,
            // so that none stays held and the next click is a new press.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                event.window.event == SDL_WINDOWEVENT_HIDDEN ||
                event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                // Each button held in the bitset gets one release call, and then the whole set is
                // cleared.
                for (size_t button = 0; button < held_mouse_buttons_.size(); ++button) {
                    if (held_mouse_buttons_.test(button)) {
                        table.mouse_button(runtime,
                                           platform::mouse_button_code_from_sdl(
                                               static_cast<uint8_t>(button)),
                                           false);
                    }
                }
                held_mouse_buttons_.reset();
            }
            break;
        case SDL_MOUSEMOTION: {
            const auto [x, y] = physical_cursor(*window_, event.motion.x, event.motion.y);
            table.cursor_position(runtime, x, y);
            break;
        }
        case SDL_MOUSEWHEEL: {
            // Lines; SDL has no pixel form. Flipped wheels are turned back.
            const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            table.mouse_wheel_line(runtime, sign * event.wheel.preciseX,
                                   sign * event.wheel.preciseY);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // The bitset is indexed by SDL's button number and records whether that button is now
            // down.
            held_mouse_buttons_.set(event.button.button, event.button.state == SDL_PRESSED);
            table.mouse_button(runtime, platform::mouse_button_code_from_sdl(event.button.button),
                               event.button.state == SDL_PRESSED);
            break;
        default:
            break;
    }
}

void App::close_requested() {
    // Taken out first: nothing reaches the runtime once its destruction began.
    std::optional<RuntimeHost> host = std::exchange(runtime_host_, std::nullopt);
    if (host) {
        host->release();  // destroy the runtime, then close its library
    }
    // From here on, window_event drops every event.
    exit_requested_ = true;
}

// --- Helpers ----------------------------------------------------------------

const runtime::API* App::live_table() const {
    // Null both without a host and with a host that holds no runtime. Callers must check for null
    // before every use.
    if (!runtime_host_ || runtime_host_->runtime() == nullptr) {
        return nullptr;
    }
    return runtime_host_->table();
}

// Zero or negative elapsed time gives 0, and a long stall is capped: 2 s elapsed becomes
// kMaxFrameTimeNanoseconds whenever that cap is smaller.
uint64_t clamp_frame_time(std::chrono::nanoseconds elapsed) {
    const int64_t nanoseconds = elapsed.count();
    if (nanoseconds <= 0) {
        return 0;
    }
    return std::min(static_cast<uint64_t>(nanoseconds), kMaxFrameTimeNanoseconds);
}

// Returns the id from each event kind that carries one, which may be 0. Any other kind gives no
// value.
std::optional<uint32_t> event_window_id(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            return event.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return event.key.windowID;
        case SDL_TEXTEDITING:
            return event.edit.windowID;
        case SDL_TEXTEDITING_EXT:
            return event.editExt.windowID;
        case SDL_TEXTINPUT:
            return event.text.windowID;
        case SDL_MOUSEMOTION:
            return event.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return event.button.windowID;
        case SDL_MOUSEWHEEL:
            return event.wheel.windowID;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            return event.tfinger.windowID;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
        case SDL_DROPBEGIN:
        case SDL_DROPCOMPLETE:
            return event.drop.windowID;
        default:
            return std::nullopt;
    }
}

// True for SDL_QUIT and for any event that carries a window id, including id 0.
bool is_window_event(const SDL_Event& event) {
    return event.type == SDL_QUIT || event_window_id(event).has_value();
}

}  // namespace zunt::native
