/*
 * Loads the engine runtime's C function table, either linked into the host or taken from a shared
 * library, and checks it before any entry is called. `load` resolves the table and passes it to
 * `from_table`, which rejects, in order, a null table, a wrong ABI version, a too-short declared
 * size and a null entry. `runtime()` is non-null only after `create` succeeds. The move operations
 * hand the table and runtime pointers over and null them in the source, so only one host calls
 * `destroy` on a runtime.
 */
#include "runtime_host.hpp"

#include <fmt/format.h>

#include "c_string.hpp"
#include "host_error.hpp"
#include "log.hpp"
#include "window_settings.hpp"

namespace zunt::native {
namespace {

// The name of the first null entry of the table, or null when all are set.
const char* first_null_entry(const runtime::API& table) {
    // Each entry pairs the name used in the error message with whether its pointer is set. The
    // list is scanned in order, so if both `create` and `destroy` are null, the message names
    // `create`.
    const struct {
        const char* name;
        bool present;
    } entries[] = {
        {"last_error_utf8", table.last_error_utf8 != nullptr},
        {"create", table.create != nullptr},
        {"destroy", table.destroy != nullptr},
        {"update", table.update != nullptr},
        {"resize", table.resize != nullptr},
        {"window_event", table.window_event != nullptr},
        {"key_event", table.key_event != nullptr},
        {"mouse_button", table.mouse_button != nullptr},
        {"mouse_delta", table.mouse_delta != nullptr},
        {"cursor_position", table.cursor_position != nullptr},
        {"mouse_wheel_line", table.mouse_wheel_line != nullptr},
        {"take_window_size_request", table.take_window_size_request != nullptr},
        {"reload_game", table.reload_game != nullptr},
    };
    for (const auto& entry : entries) {
        if (!entry.present) {
            return entry.name;
        }
    }
    return nullptr;
}

}  // namespace

// This host's own runtime and library are released first so that nothing it held is left behind.
// The source keeps null table and runtime pointers, so its destructor calls no `destroy`.
RuntimeHost& RuntimeHost::operator=(RuntimeHost&& other) noexcept {
    if (this != &other) {
        release();
        library_ = std::move(other.library_);
        table_ = std::exchange(other.table_, nullptr);
        runtime_ = std::exchange(other.runtime_, nullptr);
    }
    return *this;
}

Result<RuntimeHost> RuntimeHost::from_table(const runtime::API* table,
                                            runtime::DynamicLibrary library,
                                            const char* null_table_message) {
    // `library` is closed when this returns a failure.
    if (table == nullptr) {
        return fail(null_table_message);
    }
    if (table->abi_version != runtime::kApiVersion) {
        return fail(fmt::format("Engine ABI version mismatch runtime {} host {}",
                                table->abi_version, runtime::kApiVersion));
    }
    // Only the size is read before it is known to cover the whole table.
    if (table->size < runtime::kApiBaseSize) {
        return fail(fmt::format("Engine API table is {} bytes, the host needs at least {}",
                                table->size, runtime::kApiBaseSize));
    }
    if (const char* missing = first_null_entry(*table)) {
        return fail(fmt::format("Engine API table entry {} is null", missing));
    }
    return RuntimeHost(std::move(library), table);
}

Result<RuntimeHost> RuntimeHost::load(const std::filesystem::path& runtime_library_path,
                                      bool in_process) {
    // The table is linked into the host, so there is no library to hold and a default-constructed
    // one is passed.
    if (in_process) {
        return from_table(get_zunt_engine_api_v1(), runtime::DynamicLibrary(),
                          "zunt_runtime get_zunt_engine_api_v1 returned null");
    }
    Result<runtime::DynamicLibrary> library =
        runtime::DynamicLibrary::open(runtime_library_path.string());
    if (!library) {
        return std::unexpected(chain_error(
            "Failed to load runtime dynamic library at " + runtime_library_path.string(),
            std::move(library.error())));
    }
    Result<void*> symbol = library->symbol(runtime::kGetApiSymbol);
    if (!symbol) {
        return std::unexpected(
            chain_error("Missing symbol get_zunt_engine_api_v1", std::move(symbol.error())));
    }
    const auto get_api = reinterpret_cast<runtime::GetApiFunction>(*symbol);
    // The two null-table messages differ ("zunt_runtime" here, "zunt_engine" in-process), so the
    // error shows which mode produced it.
    return from_table(get_api(), std::move(*library),
                      "zunt_engine get_zunt_engine_api_v1 returned null");
}

Status RuntimeHost::create(const runtime::CreateArgs& args, const RendererGpu* gpu) {
    // This starts non-zero so that only an explicit zero from the table counts as success.
    int32_t created = 1;
    // The GPU path needs a host-made surface as well as the table entry. Otherwise the plain
    // `create` runs.
    if (gpu != nullptr && gpu->surface && runtime::has_create_with_gpu(*table_)) {
        // The handles are raw pointers borrowed from `gpu`, which keeps ownership of the objects.
        runtime::GpuHandles handles;
        handles.instance = gpu->instance.get();
        handles.adapter = gpu->adapter.get();
        handles.surface = gpu->surface->get();
        handles.device = gpu->device.get();
        created = table_->create_with_gpu(&args, &handles, &runtime_);
    } else {
        created = table_->create(&args, &runtime_);
    }
    if (created == 0) {
        return {};
    }
    // This is cleared so that a handle written by the failed call is never passed to `destroy`
    // later.
    runtime_ = nullptr;
    return fail("engine create failed: " + runtime::utf8_lossy(table_->last_error_utf8()));
}

void RuntimeHost::release() noexcept {
    // The runtime's `destroy` is reached through the library's table, so it runs before the
    // library is closed.
    destroy_runtime();
    library_.close();
}

void RuntimeHost::destroy_runtime() noexcept {
    if (runtime_ != nullptr) {
        table_->destroy(std::exchange(runtime_, nullptr));
    }
}

std::shared_ptr<RendererGpu> open_host_gpu(const platform::WindowRef& window) {
    Result<std::shared_ptr<RendererGpu>> opened = open_renderer_gpu(window.share());
    if (!opened) {
        // The runtime makes its own and reports what fails.
        return nullptr;
    }
    return std::move(*opened);
}

void apply_window_size_request(const runtime::API& table, runtime::Runtime* runtime,
                               platform::Window& window) {
    if (runtime == nullptr) {
        return;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    // A false return means no request is pending; the zero width and height are then never used.
    if (!table.take_window_size_request(runtime, &width, &height)) {
        return;
    }
    // For example, a request of 0x600 is refused here, while 1x1 passes.
    if (width < 1 || width > kMaxWindowDimension || height < 1 || height > kMaxWindowDimension) {
        ZUNT_LOG_WARN("default",
                      "Refusing the game's window size request {}x{}: width and height must lie "
                      "in 1..{}",
                      width, height, kMaxWindowDimension);
        return;
    }
    window.set_size(width, height);
}

}  // namespace zunt::native
