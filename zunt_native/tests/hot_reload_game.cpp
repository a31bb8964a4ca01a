// The game of the hot-reload end-to-end test. Its start appends one line,
// "message <kMessage>", to the file named by TEST_JOURNAL in config.ini, and
// sets up a scene with a camera so that frames are drawn; with the message
// "fail" its start fails instead, and with "B" it first loads the mesh
// res/b.obj (so it fails while that is not there or not cooked yet). The
// test rewrites kMessage in the game project's copy of this file and waits
// for the line of the rebuilt game.
#include <cstdio>
#include <string>
#include <string_view>

#include "game_object_ref.hpp"
#include "zunt_game_api.hpp"

namespace zunt::testing {
namespace {

constexpr const char* kMessage = "A";

class HotReloadGame final : public ZuntGame {
  public:
    Status start(Engine& engine) override {
        if (std::string_view(kMessage) == "fail") {
            return fail("this build of the game fails in start");
        }
        if (std::string_view(kMessage) == "B") {
            if (Result<MeshHandle> mesh = load_mesh(engine, "b", "b.obj"); !mesh) {
                return std::unexpected(std::move(mesh.error()));
            }
        }
        if (const std::string* path = engine.config().get_text("TEST_JOURNAL")) {
            if (std::FILE* file = std::fopen(path->c_str(), "a")) {
                std::fprintf(file, "message %s\n", kMessage);
                std::fclose(file);
            }
        }
        Result<SceneHandle> scene = engine.scene_manager().create_scene("hot_reload");
        if (!scene) {
            return std::unexpected(std::move(scene.error()));
        }
        if (Status active = engine.scene_manager().set_active_scene(*scene); !active) {
            return active;
        }
        Scene& s = **engine.scene_manager().get_scene_mut(*scene);
        if (Status ok = s.register_component<TransformComponent>(); !ok) {
            return ok;
        }
        if (Status ok = s.register_component<CameraComponent>(); !ok) {
            return ok;
        }
        if (Status ok = s.register_component<PbrRenderableComponent>(); !ok) {
            return ok;
        }
        TransformComponent eye;
        eye.position = {0.0f, 1.0f, -5.0f};
        if (Result<EntityHandle> camera = s.spawn(eye, CameraComponent{}); !camera) {
            return std::unexpected(std::move(camera.error()));
        }
        return {};
    }
};

}  // namespace
}  // namespace zunt::testing

ZUNT_EXPORT_GAME(zunt::testing::HotReloadGame)
