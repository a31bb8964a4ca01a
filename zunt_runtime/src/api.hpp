// The runtime's C interface: the creation record `CreateArgs`, the table of C
// functions `API` and the one exported function that hands the table out.
//
// The host and the runtime library are built separately, so every layout here
// is fixed to the byte (x86-64 / AArch64 LP64: pointers 8 bytes, bool 1 byte,
// strings NUL-terminated UTF-8) and checked below. Window and keyboard events
// are SDL's own records, passed by pointer as the host received them: host and
// runtime must be built against the same SDL.
#pragma once

#include <cstddef>
#include <cstdint>

union SDL_Event;
struct SDL_KeyboardEvent;
// The GPU library's object handles, as its API declares them.
typedef struct WGPUInstanceImpl* WGPUInstance;
typedef struct WGPUAdapterImpl* WGPUAdapter;
typedef struct WGPUSurfaceImpl* WGPUSurface;
typedef struct WGPUDeviceImpl* WGPUDevice;

namespace zunt::platform {
class Window;
}

namespace zunt::runtime {

class Runtime;

// Filled by the host, read only during `create`.
struct CreateArgs {
    uint32_t size = sizeof(CreateArgs);  // 48; not checked by the runtime
    uint32_t padding = 0;
    // One counted reference to the window (WindowRef::detach); the runtime
    // takes the count over, also when creation fails.
    platform::Window* window_ptr = nullptr;
    const char* game_dylib_path = nullptr;
    const char* resources_path = nullptr;
    const char* config_path = nullptr;
    uint32_t width = 0;  // the window's inner size in physical pixels
    uint32_t height = 0;
};

static_assert(sizeof(CreateArgs) == 48 && alignof(CreateArgs) == 8);
static_assert(offsetof(CreateArgs, size) == 0);
static_assert(offsetof(CreateArgs, window_ptr) == 8);
static_assert(offsetof(CreateArgs, game_dylib_path) == 16);
static_assert(offsetof(CreateArgs, resources_path) == 24);
static_assert(offsetof(CreateArgs, config_path) == 32);
static_assert(offsetof(CreateArgs, width) == 40);
static_assert(offsetof(CreateArgs, height) == 44);

// GPU objects the host made for the window and keeps across runtime swaps,
// so that each new runtime draws with the same device. The device's error
// and loss callbacks are the host's code. The runtime takes references of its
// own; the host releases its references after the last runtime is destroyed.
struct GpuHandles {
    uint32_t size = sizeof(GpuHandles);  // 40
    uint32_t padding = 0;
    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUSurface surface = nullptr;  // made for the window of CreateArgs
    WGPUDevice device = nullptr;
};

static_assert(sizeof(GpuHandles) == 40 && alignof(GpuHandles) == 8);
static_assert(offsetof(GpuHandles, instance) == 8);
static_assert(offsetof(GpuHandles, adapter) == 16);
static_assert(offsetof(GpuHandles, surface) == 24);
static_assert(offsetof(GpuHandles, device) == 32);

// Version 1 of the table. Every call accepts a null runtime (it then does
// nothing or fails as documented); `create` and `reload_game` return 0 on
// success and 1 on failure, with the reason in `last_error_utf8`.
struct API {
    uint32_t size;         // 128; 120 in runtimes without create_with_gpu
    uint32_t abi_version;  // 1
    const void* reserved;  // always null
    // The calling thread's last failure; "" before the first one. Valid until
    // the next failure on that thread.
    const char* (*last_error_utf8)();
    int32_t (*create)(const CreateArgs* args, Runtime** out_engine);
    void (*destroy)(Runtime* runtime);
    void (*update)(Runtime* runtime, uint64_t elapsed_nanoseconds);
    void (*resize)(Runtime* runtime, uint32_t width, uint32_t height);
    void (*window_event)(Runtime* runtime, const SDL_Event* event);
    void (*key_event)(Runtime* runtime, const SDL_KeyboardEvent* event);
    // Codes: 0 left, 1 right, 2 middle, 3 back, 4 forward, n + 5 for the
    // other button numbered n (kept to 16 bits).
    void (*mouse_button)(Runtime* runtime, uint32_t button_code, bool pressed);
    void (*mouse_delta)(Runtime* runtime, double dx, double dy);
    void (*cursor_position)(Runtime* runtime, double x, double y);
    void (*mouse_wheel_line)(Runtime* runtime, float x, float y);
    // Takes the game's pending window-size request; false when there is none
    // or either pointer is null (the request then stays).
    bool (*take_window_size_request)(Runtime* runtime, uint32_t* width, uint32_t* height);
    int32_t (*reload_game)(Runtime* runtime, const char* game_dylib_path);
    // Entries appended later: read only when `size` covers them.
    // `create` with the host's GPU objects (null `gpu`: as `create`); every
    // engine of the runtime draws with them.
    int32_t (*create_with_gpu)(const CreateArgs* args, const GpuHandles* gpu, Runtime** out_engine);
};

static_assert(sizeof(API) == 128 && alignof(API) == 8);
static_assert(offsetof(API, size) == 0);
static_assert(offsetof(API, abi_version) == 4);
static_assert(offsetof(API, reserved) == 8);
static_assert(offsetof(API, last_error_utf8) == 16);
static_assert(offsetof(API, create) == 24);
static_assert(offsetof(API, destroy) == 32);
static_assert(offsetof(API, update) == 40);
static_assert(offsetof(API, resize) == 48);
static_assert(offsetof(API, window_event) == 56);
static_assert(offsetof(API, key_event) == 64);
static_assert(offsetof(API, mouse_button) == 72);
static_assert(offsetof(API, mouse_delta) == 80);
static_assert(offsetof(API, cursor_position) == 88);
static_assert(offsetof(API, mouse_wheel_line) == 96);
static_assert(offsetof(API, take_window_size_request) == 104);
static_assert(offsetof(API, reload_game) == 112);
static_assert(offsetof(API, create_with_gpu) == 120);

inline constexpr uint32_t kApiVersion = 1;
inline constexpr uint32_t kApiSize = sizeof(API);
// The first thirteen entries, which every runtime of version 1 has.
inline constexpr uint32_t kApiBaseSize = offsetof(API, create_with_gpu);

// Whether the table holds create_with_gpu.
inline bool has_create_with_gpu(const API& table) {
    return table.size >= offsetof(API, create_with_gpu) + sizeof(table.create_with_gpu) &&
           table.create_with_gpu != nullptr;
}
// The name the host looks up in the runtime library.
inline constexpr const char* kGetApiSymbol = "get_zunt_engine_api_v1";

using GetApiFunction = const API* (*)();

}  // namespace zunt::runtime

// The static table; never null. The only symbol the runtime library exports.
extern "C" __attribute__((visibility("default"))) const zunt::runtime::API*
get_zunt_engine_api_v1();
