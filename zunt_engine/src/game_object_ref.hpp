// What a game library hands the runtime: its exported `get_game` returns a
// 16-byte heap block (from std::malloc) holding the game object's owning
// reference, the object's address and its table of operations. The runtime
// copies the reference out, frees the block with std::free (the allocator the
// game library shares with the process) and from then on owns the object.
//
// A game library writes, in one of its source files:
//
//   class MyGame final : public zunt::ZuntGame { ... };
//   ZUNT_EXPORT_GAME(MyGame)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "error.hpp"
#include "zunt_game.hpp"

namespace zunt::runtime {

// The game object's operations. The engine calls `release` and `start` and
// nothing else; `size` and `alignment` describe the object.
struct GameObjectOps {
    // Destroys the object and frees its memory.
    void (*release)(void* object);
    size_t size;
    size_t alignment;
    // ZuntGame::start.
    Status (*start)(void* object, Engine& engine);
};

// The block `get_game` returns.
struct GameObjectRef {
    void* object;
    const GameObjectOps* ops;
};

static_assert(sizeof(GameObjectRef) == 16 && alignof(GameObjectRef) == 8);
static_assert(offsetof(GameObjectOps, release) == 0 && offsetof(GameObjectOps, size) == 8 &&
              offsetof(GameObjectOps, alignment) == 16 && offsetof(GameObjectOps, start) == 24);

using GetGameFunction = GameObjectRef* (*)();
inline constexpr const char* kGetGameSymbol = "get_game";

// The operations of a game type; one static table per type.
template <class Game>
inline constexpr GameObjectOps kGameObjectOps{
    .release = [](void* object) { delete static_cast<Game*>(object); },
    .size = sizeof(Game),
    .alignment = alignof(Game),
    .start = [](void* object, Engine& engine) -> Status {
        route_game_logging(engine);
        return static_cast<Game*>(object)->start(engine);
    },
};

// A new default-constructed Game in a block for `get_game`; null when memory
// runs out.
template <class Game>
GameObjectRef* make_game_object_ref() {
    auto* block = static_cast<GameObjectRef*>(std::malloc(sizeof(GameObjectRef)));
    if (block == nullptr) {
        return nullptr;
    }
    Game* game = new (std::nothrow) Game();
    if (game == nullptr) {
        std::free(block);
        return nullptr;
    }
    block->object = game;
    block->ops = &kGameObjectOps<Game>;
    return block;
}

}  // namespace zunt::runtime

// Defines the game library's `get_game` for a default-constructible game type.
#define ZUNT_EXPORT_GAME(GameType)                                                                 \
    extern "C" __attribute__((visibility("default"))) ::zunt::runtime::GameObjectRef* get_game() { \
        return ::zunt::runtime::make_game_object_ref<GameType>();                                  \
    }
