#include "ecs/components/gui_component.hpp"

#include <atomic>

#include <imgui.h>

#include "ecs/component_storage.hpp"
#include "engine.hpp"
#include "gui/profiler_window.hpp"

namespace zunt {

GuiComponent GuiComponent::create() {
    return GuiComponent{
        std::make_shared<GuiClient>(), nullptr, false, std::make_shared<ClipboardCopier>(), {}};
}

namespace {

// A state that no callback holds any more, or a new one, kept for the frames
// after (the older of the two kept goes).
std::shared_ptr<ProfilerWindowState> reusable_state(GuiComponent& gui) {
    for (const std::shared_ptr<ProfilerWindowState>& kept : gui.recycled_states) {
        if (kept && kept.use_count() == 1) {
            // The count is read without ordering: the fence puts the last
            // holder's reads (a callback may run on another thread) before
            // the writes to come.
            std::atomic_thread_fence(std::memory_order_acquire);
            return kept;
        }
    }
    gui.recycled_states[0] = std::move(gui.recycled_states[1]);
    gui.recycled_states[1] = std::make_shared<ProfilerWindowState>();
    return gui.recycled_states[1];
}

}  // namespace

GuiUiCallback GuiComponent::get_ui(Engine& engine) {
    std::shared_ptr<const GuiUiCallback> custom_ui;
    bool hide_debug_window = false;
    std::weak_ptr<ClipboardCopier> clipboard;
    std::shared_ptr<ProfilerWindowState> state;
    if (auto gui = component_storage::get_global_component_mut_from<GuiComponent>(
            engine.global_components())) {
        custom_ui = (*gui)->custom_ui;
        hide_debug_window = (*gui)->hide_debug_window;
        clipboard = (*gui)->clipboard;
        state = reusable_state(**gui);
    } else {
        state = std::make_shared<ProfilerWindowState>();
    }

    copy_phase_snapshots(engine.system_manager(), state->phases);
    state->system_count = 0;
    state->total_ms = -0.0f;
    for (const PhaseSnapshot& phase : state->phases) {
        state->system_count += phase.systems.size();
        for (const SystemTimerSnapshot& system : phase.systems) {
            state->total_ms += system.total_ms;
        }
    }
    // No active scene (or a stale handle) shows 0 entities.
    state->entity_count = 0;
    if (Result<const Scene*> scene = std::as_const(engine).active_scene()) {
        state->entity_count = (*scene)->entity_count();
    }
    state->frame_time_ms = engine.frame_time_ms();

    GuiUiCallback ui = [state = std::shared_ptr<const ProfilerWindowState>(std::move(state)),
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
    ui.set_errors_fatal(engine.game_errors_fatal());
    return ui;
}

}  // namespace zunt
