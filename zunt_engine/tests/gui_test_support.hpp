// Helpers of the debug-window tests: a temporary folder, stand-in clipboard
// tools first on PATH, and a headless GUI that can be looked at and clicked.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui/gui_context.hpp"

namespace zunt::testing {

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zunt_gui_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// PATH set for the test's lifetime, then restored.
class ScopedPath {
  public:
    explicit ScopedPath(const std::string& value) {
        if (const char* old = std::getenv("PATH")) {
            old_ = old;
        }
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() {
        if (old_) {
            setenv("PATH", old_->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

  private:
    std::optional<std::string> old_;
};

// An executable /bin/sh script. Scripts call programs by absolute path, so
// that PATH may hold the stand-ins alone.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
}

inline std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A GUI context run without a GPU. `frame` runs one GUI frame with the
// pointer at a given place (and optional window events); `text` is what the
// frame's windows showed, as the GUI library's own text capture writes it:
// one line per row, buttons as "[ label ]", headers as "### label ###".
class HeadlessGui {
  public:
    static constexpr uint32_t kWidth = 800;
    static constexpr uint32_t kHeight = 600;

    HeadlessGui() {
        ImGui::SetCurrentContext(context_.get());
        ImGui::GetIO().ClipboardUserData = this;
        ImGui::GetIO().SetClipboardTextFn = [](void* self, const char* text) {
            static_cast<HeadlessGui*>(self)->captured_ += text;
        };
    }

    void frame(const GuiUiCallback& ui, ImVec2 pointer = ImVec2(-100, -100),
               std::vector<SDL_Event> events = {}) {
        captured_.clear();
        const GuiUiCallback capturing = [&](ImGuiContext* context) {
            ImGui::LogToClipboard();  // ended, and handed over, by each window's End
            ui(context);
            ImGui::LogFinish();
        };
        context_.run_frame({kWidth, height_, 1.0f, {pointer.x, pointer.y}, 0.016f}, events,
                           &capturing);
        text_ = captured_;
    }

    // The screen's height in the frames from now on (kHeight at first).
    void set_height(uint32_t height) { height_ = height; }

    const std::string& text() const { return text_; }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(text_);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                out.push_back(line);
            }
        }
        return out;
    }

    // Interactive items under a vertical line at `x`, top to bottom: the
    // hovered item's id and the first y that hovered it.
    struct Item {
        ImGuiID id;
        float y;
    };
    std::vector<Item> items_along(const GuiUiCallback& ui, const char* window_name, float dx) {
        std::vector<Item> items;
        const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
        if (window == nullptr) {
            return items;
        }
        const ImVec2 top = window->Pos;
        const float bottom = window->Pos.y + window->Size.y;
        for (float y = top.y; y < bottom; y += 1.0f) {
            frame(ui, ImVec2(top.x + dx, y));
            const ImGuiID id = GImGui->HoveredId;
            if (id != 0 && (items.empty() || items.back().id != id)) {
                items.push_back(Item{id, y});
            }
        }
        return items;
    }

    // A press and a release at `at`, delivered as window events in one frame.
    void click(const GuiUiCallback& ui, ImVec2 at) {
        SDL_Event down{};
        down.type = SDL_MOUSEBUTTONDOWN;
        down.button.button = SDL_BUTTON_LEFT;
        SDL_Event up = down;
        up.type = SDL_MOUSEBUTTONUP;
        frame(ui, at, {down, up});
        frame(ui, at);
        frame(ui, at);
    }

    GuiContext& context() { return context_; }

  private:
    GuiContext context_;
    uint32_t height_ = kHeight;
    std::string captured_;
    std::string text_;
};

}  // namespace zunt::testing
