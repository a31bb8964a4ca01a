#include "showcase_panel.hpp"

#include <imgui.h>

#include <memory>
#include <utility>

namespace showcase {
namespace {

// Top right, clear of the debug window in the lower half; it never takes the
// focus, so the debug window keeps it.
void draw_panel(ImGuiContext*) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 4.0f, 4.0f), ImGuiCond_Always,
                            ImVec2(1.0f, 0.0f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("Showcase", nullptr, flags)) {
        ImGui::TextUnformatted("Turn: drag, A/D/W/S or the arrow keys");
        ImGui::TextUnformatted("Zoom: the wheel or Q/E");
        ImGui::TextUnformatted("Orbit on and off: Space");
    }
    ImGui::End();
}

}  // namespace

zunt::Status add_showcase_panel(zunt::Engine& engine) {
    ZUNT_TRY(gui, engine.get_global_component_mut<zunt::GuiComponent>());
    gui->custom_ui = std::make_shared<const zunt::GuiUiCallback>(&draw_panel);
    return {};
}

}  // namespace showcase
