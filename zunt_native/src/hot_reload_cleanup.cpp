/*
 * Start-up helpers for a hot-reload session: copies of the libraries that start, removal of files
 * by name prefix, and the malloc arena cap. Copy failures are only warned about, and a path
 * changes only after its copy succeeded.
 */
#include "hot_reload_cleanup.hpp"

#include <malloc.h>

#include "env_lookup.hpp"
#include "library_copy.hpp"
#include "log.hpp"

#include <string>

namespace zunt::native {

namespace fs = std::filesystem;

namespace {

// Returns whether the copy succeeded, so callers change a path only when the file is really there.
bool copy_or_warn(const fs::path& source, const fs::path& destination) {
    if (Status copied = copy_library_file(source, destination); !copied) {
        ZUNT_LOG_WARN("hot_reload", "{}", copied.error()->display());
        return false;
    }
    return true;
}

}  // namespace

void prepare_hot_reload_libraries(ProjectPaths& paths, bool runtime_in_process) {
    const fs::path& data = paths.build_data_directory_path;
    copy_or_warn(paths.game_library_path, paths.hot_reloaded_game_library_path);
    const fs::path start_copy =
        data / library_file_name(std::string(kLoadedGameLibraryBase) + "_at_start");
    // When this copy fails, the game starts from the original library path unchanged.
    if (copy_or_warn(paths.game_library_path, start_copy)) {
        paths.game_library_path = start_copy;
    }
    const fs::path published = data / library_file_name(kHotReloadedRuntimeLibraryBase);
    // Only in the shared-library mode, when the published runtime path is the default name and
    // differs from the starting runtime, so a file is never copied onto itself.
    if (!runtime_in_process && paths.hot_reloaded_runtime_library_path == published &&
        paths.runtime_library_path != published) {
        copy_or_warn(paths.runtime_library_path, published);
    }
}

void try_remove_files_starting_with(const fs::path& directory, std::string_view prefix) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        return;
    }
    fs::directory_iterator it(directory, error);
    if (error) {
        ZUNT_LOG_WARN("hot_reload", "Failed to read directory {} during cleanup: {}",
                      directory.string(), error.message());
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // Names that are not valid UTF-8 are skipped without comparison.
        if (!is_valid_utf8(name) || !name.starts_with(prefix)) {
            continue;
        }
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error)) {
            continue;
        }
        std::error_code remove_error;
        // A file already gone makes remove return false with no error, so only real errors warn.
        if (!fs::remove(path, remove_error) && remove_error) {
            ZUNT_LOG_WARN("hot_reload", "Ignoring cleanup failure for {}: {}", path.string(),
                          remove_error.message());
        }
    }
}

void limit_malloc_arenas_for_hot_reload() {
    // Ignored by a sanitizer's allocator, which has arenas of its own.
    ::mallopt(M_ARENA_MAX, kHotReloadMallocArenas);
}

}  // namespace zunt::native
