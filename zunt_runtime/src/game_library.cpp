#include "game_library.hpp"

#include <cstdlib>
#include <utility>

#include "game_object_ref.hpp"

namespace zunt::runtime {
namespace {

// The engine's view of a game object from a game library. Its code lives in
// the runtime; the object and its operations live in the game library, which
// must stay open until this is destroyed.
class LibraryGame final : public ZuntGame {
  public:
    LibraryGame(void* object, const GameObjectOps* ops) : object_(object), ops_(ops) {}
    ~LibraryGame() override { ops_->release(object_); }
    LibraryGame(const LibraryGame&) = delete;
    LibraryGame& operator=(const LibraryGame&) = delete;

    Status start(Engine& engine) override { return ops_->start(object_, engine); }

  private:
    void* object_;
    const GameObjectOps* ops_;
};

// The name of the first missing entry of a block, or null when it is whole.
const char* missing_entry(const GameObjectRef& ref) {
    if (ref.object == nullptr) {
        return "object";
    }
    if (ref.ops == nullptr) {
        return "operations table";
    }
    if (ref.ops->release == nullptr) {
        return "release operation";
    }
    if (ref.ops->start == nullptr) {
        return "start operation";
    }
    return nullptr;
}

}  // namespace

Status check_game_library_path(std::string_view path) {
    if (path.empty()) {
        // The dynamic loader would open the running program instead.
        return fail("Failed to load game dynamic library: the path is empty");
    }
    return {};
}

Result<LoadedGameLibrary> load_game_library(const std::string& path) {
    if (Status checked = check_game_library_path(path); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    Result<DynamicLibrary> library = DynamicLibrary::open(path);
    if (!library) {
        return fail("Failed to load game dynamic library at " + path + ": " +
                    library.error()->display());
    }
    Result<void*> symbol = library->symbol(kGetGameSymbol);
    if (!symbol) {
        return fail("Missing symbol get_game: " + symbol.error()->display() +
                    ". A game library defines it with ZUNT_EXPORT_GAME(YourGame) in one of its "
                    "source files (zunt_game_api.hpp)");
    }
    const auto get_game = reinterpret_cast<GetGameFunction>(*symbol);
    GameObjectRef* block = get_game();
    if (block == nullptr) {
        return fail("get_game in " + path + " returned null");
    }
    const GameObjectRef ref = *block;
    std::free(block);
    if (const char* missing = missing_entry(ref)) {
        // Give back what can be given back before the library goes.
        if (ref.object != nullptr && ref.ops != nullptr && ref.ops->release != nullptr) {
            ref.ops->release(ref.object);
        }
        return fail("get_game in " + path + " returned a game object with a null " +
                    std::string(missing));
    }
    LoadedGameLibrary loaded;
    loaded.game = std::make_unique<LibraryGame>(ref.object, ref.ops);
    loaded.library = std::move(*library);
    return loaded;
}

}  // namespace zunt::runtime
