// The one-shot screenshot: the surface texture's bytes read back after the
// frame, written as an 8-bit RGBA PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "webgpu/webgpu_api.h"

namespace zunt {

// The W x H pixels out of read-back rows of `padded_row` bytes (at least
// 4 W), in red, green, blue, alpha order: the bytes of a Bgra8Unorm or
// Bgra8UnormSrgb surface have their first and third byte exchanged, any
// other format's are copied as they are. Empty when `bytes` is too short.
std::vector<uint8_t> screenshot_pixels(std::span<const uint8_t> bytes, uint32_t width,
                                       uint32_t height, uint32_t padded_row,
                                       WGPUTextureFormat format);

// Writes the PNG (W x H, RGBA, 8 bits a channel, default compression and
// filtering, no extra chunks) to a temporary file beside `path` and renames
// it over `path` once every write and the close succeeded, so the path holds
// either its earlier content or the whole new image. A temporary file that
// cannot be created is reported by the error line "Screenshot: cannot create
// {path}: {error}", a failed encode, write, close or rename by "Screenshot:
// cannot write {path}: {reason}" (target "rendering"); either way no partial
// file stays. Nothing is written when `bytes` is shorter than the rows need
// (an error line says so).
void save_screenshot(std::string_view path, std::span<const uint8_t> bytes, uint32_t width,
                     uint32_t height, uint32_t padded_row, WGPUTextureFormat format);

}  // namespace zunt
