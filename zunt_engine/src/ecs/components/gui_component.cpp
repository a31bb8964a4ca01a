#include "ecs/components/gui_component.hpp"

#include "ecs/component_storage.hpp"
#include "engine.hpp"

namespace zunt {

void GuiClient::set_ui(GuiUiCallback ui) {
    std::lock_guard lock(ui_mutex_);
    ui_ = std::move(ui);
}

std::optional<GuiUiCallback> GuiClient::take_ui() {
    std::lock_guard lock(ui_mutex_);
    std::optional<GuiUiCallback> out = std::move(ui_);
    ui_.reset();
    return out;
}

GuiComponent GuiComponent::create() {
    return GuiComponent{std::make_shared<GuiClient>(), nullptr, false};
}

// The game's own interface only; the engine's profiler window joins it with
// the GUI library.
GuiUiCallback GuiComponent::get_ui(Engine& engine) {
    std::shared_ptr<const GuiUiCallback> custom_ui;
    if (auto gui = component_storage::get_global_component_from<GuiComponent>(
            engine.global_components())) {
        custom_ui = (*gui)->custom_ui;
    }
    return [custom_ui](ImGuiContext* context) {
        if (custom_ui && *custom_ui) {
            (*custom_ui)(context);
        }
    };
}

}  // namespace zunt
