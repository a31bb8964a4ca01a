/*
 * Helpers every fuzz target links against: zero-copy views of libFuzzer's input as bytes or text,
 * a copy of text into seed bytes, a failure report that aborts, and a libspng encoder for PNG
 * seeds. The initializer reads the seed directory from the environment, writes each target's
 * fuzz_seeds() there and exits before any fuzzing starts.
 */
#include "fuzz_support.hpp"

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace zunt::fuzz {

void check_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz property failed at %s:%d: %s\n", file, line, condition);
    std::abort();
}

// Both views borrow libFuzzer's buffer and are valid only while it is; as_text does no UTF-8
// check.
std::span<const std::uint8_t> as_bytes(const std::uint8_t* data, std::size_t size) {
    return {data, size};
}

std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::uint8_t color_type, std::uint8_t bit_depth,
                                     std::span<const std::uint8_t> samples, bool interlaced) {
    // Deleter that frees the encoder context whenever ctx leaves scope.
    struct Free {
        void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
    };
    std::unique_ptr<spng_ctx, Free> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = bit_depth;
    ihdr.color_type = color_type;
    ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    // A null context starts error at SPNG_EMEM, so every later step is skipped and the abort below
    // reports it; each step runs only while error stays 0.
    int error = ctx ? spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) : SPNG_EMEM;
    if (error == 0) {
        error = spng_set_ihdr(ctx.get(), &ihdr);
    }
    if (error == 0 && color_type == SPNG_COLOR_TYPE_INDEXED) {
        // A grey ramp of as many entries as the bit depth can index.
        spng_plte plte{};
        // Entry i is i*255/(n-1); a bit depth of 2 gives n = 4 and greys 0, 85, 170, 255.
        plte.n_entries = 1u << bit_depth;
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            const auto v = static_cast<std::uint8_t>(i * 255 / (plte.n_entries - 1));
            plte.entries[i] = {v, v, v, 0};
        }
        error = spng_set_plte(ctx.get(), &plte);
    }
    if (error == 0) {
        error = spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG,
                                  SPNG_ENCODE_FINALIZE);
    }
    size_t size = 0;
    // libspng hands the buffer to the caller, hence the copy into png and the std::free below.
    void* buffer = error == 0 ? spng_get_png_buffer(ctx.get(), &size, &error) : nullptr;
    if (buffer == nullptr) {
        std::fprintf(stderr, "seed PNG not encoded: %s\n", spng_strerror(error));
        std::abort();
    }
    std::vector<std::uint8_t> png(static_cast<std::uint8_t*>(buffer),
                                  static_cast<std::uint8_t*>(buffer) + size);
    std::free(buffer);
    return png;
}

}  // namespace zunt::fuzz

// Writes the seeds when asked to and ends the process; otherwise lets
// libFuzzer go on.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const char* dir = std::getenv("ZUNT_FUZZ_WRITE_SEEDS");
    // Unset or empty means a normal fuzzing run.
    if (dir == nullptr || *dir == '\0') {
        return 0;
    }
    std::error_code error;
    // The error_code overload does not throw; a directory that cannot be made shows up as the
    // write failure below.
    std::filesystem::create_directories(dir, error);
    for (const zunt::fuzz::FuzzSeed& seed : zunt::fuzz::fuzz_seeds()) {
        std::ofstream out(std::filesystem::path(dir) / seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()),
                  static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "could not write seed %s in %s\n", seed.name.c_str(), dir);
            std::exit(1);
        }
    }
    // Exiting here keeps libFuzzer from starting once all seeds are written.
    std::exit(0);
}
