/*
 * Locates the engine workspace and the runtime shared library by trying candidate paths in a fixed
 * order. engine_workspace_candidates gathers up to three paths (the manifest's workspace line, the
 * environment variable, one automatic-search hit), and resolve_engine_workspace_dir tests each in
 * turn for the engine folders, optionally for naming the game, and for a safe location, collecting
 * a reason for each rejection into its error text. resolve_runtime_dylib_candidates and
 * first_loadable_library do the same for the library file.
 */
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

// Manifests above 4 MiB (4 << 20 bytes) fail to read and give no candidate.
constexpr size_t kMaxManifestBytes = size_t{4} << 20;

// The error_code overloads keep these calls from throwing; an error, such as a denied parent
// directory, reads as false.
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
    // A folder holding only zunt_engine/Cargo.toml passes too, without zunt_core.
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
    // Walks from the executable's directory up to the root, ending when parent_directory yields
    // nothing; nearer directories are tried before farther ones.
    for (std::optional<fs::path> directory = executable_directory; directory;
         directory = parent_directory(*directory)) {
        if (std::optional<fs::path> found = automatic_candidate_in(*directory)) {
            return found;
        }
    }
    // The siblings are the entries of the game project's parent, the game project itself among
    // them.
    const std::optional<fs::path> siblings_root = parent_directory(game_project_directory);
    if (!siblings_root) {
        return std::nullopt;
    }
    std::error_code error;
    fs::directory_iterator it(*siblings_root, error);
    if (error) {
        return std::nullopt;
    }
    // directory_iterator yields entries in no set order, so when two siblings pass, the file
    // system decides which one is returned; an error while advancing ends the walk.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const fs::path sibling = it->path();
        // is_directory follows links, so a link to a directory is searched too; plain files are
        // passed over.
        if (!is_existing_directory(sibling)) {
            continue;
        }
        if (std::optional<fs::path> found = automatic_candidate_in(sibling)) {
            return found;
        }
    }
    return std::nullopt;
}

// The game project directory's final name ("/games/demo/" has the name
// "demo"); empty when it has none or it is not UTF-8.
std::string game_project_name(const fs::path& game_project_directory) {
    std::string game_name = game_project_directory.filename().string();
    if (game_name.empty()) {
        // A path ending in a slash has an empty filename, so the name is taken from the parent
        // path instead.
        game_name = game_project_directory.parent_path().filename().string();
    }
    if (!is_valid_utf8(game_name)) {
        return {};
    }
    return game_name;
}

// Why `candidate` fails the member test, or nothing when it passes.
std::optional<std::string> member_test_failure(const fs::path& candidate,
                                               const std::string& game_name) {
    if (game_name.empty()) {
        return "the game project's folder has no UTF-8 name";
    }
    Result<std::string> manifest = read_whole_file(candidate / "Cargo.toml", kMaxManifestBytes);
    if (!manifest) {
        return "it has no readable Cargo.toml";
    }
    // A plain substring search: the name anywhere in the manifest text passes, so "demo" is also
    // found inside "demo_tools".
    if (manifest->find(game_name) == std::string::npos) {
        return "its Cargo.toml does not name the game project \"" + game_name + "\"";
    }
    return std::nullopt;
}

// What the start-up error adds after its fixed text: what was tried and what
// to set.
std::string workspace_hint(const std::vector<std::string>& rejections, bool member_test_required,
                           const std::string& game_name) {
    std::string hint = member_test_required
                           ? " Hot reload needs a directory holding zunt_core and zunt_engine "
                             "whose Cargo.toml names the game project"
                           : " The engine workspace is a directory holding zunt_core and "
                             "zunt_engine";
    if (member_test_required && !game_name.empty()) {
        hint += " \"" + game_name + "\"";
    }
    hint += ".";
    // Empty only when no candidate was produced at all; otherwise each rejected path is listed
    // with its reason, separated by semicolons.
    if (rejections.empty()) {
        hint += " None was found beside the game project or above zunt_native.";
    } else {
        hint += " Tried: ";
        for (size_t i = 0; i < rejections.size(); ++i) {
            hint += (i == 0 ? "" : "; ") + rejections[i];
        }
        hint += ".";
    }
    hint +=
        " A game built with find_package(Zunt) has one in its build folder, engine/, which "
        "configuring the build writes; set ZUNT_ENGINE_WORKSPACE_DIR to that folder if zunt_native "
        "was moved away from it.";
    return hint;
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
        // Needs at least the nine characters of "workspace": "[workspace]" begins with a bracket
        // and is skipped, while any line whose key begins with workspace becomes the deciding
        // line.
        if (line.size() < 9 || !line.starts_with("workspace")) {
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            // The first such line decides: without '=' or without a quoted value the search ends
            // with nothing, so a line like workspace.members = [...] ends it too.
            return std::nullopt;
        }
        const std::string_view value = trim_ascii_whitespace(line.substr(equals + 1));
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
            return std::nullopt;
        }
        // Only the two quotes are stripped and nothing inside is unescaped: workspace =
        // "../engine" yields ../engine.
        fs::path candidate(std::string(value.substr(1, value.size() - 2)));
        // A quoted path that does not exist lets the scan go on to later workspace lines.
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
    // A value that is not valid UTF-8 is treated as unset; the path itself is checked later.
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
    const std::string game_name = game_project_name(game_project_directory);
    std::vector<std::string> rejections;
    for (const fs::path& candidate :
         engine_workspace_candidates(env, executable_directory, game_project_directory)) {
        // Looser than looks_like_engine_workspace: a zunt_engine entry alone is enough, zunt_core
        // may be missing.
        const bool is_workspace =
            looks_like_engine_workspace(candidate) || path_exists(candidate / "zunt_engine");
        if (!is_workspace) {
            rejections.push_back(candidate.string() + " (no zunt_core and zunt_engine in it)");
            continue;
        }
        // The tests run in this order, so a candidate is checked for a safe location only after it
        // passes the earlier tests; only that last rejection also adds a warning.
        if (member_test_required) {
            if (std::optional<std::string> failure = member_test_failure(candidate, game_name)) {
                rejections.push_back(candidate.string() + " (" + *failure + ")");
                continue;
            }
        }
        if (std::optional<std::string> reason = unsafe_location_reason(candidate)) {
            warnings.push_back({"default", fmt::format("Skipping engine workspace candidate {}: {}",
                                                       candidate.string(), *reason)});
            rejections.push_back(candidate.string() + " (" + *reason + ")");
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
    message += workspace_hint(rejections, member_test_required, game_name);
    return fail(std::move(message));
}

std::vector<fs::path> resolve_runtime_dylib_candidates(
    const fs::path& build_data_directory, const std::optional<fs::path>& engine_workspace,
    std::string_view base) {
    const std::string file_name = library_file_name(base);
    // The build data directory always comes first, whether or not a workspace is known.
    std::vector<fs::path> candidates{build_data_directory / file_name};
    if (engine_workspace) {
        // At the file-system root the workspace has no parent, and only its own target folders are
        // listed.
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
        // A missing file is skipped without a warning; only an existing file in an unsafe place is
        // reported.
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
