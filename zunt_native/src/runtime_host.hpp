// The host's record of the loaded runtime: the runtime library (none in the
// in-process mode), its C table and the runtime created through it.
//
// Released in this order: the runtime (through the table's `destroy`), then
// the library. A runtime is never left alive after its library is closed.
#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include "api.hpp"
#include "dynamic_library.hpp"
#include "error.hpp"
#include "renderer/state/renderer_gpu.hpp"
#include "window/window.hpp"

namespace zunt::native {

class RuntimeHost {
  public:
    RuntimeHost(RuntimeHost&& other) noexcept
        : library_(std::move(other.library_)),
          table_(std::exchange(other.table_, nullptr)),
          runtime_(std::exchange(other.runtime_, nullptr)) {}
    RuntimeHost& operator=(RuntimeHost&& other) noexcept;
    RuntimeHost(const RuntimeHost&) = delete;
    RuntimeHost& operator=(const RuntimeHost&) = delete;
    ~RuntimeHost() { release(); }

    // In-process: the table linked into the host. Otherwise opens the library
    // (every symbol resolved now, symbols kept local) and takes the table from
    // its get_zunt_engine_api_v1. The table must be version 1, at least 120
    // bytes long and hold every entry; on failure the library is closed.
    static Result<RuntimeHost> load(const std::filesystem::path& runtime_library_path,
                                    bool in_process);
    // The same checks for a table already in hand; `library` is the one it
    // comes from (or none).
    static Result<RuntimeHost> from_table(const runtime::API* table,
                                          runtime::DynamicLibrary library,
                                          const char* null_table_message);

    // The table's `create`, or its `create_with_gpu` with `gpu` when given
    // and the table has it; on failure "engine create failed: " and the
    // runtime's last error.
    Status create(const runtime::CreateArgs& args, const RendererGpu* gpu = nullptr);

    // Destroys the runtime (if one was created) and closes the library.
    void release() noexcept;
    // Destroys the runtime (if one was created) and keeps the library open,
    // so that a runtime can be created from it again.
    void destroy_runtime() noexcept;

    const runtime::API* table() const { return table_; }
    runtime::Runtime* runtime() const { return runtime_; }
    bool has_library() const { return library_.is_open(); }

  private:
    RuntimeHost(runtime::DynamicLibrary library, const runtime::API* table)
        : library_(std::move(library)), table_(table) {}

    runtime::DynamicLibrary library_;
    const runtime::API* table_ = nullptr;
    runtime::Runtime* runtime_ = nullptr;  // null until `create` succeeds
};

// GPU objects for the window made with the host's own code, which the host
// keeps across the runtime swaps of the shared-library mode so that each
// runtime draws with the same device (whose callbacks must not live in a
// library that is unloaded). In-process the runtime is never swapped and
// keeps its own across game reloads. Null when they cannot be made: the
// runtime then makes its own and reports the failure.
std::shared_ptr<RendererGpu> open_host_gpu(const platform::WindowRef& window);

// Takes the game's window-size request through the table and asks the window
// for that inner size; the change arrives later as a resize event. A request
// outside 1..8192 is refused with a warning. Nothing with a null runtime.
void apply_window_size_request(const runtime::API& table, runtime::Runtime* runtime,
                               platform::Window& window);

}  // namespace zunt::native
