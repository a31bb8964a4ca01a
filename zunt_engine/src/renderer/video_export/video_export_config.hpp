// A request to export the frames of a render target as a video.
#pragma once

#include <cstdint>
#include <filesystem>

namespace zunt {

struct VideoExportConfig {
    std::filesystem::path output_path;  // where FFmpeg writes the video
    uint32_t width = 0;                 // of the frames, in pixels: the source's size
    uint32_t height = 0;
    float fps = 30.0f;  // frames per second of the video
};

}  // namespace zunt
