#include "gui/gui_context.hpp"

#include <imgui.h>

#include <iterator>

namespace zunt {

GuiContext::GuiContext() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // window positions live only as long as the context
    io.LogFilename = nullptr;
    set_gui_key_map(io);

    ImGui::StyleColorsDark();
    ImGui::GetStyle().WindowRounding = 2.0f;

    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::SetCurrentContext(previous);
}

GuiContext::~GuiContext() {
    ImGui::DestroyContext(context_);
}

GuiFontAtlas GuiContext::font_atlas() const {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::SetCurrentContext(previous);
    return GuiFontAtlas{pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

void GuiContext::set_font_texture_id(void* texture_id) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().Fonts->SetTexID(texture_id);
}

ImDrawData* GuiContext::run_frame(const GuiFrameInput& input, std::span<const SDL_Event> events,
                                  const GuiUiCallback* ui) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    const float ppp = input.pixels_per_point > 0.0f ? input.pixels_per_point : 1.0f;

    translator_.begin_frame(input.mouse_position, ppp, pending_);
    for (const SDL_Event& event : events) {
        translator_.translate(event, ppp, pending_);
    }
    const size_t applied = apply_gui_input(io, pending_);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(applied));
    if (pending_.size() > kMaxPendingEvents) {
        pending_.erase(
            pending_.begin(),
            pending_.begin() + static_cast<std::ptrdiff_t>(pending_.size() - kMaxPendingEvents));
    }

    io.DisplaySize = ImVec2(static_cast<float>(input.surface_width) / ppp,
                            static_cast<float>(input.surface_height) / ppp);
    io.DisplayFramebufferScale = ImVec2(ppp, ppp);
    // Also catches NaN.
    io.DeltaTime = input.delta_seconds >= kMinDeltaSeconds ? input.delta_seconds : kMinDeltaSeconds;

    ImGui::NewFrame();
    if (ui != nullptr && *ui) {
        (*ui)(context_);
        ImGui::SetCurrentContext(context_);
    }
    ImGui::Render();
    return ImGui::GetDrawData();
}

}  // namespace zunt
