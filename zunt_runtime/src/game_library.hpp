// Loading a game library: open it, take the game object from its `get_game`
// and wrap that object as the engine's ZuntGame.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dynamic_library.hpp"
#include "error.hpp"
#include "zunt_game.hpp"

namespace zunt::runtime {

// The game object must be released before the library is closed.
struct LoadedGameLibrary {
    DynamicLibrary library;
    std::unique_ptr<ZuntGame> game;
};

// Opens `path` and calls its `get_game` once. Failures:
//   "Failed to load game dynamic library at <path>: <loader text>"
//   "Missing symbol get_game: <loader text>. A game library defines it with
//    ZUNT_EXPORT_GAME(YourGame) ..."
//   "get_game in <path> returned null"
//   "get_game in <path> returned a game object with a null <entry>"
//   "Failed to load game dynamic library: the path is empty"
// On failure the library is closed again.
Result<LoadedGameLibrary> load_game_library(const std::string& path);

// The empty path's failure above (the dynamic loader would take the running
// program for it); nothing for any other path.
Status check_game_library_path(std::string_view path);

}  // namespace zunt::runtime
