#include "gui/profiler_window.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <iterator>
#include <limits>

#include "gui/timer_json.hpp"

namespace zunt {
namespace {

// Labels are formatted into one stack buffer, so drawing a frame allocates
// nothing for its texts.
using LabelBuffer = fmt::memory_buffer;

template <class... Args>
const char* format_label(LabelBuffer& buffer, fmt::format_string<Args...> format, Args&&... args) {
    buffer.clear();
    fmt::format_to(std::back_inserter(buffer), format, std::forward<Args>(args)...);
    buffer.push_back('\0');
    return buffer.data();
}

void text(const LabelBuffer& buffer) {
    ImGui::TextUnformatted(buffer.data(), buffer.data() + buffer.size() - 1);
}

void render_record(const TimerRecord& record, LabelBuffer& buffer) {
    if (record.children.empty()) {
        format_label(buffer, "{:.3f} ms - {}", record.duration, record.name);
        text(buffer);
        return;
    }
    // "###" keeps the identity fixed while the visible duration changes.
    format_label(buffer, "{:.3f} ms - {}###_{}", record.duration, record.name, record.name);
    if (!ImGui::CollapsingHeader(buffer.data())) {
        return;
    }
    ImGui::Indent();
    // Children are scoped by their parent, so equal names under different
    // parents keep their own open state.
    ImGui::PushID(record.name.data(), record.name.data() + record.name.size());
    for (const TimerRecord& child : record.children) {
        render_record(child, buffer);
    }
    ImGui::PopID();
    ImGui::Unindent();
}

// The window's own size: the one it had when the screen last left it room,
// fitted to its content or dragged by its corner. A short screen clamps the
// window, and the GUI keeps the clamped size when the screen grows again;
// once there is room, the window is given its own size back. Kept in the GUI
// context's memory, beside the window's own.
class OwnSize {
  public:
    // `storage` is that of the window the debug window is drawn in.
    explicit OwnSize(ImGuiStorage& storage)
        : storage_(storage),
          width_(ImGui::GetID("zunt_engine_own_width")),
          height_(ImGui::GetID("zunt_engine_own_height")),
          last_height_(ImGui::GetID("zunt_engine_last_height")) {}

    // Before the window begins.
    void restore(float max_height) const {
        const float own = storage_.GetFloat(height_, 0.0f);
        const float last = storage_.GetFloat(last_height_, 0.0f);
        if (own > 0.0f && last < own && last < max_height) {
            ImGui::SetNextWindowSize(ImVec2(storage_.GetFloat(width_), std::min(own, max_height)),
                                     ImGuiCond_Always);
        }
    }

    // Once it has begun, with the size it got.
    void remember(ImVec2 size, float max_height) {
        storage_.SetFloat(last_height_, size.y);
        if (size.y < max_height) {
            storage_.SetFloat(width_, size.x);
            storage_.SetFloat(height_, size.y);
        }
    }

  private:
    ImGuiStorage& storage_;
    ImGuiID width_;
    ImGuiID height_;
    ImGuiID last_height_;
};

}  // namespace

std::string fps_text(float frame_time_ms) {
    const float fps =
        frame_time_ms == 0.0f ? std::numeric_limits<float>::infinity() : 1000.0f / frame_time_ms;
    char digits[64];
    const auto [end, error] =
        std::to_chars(std::begin(digits), std::end(digits), fps, std::chars_format::fixed);
    if (error != std::errc{}) {
        return fmt::format("{}", fps);
    }
    return std::string(digits, end);
}

void render_timer_tree_with_state(const TimerRecord& record) {
    LabelBuffer buffer;
    render_record(record, buffer);
}

void draw_profiler_window(const ProfilerWindowState& state,
                          const std::weak_ptr<ClipboardCopier>& clipboard) {
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(4.0f, screen.y * 0.5f + 4.0f), ImGuiCond_Always);
    // The window keeps to the lower half of the screen; its content scrolls.
    const float max_height = std::max(screen.y * 0.5f - 8.0f, 0.0f);
    OwnSize own(*ImGui::GetStateStorage());
    own.restore(max_height);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, max_height));
    if (!ImGui::Begin("Zunt Engine", nullptr, ImGuiWindowFlags_NoMove)) {
        ImGui::End();
        return;
    }
    own.remember(ImGui::GetWindowSize(), max_height);

    LabelBuffer buffer;
    ImGui::Button("Click me");
    format_label(buffer, "FPS {}", fps_text(state.frame_time_ms));
    text(buffer);
    format_label(buffer, "Frame Delta Time: {:.4f} ms", state.frame_time_ms);
    text(buffer);
    format_label(buffer, "Entities: {}", state.entity_count);
    text(buffer);
    ImGui::Separator();

    format_label(buffer, "Systems: {}, Total delta time: {:.3f} ms", state.system_count,
                 state.total_ms);
    text(buffer);
    ImGui::SameLine();
    if (ImGui::Button("[C]")) {
        if (std::shared_ptr<ClipboardCopier> copier = clipboard.lock()) {
            copier->start(format_timers_json(state.phases));
        }
    }

    for (const PhaseSnapshot& phase : state.phases) {
        const std::string_view name = update_phase_name(phase.phase);
        // Headers are told apart by phase and by system, whatever their texts.
        ImGui::PushID(static_cast<int>(phase.phase));
        format_label(buffer, "Update Phase: {} {:.4f} ms###phase_{}", name, phase.total_ms(), name);
        if (ImGui::CollapsingHeader(buffer.data(), ImGuiTreeNodeFlags_DefaultOpen)) {
            for (const SystemTimerSnapshot& system : phase.systems) {
                ImGui::PushID(system.name.data(), system.name.data() + system.name.size());
                for (const TimerRecord& record : system.records) {
                    render_record(record, buffer);
                }
                ImGui::PopID();
            }
        }
        ImGui::PopID();
    }
    ImGui::End();
}

}  // namespace zunt
