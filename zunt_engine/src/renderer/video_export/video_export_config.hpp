// A request to export the frames of a render target as a video.
#pragma once

#include <cstdint>
#include <filesystem>

namespace zunt {

struct VideoExportConfig {
    std::filesystem::path output_path;
    uint32_t width = 0;
    uint32_t height = 0;
    float fps = 30.0f;
};

}  // namespace zunt
