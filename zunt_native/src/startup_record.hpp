// What start-up hands to the event loop and the application record.
#pragma once

#include "project_paths.hpp"
#include "window_settings.hpp"

#include <chrono>

namespace zunt::native {

struct StartupRecord {
    ProjectPaths project_paths;
    bool hot_reload_active = false;
    bool runtime_in_process = true;
    WindowStartSettings window_start_settings;
    // Both taken from the monotonic clock at the end of start-up.
    std::chrono::steady_clock::time_point previous_frame_time;
    std::chrono::steady_clock::time_point last_hot_reload_check_time;
};

}  // namespace zunt::native
