// Peak heap use while hostile textures are refused. This executable replaces
// the global allocation functions to keep the peak of live bytes, so it holds
// nothing but these tests.
#include <gtest/gtest.h>
#include <malloc.h>
#include <spng.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "png_fixture.hpp"
#include "resources/texture_decoding.hpp"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void* counted_new(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    const size_t live = g_live += malloc_usable_size(p);
    size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void counted_delete(void* p) noexcept {
    if (p != nullptr) {
        g_live -= malloc_usable_size(p);
        std::free(p);
    }
}

// The peak of live heap bytes above what was live when it began.
class PeakHeap {
  public:
    PeakHeap() : base_(g_live.load()) { g_peak = base_; }
    size_t bytes() const { return g_peak.load() - base_; }

  private:
    size_t base_;
};

}  // namespace

void* operator new(size_t size) {
    return counted_new(size);
}
void* operator new[](size_t size) {
    return counted_new(size);
}
void operator delete(void* p) noexcept {
    counted_delete(p);
}
void operator delete[](void* p) noexcept {
    counted_delete(p);
}
void operator delete(void* p, size_t) noexcept {
    counted_delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    counted_delete(p);
}

namespace zunt {
namespace {

TEST(TextureMemory, ASmallPngClaimingAHugeImageIsRefusedWithoutTheAllocation) {
    // 68 bytes: 1-bit grey claiming 23168 x 23000, 2.1 GB as RGBA8.
    const std::vector<uint8_t> file = testing::with_claimed_size(
        testing::encode_png({1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 1, {0x80}, {}}), 23168, 23000);
    EXPECT_LE(file.size(), 80u);
    PeakHeap peak;
    Result<DecodedImage> image = decode_png(file);
    EXPECT_FALSE(image);
    EXPECT_LT(peak.bytes(), size_t{100} << 20);
}

TEST(TextureMemory, ASmallPngClaimingALargeImageWithinTheLimitFailsBeforeTheAllocation) {
    // Under 80 bytes each, claiming 64 MiB as RGBA8 (4096 x 4096), or 32 MiB
    // as RGBA16 before narrowing (2048 x 2048): the data runs out in the
    // first row.
    const struct {
        uint8_t color_type;
        uint8_t bit_depth;
        std::vector<uint8_t> samples;
        uint32_t side;
    } cases[] = {
        {SPNG_COLOR_TYPE_GRAYSCALE, 1, {0x80}, 4096},
        {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, std::vector<uint8_t>(8, 0x7f), 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bit_depth));
        const std::vector<uint8_t> file = testing::with_claimed_size(
            testing::encode_png({1, 1, c.color_type, c.bit_depth, c.samples, {}}), c.side, c.side);
        EXPECT_LE(file.size(), 80u);
        PeakHeap peak;
        Result<DecodedImage> image = decode_png(file);
        ASSERT_FALSE(image);
        EXPECT_LT(peak.bytes(), size_t{1} << 20);
        EXPECT_EQ(image.error()->display(), "IDAT stream too short");
    }
}

TEST(TextureMemory, TheCounterSeesADecodedImage) {
    // 512 x 512 RGBA decodes into 1 MiB: the measurement is real.
    std::vector<uint8_t> samples(512 * 512 * 4, 0);
    testing::PngFixture png{512, 512, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, samples, {}};
    const std::vector<uint8_t> file = testing::encode_png(png);
    PeakHeap peak;
    Result<DecodedImage> image = decode_png(file);
    ASSERT_TRUE(image);
    EXPECT_GE(peak.bytes(), size_t{1} << 20);
}

}  // namespace
}  // namespace zunt
