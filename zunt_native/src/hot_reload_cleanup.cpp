#include "hot_reload_cleanup.hpp"

#include <malloc.h>

#include "env_lookup.hpp"
#include "log.hpp"

#include <string>

namespace zunt::native {

namespace fs = std::filesystem;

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
        if (!is_valid_utf8(name) || !name.starts_with(prefix)) {
            continue;
        }
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error)) {
            continue;
        }
        std::error_code remove_error;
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
