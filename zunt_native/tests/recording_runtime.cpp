// Stand-in runtime libraries for the host's tests, one per ZUNT_FAKE_KIND:
//   0 a table that writes every call to "calls.txt" beside the configuration
//     file and answers a window-size request read from "request.txt" there;
//     "fail_create.txt" or "fail_reload.txt" there makes the next create or
//     reload_game fail (and is removed)
//   1 abi_version 2
//   2 a table of 112 bytes
//   3 a null reload_game entry
//   4 get_zunt_engine_api_v1 returns null
//   5 no get_zunt_engine_api_v1 at all
#include <SDL_events.h>

#include <cstdio>
#include <string>

#include "api.hpp"
#include "window/window.hpp"

#ifndef ZUNT_FAKE_KIND
#error "ZUNT_FAKE_KIND must be set"
#endif

namespace {

using zunt::runtime::API;
using zunt::runtime::CreateArgs;
using zunt::runtime::Runtime;

// What a created runtime is here: the window reference it took over and the
// folder its files are in.
struct RecordingRuntime {
    zunt::platform::WindowRef window;
    std::string folder;
};

// Runtime is only an opaque handle here, and every one this library hands out is a
// RecordingRuntime made by create; the cast back is how each entry reaches its state.
RecordingRuntime* as_recording(Runtime* runtime) {
    return reinterpret_cast<RecordingRuntime*>(runtime);
}

// Appends one line per call to calls.txt in the runtime's folder. It opens and closes the file
// each time, so a test can read it between calls. A null runtime records nothing, and a file that
// cannot be opened is skipped silently.
void record(Runtime* runtime, const std::string& line) {
    if (runtime == nullptr) {
        return;
    }
    if (std::FILE* file = std::fopen((as_recording(runtime)->folder + "/calls.txt").c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// A null text argument is written as "(null)" rather than handed to std::string.
std::string text(const char* value) {
    return value == nullptr ? "(null)" : value;
}

// The last byte is not valid UTF-8, and the host test expects the error the host builds from it to
// show that byte replaced.
const char* last_error() {
    return "recorded failure \xFF";
}

// Whether `folder`/`name` exists; it is removed, so that only one call fails.
bool take_failure(const std::string& folder, const char* name) {
    // std::remove returns 0 only when it deleted the file, so a marker file fails exactly one call
    // and the next call succeeds.
    return std::remove((folder + "/" + name).c_str()) == 0;
}

int32_t create(const CreateArgs* args, Runtime** out_engine) {
    // The runtime takes the window reference with WindowRef::adopt and keeps it until destroy
    // deletes the runtime.
    auto* runtime = new RecordingRuntime{zunt::platform::WindowRef::adopt(args->window_ptr), ""};
    const std::string config = text(args->config_path);
    // The folder is everything before the last slash, so "/tmp/d/config.ini" gives "/tmp/d". With
    // no slash, rfind gives npos and the whole text is kept.
    runtime->folder = config.substr(0, config.rfind('/'));
    // A config path containing "fail_create" fails without touching the disk; fail_create.txt is
    // looked for (and removed) only otherwise. On failure *out_engine is left unwritten.
    if (config.find("fail_create") != std::string::npos ||
        take_failure(runtime->folder, "fail_create.txt")) {
        delete runtime;
        return 1;
    }
    *out_engine = reinterpret_cast<Runtime*>(runtime);
    // The create line also records window_refs, the window's reference count after adoption, or 0
    // when there is no window.
    record(*out_engine,
           "create size=" + std::to_string(args->size) + " " + std::to_string(args->width) + "x" +
               std::to_string(args->height) + " game=" + text(args->game_dylib_path) +
               " resources=" + text(args->resources_path) + " config=" + config + " window_refs=" +
               std::to_string(runtime->window ? runtime->window->reference_count() : 0));
    return 0;
}

void destroy(Runtime* runtime) {
    record(runtime, "destroy");
    delete as_recording(runtime);
}

void update(Runtime* runtime, uint64_t nanoseconds) {
    record(runtime, "update " + std::to_string(nanoseconds));
}

void resize(Runtime* runtime, uint32_t width, uint32_t height) {
    record(runtime, "resize " + std::to_string(width) + "x" + std::to_string(height));
}

void window_event(Runtime* runtime, const SDL_Event* event) {
    record(runtime, "window_event " + std::to_string(event->type));
}

void key_event(Runtime* runtime, const SDL_KeyboardEvent* event) {
    record(runtime, "key_event " + std::to_string(event->keysym.scancode) + " " +
                        (event->state == SDL_PRESSED ? "pressed" : "released"));
}

void mouse_button(Runtime* runtime, uint32_t code, bool pressed) {
    record(runtime,
           "mouse_button " + std::to_string(code) + " " + (pressed ? "pressed" : "released"));
}

void mouse_delta(Runtime* runtime, double dx, double dy) {
    record(runtime, "mouse_delta " + std::to_string(dx) + " " + std::to_string(dy));
}

void cursor_position(Runtime* runtime, double x, double y) {
    record(runtime, "cursor_position " + std::to_string(x) + " " + std::to_string(y));
}

void mouse_wheel_line(Runtime* runtime, float x, float y) {
    record(runtime, "mouse_wheel_line " + std::to_string(x) + " " + std::to_string(y));
}

// One request per line of request.txt ("640 480"), taken once.
bool take_window_size_request(Runtime* runtime, uint32_t* width, uint32_t* height) {
    const std::string path = as_recording(runtime)->folder + "/request.txt";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    unsigned w = 0;
    unsigned h = 0;
    // Both numbers must parse. Reading them as unsigned lets a value like 4294967295 reach the
    // host's range check unchanged.
    const bool read = std::fscanf(file, "%u %u", &w, &h) == 2;
    std::fclose(file);
    // The file is removed even when it did not parse, so each request is answered at most once.
    std::remove(path.c_str());
    if (!read) {
        return false;
    }
    // Only a parsed request is recorded and written to the outputs; otherwise *width and *height
    // are left untouched.
    record(runtime, "take_window_size_request " + std::to_string(w) + "x" + std::to_string(h));
    *width = w;
    *height = h;
    return true;
}

int32_t reload_game(Runtime* runtime, const char* path) {
    record(runtime, "reload_game " + text(path));
    // The call is recorded before the marker is checked, so a failed reload still appears in
    // calls.txt; the return value 1 means failure.
    return take_failure(as_recording(runtime)->folder, "fail_reload.txt") ? 1 : 0;
}

API make_table() {
    // Designated initializers must follow the order in which API declares its members.
    API table{
        .size = sizeof(API),
        .abi_version = 1,
        .reserved = nullptr,
        .last_error_utf8 = &last_error,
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
    };
#if ZUNT_FAKE_KIND == 1
    // Each kind changes one field of an otherwise well-formed table, so a host test can watch one
    // check at a time refuse it.
    table.abi_version = 2;
#elif ZUNT_FAKE_KIND == 2
    table.size = 112;
#elif ZUNT_FAKE_KIND == 3
    table.reload_game = nullptr;
#endif
    return table;
}

// Built once when the library is loaded; the pointer handed out stays valid until the library is
// unloaded.
const API kTable = make_table();

}  // namespace

#if ZUNT_FAKE_KIND != 5
extern "C" __attribute__((visibility("default"))) const API* get_zunt_engine_api_v1() {
#if ZUNT_FAKE_KIND == 4
    // Kind 4 still exports the symbol, but the table it returns is null.
    return nullptr;
#else
    return &kTable;
#endif
}
#else
// Kind 5 exports only a different name, so the library opens but the lookup of
// get_zunt_engine_api_v1 fails.
extern "C" __attribute__((visibility("default"))) const API* get_other_api() {
    return &kTable;
}
#endif
