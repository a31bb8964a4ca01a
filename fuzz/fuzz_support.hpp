// What every fuzz target shares.
//
// A target is one file that defines `LLVMFuzzerTestOneInput` (libFuzzer's entry:
// it hands the project's reader the bytes and asserts what must hold) and
// `fuzz_seeds()`, the inputs its corpus starts from, made with the project's
// own writers. Started with ZUNT_FUZZ_WRITE_SEEDS=<dir> in the environment, a
// target writes its seeds into that folder and exits; scripts/fuzz.sh does so
// before each run, so the seeds always follow the writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zunt::fuzz {

struct FuzzSeed {
    std::string name;  // file name in the corpus folder
    std::vector<std::uint8_t> bytes;
};

// Defined by each target.
std::vector<FuzzSeed> fuzz_seeds();

// Ends the run as a crash (libFuzzer saves the input) when a property fails.
[[noreturn]] void check_failed(const char* condition, const char* file, int line);

std::span<const std::uint8_t> as_bytes(const std::uint8_t* data, std::size_t size);
std::string_view as_text(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> bytes_of(std::string_view text);

// A PNG file written by libspng's encoder: `samples` holds the rows as stored
// (bit depths below 8 packed, 16-bit samples big-endian). Seeds only: aborts
// when the encoder refuses.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::uint8_t color_type, std::uint8_t bit_depth,
                                     std::span<const std::uint8_t> samples,
                                     bool interlaced = false);

}  // namespace zunt::fuzz

#define FUZZ_CHECK(condition)           \
    ((condition) ? static_cast<void>(0) \
                 : ::zunt::fuzz::check_failed(#condition, __FILE__, __LINE__))
