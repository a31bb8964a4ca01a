#include "ecs/components/gui_component.hpp"

#include <imgui.h>

#include "ecs/component_storage.hpp"
#include "engine.hpp"
#include "gui/profiler_window.hpp"

namespace zunt {

GuiComponent GuiComponent::create() {
    return GuiComponent{std::make_shared<GuiClient>(), nullptr, false,
                        std::make_shared<ClipboardCopier>()};
}

GuiUiCallback GuiComponent::get_ui(Engine& engine) {
    std::shared_ptr<const GuiUiCallback> custom_ui;
    bool hide_debug_window = false;
    std::weak_ptr<ClipboardCopier> clipboard;
    if (auto gui = component_storage::get_global_component_from<GuiComponent>(
            engine.global_components())) {
        custom_ui = (*gui)->custom_ui;
        hide_debug_window = (*gui)->hide_debug_window;
        clipboard = (*gui)->clipboard;
    }

    auto state = std::make_shared<ProfilerWindowState>();
    state->phases = build_phase_snapshots(engine.system_manager());
    for (const PhaseSnapshot& phase : state->phases) {
        state->system_count += phase.systems.size();
        for (const SystemTimerSnapshot& system : phase.systems) {
            state->total_ms += system.total_ms;
        }
    }
    // No active scene (or a stale handle) shows 0 entities.
    if (Result<const Scene*> scene = std::as_const(engine).active_scene()) {
        state->entity_count = (*scene)->entity_count();
    }
    state->frame_time_ms = engine.frame_time_ms();

    return [state = std::shared_ptr<const ProfilerWindowState>(std::move(state)),
            custom_ui = std::move(custom_ui), hide_debug_window,
            clipboard = std::move(clipboard)](ImGuiContext* context) {
        if (context != nullptr) {
            ImGui::SetCurrentContext(context);
        }
        if (custom_ui && *custom_ui) {
            (*custom_ui)(context);
        }
        // Without a context there is nowhere to draw.
        if (hide_debug_window || context == nullptr) {
            return;
        }
        ImGui::SetCurrentContext(context);
        draw_profiler_window(*state, clipboard);
    };
}

}  // namespace zunt
