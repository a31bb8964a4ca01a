#include "gui/gui_context.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "guest_call.hpp"
#include "gui/gui_slip.hpp"
#include "input/record_folding.hpp"
#include "log.hpp"

namespace zunt {
namespace {

// Collects what the GUI library says it recovered, one line per call.
[[gnu::format(printf, 2, 3)]] void collect_recovered(void* lines, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    static_cast<std::vector<std::string>*>(lines)->emplace_back(text);
}

// A check at the very end of End() (that the window's stacks are as they
// were at its Begin) failed after the window was closed but before it left
// the window stack: what End() had left to do is done here, as End() does.
void finish_interrupted_end() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.CurrentWindowStack.Size <= 1) {
        return;
    }
    g.CurrentWindowStack.pop_back();
    ImGuiWindow* window = g.CurrentWindowStack.back().Window;
    g.CurrentWindow = window;
    g.CurrentTable = window->DC.CurrentTableIdx != -1
                         ? g.Tables.GetByIndex(window->DC.CurrentTableIdx)
                         : nullptr;
    g.FontSize = g.DrawListSharedData.FontSize = window->CalcFontSize();
}

}  // namespace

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

std::optional<std::string> GuiContext::finish_unfinished_ui(std::optional<std::string> broken) {
    // Ends the windows, children, groups and pushed IDs, styles and the like
    // that the callback left open, as the library would otherwise stop the
    // process when the frame ends.
    std::vector<std::string> recovered;
    {
        GuiSlipsRecorded recording;
        ImGui::ErrorCheckEndFrameRecover(&collect_recovered, &recovered);
    }
    if (recovered.empty() && !broken) {
        return std::nullopt;
    }
    std::string text =
        broken ? std::move(*broken) : std::string("GUI: the interface left its frame unfinished");
    for (const std::string& line : recovered) {
        text += "; " + line;
    }
    return text;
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
        // Pointer moves give way first: a lost release would leave its
        // button or key held.
        auto at = [this](size_t i) -> GuiInputEvent& { return pending_[i]; };
        auto group = [](const GuiInputEvent& event) {
            return std::holds_alternative<GuiPointerMoved>(event) ? 0 : kKeptRecord;
        };
        auto newest = [](GuiInputEvent& first, const GuiInputEvent& later) { first = later; };
        pending_.resize(fold_full_queue(pending_.size(), kMaxPendingEvents, at, group, newest));
    }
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

    // The engine's own calls into the GUI library record a failed check
    // rather than throw it.
    GuiSlipsRecorded::take();
    {
        GuiSlipsRecorded recording;
        ImGui::NewFrame();
    }
    std::optional<std::string> problem;
    if (ui != nullptr && *ui) {
        std::optional<std::string> broken;
        try {
            (*ui)(context_);
        } catch (const GuiSlip& slip) {
            ImGui::SetCurrentContext(context_);
            if (slip.function != nullptr &&
                std::string_view(slip.function) == "CompareWithCurrentState") {
                finish_interrupted_end();
            }
            broken = "GUI: the interface broke a rule of the GUI library in " + slip.describe();
        } catch (...) {
            broken = "GUI: the custom_ui callback threw " + current_exception_text();
            if (ui->errors_fatal()) {
                fatal_stop(*broken);
            }
        }
        ImGui::SetCurrentContext(context_);
        problem = finish_unfinished_ui(std::move(broken));
    }
    {
        GuiSlipsRecorded recording;
        ImGui::Render();
    }
    // What the frame went through, in one line.
    if (std::vector<std::string> slips = GuiSlipsRecorded::take(); !slips.empty()) {
        if (!problem) {
            problem = "GUI: a check of the GUI library failed";
        }
        for (const std::string& slip : slips) {
            *problem += "; then " + slip;
        }
    }
    if (problem) {
        if (std::optional<std::string> line =
                unfinished_ui_log_.next(*problem, RepeatThrottle::Clock::now())) {
            ZUNT_LOG_ERROR("rendering", "{}", *line);
        }
    }
    return ImGui::GetDrawData();
}

}  // namespace zunt
