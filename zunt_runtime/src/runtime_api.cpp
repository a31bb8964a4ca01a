// The C table and the functions behind it. Each call is safe with a null
// runtime; failures store their text as the thread's last error. Nothing
// thrown inside may cross into the host.
#include <exception>
#include <string>

#include "api.hpp"
#include "guest_call.hpp"
#include "last_error.hpp"
#include "log.hpp"
#include "runtime.hpp"

namespace zunt::runtime {
namespace {

// Stores the message as this thread's last error and returns 1, the status every failing int32_t
// entry of the table gives back; 0 means success.
int32_t failed(std::string_view message) {
    set_last_error(message);
    return 1;
}

// Reduces a boxed error to its display text, so only a plain string is kept as the last error.
int32_t failed(const BoxedError& error) {
    return failed(error->display());
}

// For a catch block: the exception, as "<call>: <what()>" (or its type when it
// is no std::exception), stored as the last error.
int32_t failed_by_exception(std::string_view call) {
    // The text starts with the entry's name, so the stored error reads "create: ..." or
    // "reload_game: ...".
    std::string text(call);
    try {
        // Rethrows the exception being handled so its type can be matched below. This only works
        // inside a catch block: called with no active exception, a bare throw ends the process
        // with std::terminate.
        throw;
    } catch (const std::exception& exception) {
        text.append(": ").append(exception.what());
    } catch (...) {
        // An exception of any other type has no what(), so current_exception_text supplies the
        // text.
        text.append(": ").append(current_exception_text());
    }
    return failed(text);
}

// Runs a call that returns nothing: an exception is stored as the last error
// and logged, never let out.
template <class F>
void guarded(std::string_view call, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        // The handler stores and logs the error, and both can throw again, for example on
        // allocation. The inner try keeps such a second exception inside this noexcept function,
        // which would otherwise end the process.
        try {
            failed_by_exception(call);
            // Logs the text that failed_by_exception has just stored, so the log and the host's
            // last error read the same.
            ZUNT_LOG_ERROR("engine", "{}", last_error());
        } catch (...) {
            // Out of memory while telling of it: nothing more can be done.
        }
    }
}

const char* last_error_utf8() noexcept {
    return last_error();
}

// No GPU handles are passed, so the first renderer makes its own GPU objects and the runtime keeps
// them for later reloads.
int32_t create(const CreateArgs* args, Runtime** out_engine) noexcept {
    return create_with_renderer_factory(args, out_engine, default_renderer_factory());
}

// When adopt_host_gpu rejects the handles (short size, a null handle or no window), the runtime
// goes on as if none were given.
int32_t create_with_gpu(const CreateArgs* args, const GpuHandles* gpu,
                        Runtime** out_engine) noexcept {
    return create_with_renderer_factory(args, out_engine, default_renderer_factory(), gpu);
}

void destroy(Runtime* runtime) noexcept {
    // Deleting a null pointer does nothing, so a null runtime needs no check here.
    guarded("destroy", [&] { delete runtime; });
}

void update(Runtime* runtime, uint64_t elapsed_nanoseconds) noexcept {
    // Each void forwarding entry follows this pattern. It checks the runtime, and any pointer
    // argument, for null inside guarded, so a bad call does nothing and an exception becomes the
    // last error.
    guarded("update", [&] {
        if (runtime != nullptr) {
            runtime->update(elapsed_nanoseconds);
        }
    });
}

void resize(Runtime* runtime, uint32_t width, uint32_t height) noexcept {
    guarded("resize", [&] {
        if (runtime != nullptr) {
            runtime->resize(width, height);
        }
    });
}

void window_event(Runtime* runtime, const SDL_Event* event) noexcept {
    guarded("window_event", [&] {
        if (runtime != nullptr && event != nullptr) {
            runtime->window_event(*event);
        }
    });
}

void key_event(Runtime* runtime, const SDL_KeyboardEvent* event) noexcept {
    guarded("key_event", [&] {
        if (runtime != nullptr && event != nullptr) {
            runtime->key_event(*event);
        }
    });
}

void mouse_button(Runtime* runtime, uint32_t button_code, bool pressed) noexcept {
    guarded("mouse_button", [&] {
        if (runtime != nullptr) {
            runtime->mouse_button(button_code, pressed);
        }
    });
}

void mouse_delta(Runtime* runtime, double dx, double dy) noexcept {
    guarded("mouse_delta", [&] {
        if (runtime != nullptr) {
            runtime->mouse_delta(dx, dy);
        }
    });
}

void cursor_position(Runtime* runtime, double x, double y) noexcept {
    guarded("cursor_position", [&] {
        if (runtime != nullptr) {
            runtime->cursor_position(x, y);
        }
    });
}

void mouse_wheel_line(Runtime* runtime, float x, float y) noexcept {
    guarded("mouse_wheel_line", [&] {
        if (runtime != nullptr) {
            runtime->mouse_wheel_line(x, y);
        }
    });
}

// Unlike the other entries, this one reports nothing through the last error. It returns false and
// leaves both outputs untouched on a null argument or when there is no request; true means both
// were written.
bool take_window_size_request(Runtime* runtime, uint32_t* width, uint32_t* height) noexcept {
    if (runtime == nullptr || width == nullptr || height == nullptr) {
        return false;
    }
    const std::optional<Extent2D> request = runtime->take_window_size_request();
    if (!request) {
        return false;
    }
    *width = request->width;
    *height = request->height;
    return true;
}

int32_t reload_game(Runtime* runtime, const char* game_dylib_path) noexcept {
    if (runtime == nullptr) {
        // After a failed reload the runtime may have no engine; the forwarding entries then do
        // nothing until a later reload succeeds.
        return failed("reload_game: engine is null");
    }
    try {
        if (Status reloaded = runtime->reload_game(game_dylib_path); !reloaded) {
            return failed(reloaded.error());
        }
        return 0;
    } catch (...) {
        return failed_by_exception("reload_game");
    }
}

// The designated initialisers must follow the declaration order of API's members. Being constexpr
// at namespace scope, the table has static storage, so the reference api_table returns stays valid
// while the library is loaded.
constexpr API kApi{
    .size = kApiSize,
    .abi_version = kApiVersion,
    .reserved = nullptr,
    .last_error_utf8 = &last_error_utf8,
    .create = &create,
    .destroy = &destroy,
    .update = &update,
    .resize = &resize,
    .window_event = &window_event,
    .key_event = &key_event,
    .mouse_button = &mouse_button,
    .mouse_delta = &mouse_delta,
    .cursor_position = &cursor_position,
    .mouse_wheel_line = &mouse_wheel_line,
    .take_window_size_request = &take_window_size_request,
    .reload_game = &reload_game,
    .create_with_gpu = &create_with_gpu,
};

}  // namespace

int32_t create_with_renderer_factory(const CreateArgs* args, Runtime** out_engine,
                                     RendererFactory renderer_factory,
                                     const GpuHandles* gpu) noexcept {
    // On any failure *out_engine is not written, so the host must not read it unless 0 comes back.
    if (args == nullptr || out_engine == nullptr) {
        return failed("create: args or out_engine is null");
    }
    try {
        Result<std::unique_ptr<Runtime>> runtime =
            Runtime::create(*args, std::move(renderer_factory), gpu);
        if (!runtime) {
            return failed(runtime.error());
        }
        *out_engine = runtime->release();
        return 0;
    } catch (...) {
        return failed_by_exception("create");
    }
}

const API& api_table() {
    return kApi;
}

}  // namespace zunt::runtime
