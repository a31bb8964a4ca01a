/*
 * Tests the rule that turns a `.studio` marker file into a fixed HDR sky texture. The output is
 * named beside the marker. The generated 512×256 sky of RGBA floats has known colours at chosen
 * pixels. The cooked bytes are identical whatever the marker holds. The pipeline cooks the sky and
 * its diffuse lighting texture together, and cooks them again only when the marker's modification
 * time changes.
 */
#include "rules/studio_equirect.hpp"

#include <gtest/gtest.h>

#include "cooked_formats.hpp"
#include "pipeline.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::read_bytes;
using test_support::set_mtime;
using test_support::TempDir;
using test_support::write_text;

// One sky pixel as four floats.
struct Rgba {
    float r, g, b, a;
};

// The sky is row-major with kStudioSkyWidth pixels per row and 4 floats per pixel. For example,
// (51, 71) at width 512 starts at float (71·512+51)·4 = 145612.
Rgba pixel(const std::vector<float>& sky, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * kStudioSkyWidth + x) * 4;
    return {sky[i], sky[i + 1], sky[i + 2], sky[i + 3]};
}

// Colour channels may differ within the tolerance, but alpha must be exactly 1.
void expect_near(const Rgba& got, const Rgba& want, float tolerance, const char* what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
    EXPECT_EQ(got.a, 1.0f) << what;
}

// Only the last extension is replaced, and the directory is kept: "a.b.studio" keeps "a.b".
TEST(StudioEquirect, OutputBesideTheMarker) {
    const StudioEquirect rule;
    EXPECT_EQ(rule.output_for("sky/day.studio"),
              std::filesystem::path("sky/day_equirect.cooked_tex"));
    EXPECT_EQ(rule.output_for("a.b.studio"), std::filesystem::path("a.b_equirect.cooked_tex"));
    // Names without a stem or not in UTF-8 are no reason to stop.
    EXPECT_EQ(rule.output_for("sky/.studio"), std::filesystem::path("sky/_equirect.cooked_tex"));
    EXPECT_EQ(rule.output_for("\xFF\xFE.studio"),
              std::filesystem::path("\xFF\xFE_equirect.cooked_tex"));
}

// Pixel centres sit at ((x+0.5)/512, (y+0.5)/256). For example, 51.5/512 = 0.1005859375 and
// 71.5/256 = 0.279296875.
TEST(StudioEquirect, SkyPixels) {
    const std::vector<float> sky = studio_sky_pixels();
    ASSERT_EQ(sky.size(), 512u * 256u * 4u);
    // u = 0.1005859375, v = 0.279296875: the key light's centre.
    expect_near(pixel(sky, 51, 71), {6.0f, 4.8f, 2.5f, 1.0f}, 1e-3f, "key light");
    // The fill light's centre, near u = 0.6, v = 0.25.
    expect_near(pixel(sky, 307, 63), {1.5f, 2.5f, 5.0f, 1.0f}, 2e-2f, "fill light");
    // Zenith and bottom of the ramps, far from both lights.
    expect_near(pixel(sky, 256, 0), {0.90f, 0.90f, 1.20f, 1.0f}, 1e-3f, "zenith");
    // Row 255 is the last row of the 256-row image.
    expect_near(pixel(sky, 256, 255), {0.04f, 0.04f, 0.05f, 1.0f}, 1e-3f, "bottom");
    // The horizon row's colour, between the lobes.
    expect_near(pixel(sky, 200, 128), {0.43f, 0.43f, 0.46f, 1.0f}, 1e-2f, "horizon");
    // Columns 0 and 511 are neighbours: the key light reaches across the edge.
    EXPECT_GT(pixel(sky, 0, 71).r, 3.0f);
    EXPECT_GT(pixel(sky, 511, 71).r, 3.0f);
    // Column 0 is 51 columns from the key light's centre column 51 across the wrap, just as column
    // 102 is on the other side, so their red values should nearly match.
    EXPECT_NEAR(pixel(sky, 0, 71).r, pixel(sky, 102, 71).r, 0.2f);
}

// FNV-1a over the cooked file, pinning every byte of the sky.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    // The standard 64-bit FNV-1a offset basis and prime: each byte is XORed in, then the hash is
    // multiplied.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes)
        h = (h ^ b) * 0x100000001b3ull;
    return h;
}

TEST(StudioEquirect, MarkerContentDoesNotMatterAndBytesAreFixed) {
    TempDir dir;
    const StudioEquirect rule;
    write_text(dir / "empty.studio", "");
    write_text(dir / "full.studio", "anything at all\n");
    ASSERT_TRUE(rule.build(dir / "empty.studio", dir / "a.cooked_tex"));
    ASSERT_TRUE(rule.build(dir / "full.studio", dir / "b.cooked_tex"));
    const auto a = read_bytes(dir / "a.cooked_tex");
    EXPECT_EQ(a, read_bytes(dir / "b.cooked_tex"));
    // 16 bytes ahead of 512×256 pixels of 16 bytes each, which are four 32-bit floats.
    ASSERT_EQ(a.size(), 16u + 512u * 256u * 16u);
    auto texture = read_cooked_texture(a);
    ASSERT_TRUE(texture) << texture.error()->display();
    EXPECT_EQ(texture->format, 2u);
    EXPECT_EQ(texture->width, 512u);
    EXPECT_EQ(texture->height, 256u);
    // On a mismatch the hash is printed in hex.
    EXPECT_EQ(fnv1a(a), 0x4f44b6f6c880121aull) << std::hex << fnv1a(a);

    // The missing directory is not created. The build fails with a message starting with the
    // writer's name and the quoted path.
    auto unwritable = rule.build(dir / "empty.studio", dir / "no_dir" / "x.cooked_tex");
    ASSERT_FALSE(unwritable);
    EXPECT_TRUE(unwritable.error()->display().starts_with("write_rtex_hdr \""));
}

TEST(StudioEquirect, CookedByThePipelineAndRebuiltWhenTouched) {
    TempDir dir;
    write_text(dir / "sky" / "day.studio", "");
    set_mtime(dir / "sky" / "day.studio", 1000);
    const Pipeline pipeline(dir.path());
    auto first = pipeline.run();
    ASSERT_TRUE(first) << first.error()->display();
    // The sky, and in the same cook its image-based lighting.
    const std::vector<std::filesystem::path> both = {dir / "sky/day_equirect.cooked_tex",
                                                     dir / "sky/day_diffuse_ibl.cooked_tex"};
    // The first run cooks exactly these two outputs, in this order.
    EXPECT_EQ(first->cooked, both);
    auto second = pipeline.run();
    ASSERT_TRUE(second);
    // With the marker's time unchanged, nothing is cooked and both outputs count as skipped.
    EXPECT_TRUE(second->cooked.empty());
    EXPECT_EQ(second->skipped.size(), 2u);
    // A later time, past 2^31 seconds, makes the third run cook both outputs again.
    set_mtime(dir / "sky" / "day.studio", 4'000'000'000);
    auto third = pipeline.run();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->cooked, both);
}

}  // namespace
}  // namespace zunt::assets
