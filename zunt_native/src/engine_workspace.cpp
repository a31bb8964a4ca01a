#include "engine_workspace.hpp"

#include "file_read.hpp"
#include "location_safety.hpp"
#include "project_paths.hpp"
#include "text.hpp"

#include <fmt/format.h>

#include <string>

namespace zunt::native {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxManifestBytes = size_t{4} << 20;

bool path_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool is_existing_directory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

std::optional<fs::path> manifest_workspace_candidate(const fs::path& game_project_directory) {
    Result<std::string> manifest =
        read_whole_file(game_project_directory / "Cargo.toml", kMaxManifestBytes);
    if (!manifest) {
        return std::nullopt;
    }
    return manifest_workspace_path(*manifest, path_exists);
}

// The four tests of the automatic search for one directory.
std::optional<fs::path> automatic_candidate_in(const fs::path& directory) {
    const fs::path engine = directory / "engine";
    if (looks_like_engine_workspace(engine)) {
        return engine;
    }
    if (path_exists(engine / "zunt_engine" / "Cargo.toml")) {
        return engine;
    }
    if (looks_like_engine_workspace(directory)) {
        return directory;
    }
    if (path_exists(directory / "zunt_engine" / "Cargo.toml")) {
        return directory;
    }
    return std::nullopt;
}

std::optional<fs::path> automatic_candidate(const fs::path& executable_directory,
                                            const fs::path& game_project_directory) {
    for (std::optional<fs::path> directory = executable_directory; directory;
         directory = parent_directory(*directory)) {
        if (std::optional<fs::path> found = automatic_candidate_in(*directory)) {
            return found;
        }
    }
    const std::optional<fs::path> siblings_root = parent_directory(game_project_directory);
    if (!siblings_root) {
        return std::nullopt;
    }
    std::error_code error;
    fs::directory_iterator it(*siblings_root, error);
    if (error) {
        return std::nullopt;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const fs::path sibling = it->path();
        if (!is_existing_directory(sibling)) {
            continue;
        }
        if (std::optional<fs::path> found = automatic_candidate_in(sibling)) {
            return found;
        }
    }
    return std::nullopt;
}

bool manifest_mentions_game(const fs::path& candidate, const fs::path& game_project_directory) {
    std::string game_name = game_project_directory.filename().string();
    if (game_name.empty()) {
        // "/games/demo/" has the name "demo".
        game_name = game_project_directory.parent_path().filename().string();
    }
    if (game_name.empty() || !is_valid_utf8(game_name)) {
        return false;
    }
    Result<std::string> manifest = read_whole_file(candidate / "Cargo.toml", kMaxManifestBytes);
    return manifest && manifest->find(game_name) != std::string::npos;
}

}  // namespace

std::optional<fs::path> manifest_workspace_path(
    std::string_view manifest, const std::function<bool(const fs::path&)>& exists) {
    std::string_view rest = manifest;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        line = trim_ascii_whitespace(line);
        if (line.size() < 9 || !line.starts_with("workspace")) {
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view value = trim_ascii_whitespace(line.substr(equals + 1));
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
            return std::nullopt;
        }
        fs::path candidate(std::string(value.substr(1, value.size() - 2)));
        if (exists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool looks_like_engine_workspace(const fs::path& directory) {
    return path_exists(directory / "zunt_core") && path_exists(directory / "zunt_engine");
}

std::vector<fs::path> engine_workspace_candidates(const EnvLookup& env,
                                                  const fs::path& executable_directory,
                                                  const fs::path& game_project_directory) {
    std::vector<fs::path> candidates;
    if (std::optional<fs::path> found = manifest_workspace_candidate(game_project_directory)) {
        candidates.push_back(std::move(*found));
    }
    if (std::optional<std::string> variable = env_var_utf8(env, "ZUNT_ENGINE_WORKSPACE_DIR")) {
        candidates.emplace_back(*variable);
    }
    if (std::optional<fs::path> found =
            automatic_candidate(executable_directory, game_project_directory)) {
        candidates.push_back(std::move(*found));
    }
    return candidates;
}

Result<fs::path> resolve_engine_workspace_dir(const EnvLookup& env,
                                              const fs::path& executable_directory,
                                              const fs::path& game_project_directory,
                                              bool member_test_required,
                                              StartupWarnings& warnings) {
    for (const fs::path& candidate :
         engine_workspace_candidates(env, executable_directory, game_project_directory)) {
        const bool is_workspace =
            looks_like_engine_workspace(candidate) || path_exists(candidate / "zunt_engine");
        if (!is_workspace) {
            continue;
        }
        if (member_test_required && !manifest_mentions_game(candidate, game_project_directory)) {
            continue;
        }
        if (std::optional<std::string> reason = unsafe_location_reason(candidate)) {
            warnings.push_back({"default", fmt::format("Skipping engine workspace candidate {}: {}",
                                                       candidate.string(), *reason)});
            continue;
        }
        return candidate;
    }
    std::string message =
        "Engine workspace not detected. Set ZUNT_ENGINE_WORKSPACE_DIR to the engine directory";
    if (member_test_required) {
        message += " that includes the game workspace member";
    }
    message += ".";
    return fail(std::move(message));
}

std::vector<fs::path> resolve_runtime_dylib_candidates(
    const fs::path& build_data_directory, const std::optional<fs::path>& engine_workspace,
    std::string_view base) {
    const std::string file_name = library_file_name(base);
    std::vector<fs::path> candidates{build_data_directory / file_name};
    if (engine_workspace) {
        if (std::optional<fs::path> parent = parent_directory(*engine_workspace)) {
            candidates.push_back(*parent / "target" / "debug" / file_name);
            candidates.push_back(*parent / "target" / "release" / file_name);
        }
        candidates.push_back(*engine_workspace / "target" / "debug" / file_name);
        candidates.push_back(*engine_workspace / "target" / "release" / file_name);
    }
    return candidates;
}

std::optional<fs::path> first_loadable_library(const std::vector<fs::path>& candidates,
                                               StartupWarnings& warnings) {
    for (const fs::path& candidate : candidates) {
        if (!path_exists(candidate)) {
            continue;
        }
        if (std::optional<std::string> reason = unsafe_location_reason(candidate)) {
            warnings.push_back({"default", fmt::format("Skipping runtime library {}: {}",
                                                       candidate.string(), *reason)});
            continue;
        }
        return candidate;
    }
    return std::nullopt;
}

}  // namespace zunt::native
