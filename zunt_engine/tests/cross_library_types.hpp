// Types shared by the test game library and the test that loads it: each
// side compiles its own copy of them and of the engine code.
#pragma once

#include <glm/vec3.hpp>

#include "zunt_game.hpp"

struct ImGuiContext;

namespace zunt::testing {

struct LibraryVelocity {
    glm::vec3 value{0.0f, 0.0f, 0.0f};
};

struct LibraryFrameCounter {
    int frames = 0;
};

// The entry point of the test game library.
using MakeTestGame = ZuntGame* (*)();
inline constexpr const char* kMakeTestGameSymbol = "zunt_make_test_game";
// The same game as get_game hands it over (runtime::GetGameFunction).
inline constexpr const char* kMakeTestGameObjectSymbol = "zunt_make_test_game_object";

// The window that the game's custom_ui draws, and what the library's own copy
// of the GUI library saw: the frames in which the window was drawn with the
// context it was handed, and the context that copy holds now.
inline constexpr const char* kLibraryPanelTitle = "Library Panel";
struct LibraryGuiReport {
    int panel_frames = 0;
    ImGuiContext* current_context = nullptr;
};
using LibraryGuiReportFunction = LibraryGuiReport (*)();
inline constexpr const char* kLibraryGuiReportSymbol = "zunt_library_gui_report";

}  // namespace zunt::testing
