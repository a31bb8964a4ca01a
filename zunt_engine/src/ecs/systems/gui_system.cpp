/*
 * Takes this frame's interface callback from GuiComponent and hands it to the component's client
 * when one is set; a missing GuiComponent is returned as the error.
 */
#include "ecs/systems/gui_system.hpp"

#include "ecs/components/gui_component.hpp"
#include "engine.hpp"

namespace zunt {

Status gui_system(Engine& engine) {
    GuiUiCallback ui = GuiComponent::get_ui(engine);
    Result<const GuiComponent*> gui =
        component_storage::get_global_component_from<GuiComponent>(engine.global_components());
    if (!gui) {
        return std::unexpected(std::move(gui.error()));
    }
    std::shared_ptr<GuiClient> client = (*gui)->client;
    if (client) {
        client->set_ui(std::move(ui));
    }
    return {};
}

}  // namespace zunt
