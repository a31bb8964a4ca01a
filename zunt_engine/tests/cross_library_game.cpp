// A game built as its own shared library with its own copy of the engine
// code (hidden symbols): it registers components, a global component and a
// system on an engine made by the test executable.
#include <imgui.h>

#include "cross_library_types.hpp"
#include "zunt_game_api.hpp"

namespace zunt::testing {
namespace {

int g_panel_frames = 0;

// Plain GUI calls, as a game writes them: they reach this library's copy of
// the GUI library.
void draw_library_panel(ImGuiContext* context) {
    if (ImGui::GetCurrentContext() != context) {
        return;  // this copy has no context: drawing would crash
    }
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f));
    if (ImGui::Begin(kLibraryPanelTitle)) {
        ImGui::TextUnformatted("drawn by the game library");
        ++g_panel_frames;
    }
    ImGui::End();
}

Status library_move_system(Engine& engine) {
    auto counter = engine.get_global_component_mut<LibraryFrameCounter>();
    if (!counter) {
        return std::unexpected(std::move(counter.error()));
    }
    if (++(*counter)->frames == 1) {
        ZUNT_LOG_WARN("default", "library system ran");
    }
    auto scene = engine.active_scene();
    if (!scene) {
        return std::unexpected(std::move(scene.error()));
    }
    auto view = (*scene)->iterate_mut<TransformComponent, LibraryVelocity>();
    if (!view) {
        return std::unexpected(std::move(view.error()));
    }
    for (auto [entity, transform, velocity] : *view) {
        transform.position += velocity.value;
    }
    return {};
}

class LibraryGame final : public ZuntGame {
  public:
    Status start(Engine& engine) override {
        auto handle = engine.scene_manager().create_scene("library");
        if (!handle) {
            return std::unexpected(std::move(handle.error()));
        }
        (void)engine.scene_manager().set_active_scene(*handle);
        Scene& scene = **engine.scene_manager().get_scene_mut(*handle);
        (void)scene.register_component<TransformComponent>();
        (void)scene.register_component<LibraryVelocity>();
        for (int i = 1; i <= 3; ++i) {
            const float f = static_cast<float>(i);
            if (auto e = scene.spawn(TransformComponent{}, LibraryVelocity{{f, 0.0f, 0.0f}}); !e) {
                return std::unexpected(std::move(e.error()));
            }
        }
        if (Status ok = engine.add_global_component(LibraryFrameCounter{}); !ok) {
            return ok;
        }
        auto gui = engine.get_global_component_mut<GuiComponent>();
        if (!gui) {
            return std::unexpected(std::move(gui.error()));
        }
        (*gui)->custom_ui = std::make_shared<const GuiUiCallback>(&draw_library_panel);
        ZUNT_LOG_INFO("default", "library game started with {} entities", 3);
        return engine.add_system("library_move", &library_move_system, UpdatePhase::Game);
    }
};

}  // namespace
}  // namespace zunt::testing

extern "C" __attribute__((visibility("default"))) zunt::ZuntGame* zunt_make_test_game() {
    return new zunt::testing::LibraryGame();
}

// The same game handed over as a game library's get_game hands it.
extern "C" __attribute__((visibility("default"))) zunt::runtime::GameObjectRef*
zunt_make_test_game_object() {
    return zunt::runtime::make_game_object_ref<zunt::testing::LibraryGame>();
}

extern "C" __attribute__((visibility("default"))) zunt::testing::LibraryGuiReport
zunt_library_gui_report() {
    return {zunt::testing::g_panel_frames, ImGui::GetCurrentContext()};
}
