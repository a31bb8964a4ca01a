// Texture sources: cooked texture files, PNG images of every colour type and
// bit depth, the cooked twin rule, and initialisation through the engine.
#include "resources/texture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spng.h>

#include <fstream>
#include <string>
#include <vector>

#include "debug_text.hpp"
#include "png_fixture.hpp"
#include "renderer/resources/renderer_texture.hpp"
#include "resource_test_support.hpp"
#include "resources/texture_decoding.hpp"
#include "utils.hpp"

namespace zunt {
namespace {

using testing::cooked_texture;
using testing::encode_png;
using testing::PngFixture;
using testing::TempDir;
using testing::text_of;
using testing::with_claimed_size;

using Pixels = std::vector<uint8_t>;

constexpr const char* kBadCooked = "not a valid .cooked_tex file (bad magic or truncated header)";

// --- Cooked textures ---------------------------------------------------------

TEST(DecodeCookedTex, ReadsFormatOneAndRefusesWhatTheUploadCannotUse) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;  // empty: decodes to `pixels`
        Pixels pixels;
    };
    const Pixels two = {1, 2, 3, 4, 5, 6, 7, 8};
    Pixels with_extra = two;
    with_extra.push_back(99);
    const Case cases[] = {
        {"good", cooked_texture(1, 2, 1, two), "", two},
        {"bytes after the pixels are ignored", cooked_texture(1, 2, 1, with_extra), "", two},
        {"ten bytes", {'R', 'T', 'E', 'X', 1, 0, 0, 0, 1, 0}, kBadCooked, {}},
        {"empty", {}, kBadCooked, {}},
        {"bad magic",
         [] {
             std::vector<uint8_t> b = cooked_texture(1, 1, 1, Pixels{1, 2, 3, 4});
             b[0] = 'X';
             return b;
         }(),
         kBadCooked,
         {}},
        {"short payload",
         cooked_texture(1, 2, 2, Pixels(15, 7)),
         ".cooked_tex file is truncated: 2x2 RGBA8 needs 16 bytes of pixels, it holds 15",
         {}},
        {"header only",
         cooked_texture(1, 1, 1, {}),
         ".cooked_tex file is truncated: 1x1 RGBA8 needs 4 bytes of pixels, it holds 0",
         {}},
        // 65536 x 65536 x 4 does not fit in 32 bits.
        {"huge size",
         cooked_texture(1, 65536, 65536, two),
         ".cooked_tex file is truncated: 65536x65536 RGBA8 needs 17179869184 bytes of pixels, "
         "it holds 8",
         {}},
        // (2^31 + 65537) x (2^31 - 65535) = 2^62 + 1 pixels: 4 bytes each
        // wrap 64 bits to the 4 bytes given.
        {"size whose byte count wraps",
         cooked_texture(1, 2147549185u, 2147418113u, Pixels(4, 0)),
         ".cooked_tex file is truncated: 2147549185x2147418113 RGBA8 needs "
         "18446744073709551620 bytes of pixels, it holds 4",
         {}},
        {"zero width",
         cooked_texture(1, 0, 4, {}),
         ".cooked_tex file has no pixels: its size is 0x4",
         {}},
        {"zero height",
         cooked_texture(1, 4, 0, Pixels(16, 0)),
         ".cooked_tex file has no pixels: its size is 4x0",
         {}},
        {"float format",
         cooked_texture(2, 1, 1, Pixels(16, 0)),
         "unsupported .cooked_tex format 2: a texture can only be made from format 1 (RGBA8)",
         {}},
        {"mip format",
         cooked_texture(4, 1, 1, Pixels(20, 0)),
         "unsupported .cooked_tex format 4: a texture can only be made from format 1 (RGBA8)",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<DecodedImage> image = decode_cooked_tex(c.bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(image) << text_of(image.error());
            EXPECT_EQ(image->pixels, c.pixels);
            EXPECT_EQ(image->width, 2u);
            EXPECT_EQ(image->height, 1u);
        } else {
            ASSERT_FALSE(image);
            EXPECT_EQ(text_of(image.error()), c.error);
        }
    }
}

// --- PNG images ---------------------------------------------------------------

TEST(DecodePng, EveryColourTypeAndBitDepthBecomesRgba8) {
    struct Case {
        const char* name;
        PngFixture png;
        Pixels rgba;
    };
    const Case cases[] = {
        {"gray", {1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {200}, {}}, {200, 200, 200, 255}},
        {"gray and alpha",
         {1, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, {10, 20}, {}},
         {10, 10, 10, 20}},
        {"rgb", {1, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, {1, 2, 3}, {}}, {1, 2, 3, 255}},
        {"rgba", {1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {1, 2, 3, 4}, {}}, {1, 2, 3, 4}},
        // Top row first, left to right.
        {"rgb 2x2",
         {2, 2, SPNG_COLOR_TYPE_TRUECOLOR, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
        // Low bit depths are scaled to the full 8-bit range.
        {"gray 1 bit",
         {3, 1, SPNG_COLOR_TYPE_GRAYSCALE, 1, {0b1010'0000}, {}},
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"gray 2 bits",
         {2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 2, {0b0111'0000}, {}},
         {85, 85, 85, 255, 255, 255, 255, 255}},
        {"gray 4 bits",
         {2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 4, {0xF1}, {}},
         {255, 255, 255, 255, 17, 17, 17, 255}},
        // Interlaced images come out in plain row order.
        {"interlaced gray 3x3",
         {3, 3, SPNG_COLOR_TYPE_GRAYSCALE, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, true},
         [] {
             Pixels rgba;
             for (uint8_t g = 1; g <= 9; ++g) {
                 rgba.insert(rgba.end(), {g, g, g, 255});
             }
             return rgba;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<DecodedImage> image = decode_png(encode_png(c.png));
        ASSERT_TRUE(image) << text_of(image.error());
        EXPECT_EQ(image->width, c.png.width);
        EXPECT_EQ(image->height, c.png.height);
        EXPECT_EQ(image->pixels, c.rgba);
    }
}

TEST(DecodePng, SixteenBitSamplesAreRoundedToTheNearestByte) {
    auto samples16 = [](std::initializer_list<uint16_t> values) {
        Pixels bytes;
        for (uint16_t v : values) {
            const auto* p = reinterpret_cast<const uint8_t*>(&v);
            bytes.insert(bytes.end(), p, p + 2);
        }
        return bytes;
    };
    // 0x0081 is nearer to 1 than to 0 (a plain shift would give 0).
    PngFixture rgba{
        1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, samples16({0x0A0A, 0x0081, 0xFFFF, 0x0000}), {}};
    Result<DecodedImage> image = decode_png(encode_png(rgba));
    ASSERT_TRUE(image) << text_of(image.error());
    EXPECT_EQ(image->pixels, (Pixels{10, 1, 255, 0}));

    PngFixture gray{2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, samples16({0x8080, 0x1400}), {}};
    image = decode_png(encode_png(gray));
    ASSERT_TRUE(image) << text_of(image.error());
    EXPECT_EQ(image->pixels, (Pixels{128, 128, 128, 255, 20, 20, 20, 255}));
}

TEST(DecodePng, PaletteImagesAreRefused) {
    PngFixture palette{1, 1, SPNG_COLOR_TYPE_INDEXED, 8, {0}, {{10, 20, 30, 255}}};
    Result<DecodedImage> image = decode_png(encode_png(palette));
    ASSERT_FALSE(image);
    EXPECT_EQ(text_of(image.error()), "unsupported PNG color type: Indexed");
}

TEST(DecodePng, DecoderErrorsComeWithTheDecodersText) {
    std::vector<uint8_t> good =
        encode_png({1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {1, 2, 3, 4}, {}});
    std::vector<uint8_t> bad_crc = good;
    bad_crc[29] ^= 0xFF;  // inside the header chunk's CRC
    std::vector<uint8_t> cut = good;
    cut.resize(good.size() - 20);  // inside the image data
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"three bytes", {1, 2, 3}},
        {"bad header crc", bad_crc},
        {"cut short", cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<DecodedImage> image = decode_png(c.bytes);
        ASSERT_FALSE(image);
        // One of the decoder's own texts.
        bool known = false;
        for (int code = -1; code < 100 && !known; ++code) {
            known = code != 0 && text_of(image.error()) == spng_strerror(code);
        }
        EXPECT_TRUE(known) << text_of(image.error());
    }
}

TEST(DecodePng, ImagesOverTheMemoryLimitAreRefusedBeforeDecoding) {
    // Small real files whose headers claim large images. The limit is on the
    // decoded pixels, which a low bit depth makes up to 32 times larger than
    // what the file stores.
    struct Case {
        PngFixture png;
        uint32_t width;
        uint32_t height;
        bool over;
    };
    const Case cases[] = {
        // 128 MiB of RGBA.
        {{1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {1, 2, 3, 4}, {}}, 8192, 4096, true},
        // 66 MB stored as 1-bit grey, 2.1 GB decoded.
        {{1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 1, {0x80}, {}}, 23168, 23000, true},
        // 32 MiB stored as 16-bit grey, decoded at 16 bits per channel: 128 MiB.
        {{1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, {1, 2}, {}}, 4096, 4096, true},
        // Exactly the limit: decoding starts (and fails on the missing rows).
        {{1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {7}, {}}, 4096, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        Result<DecodedImage> image =
            decode_png(with_claimed_size(encode_png(c.png), c.width, c.height));
        ASSERT_FALSE(image);
        const std::string limit =
            fmt::format("PNG image of {}x{} needs more than the decoder's limit of 67108864 bytes",
                        c.width, c.height);
        EXPECT_EQ(text_of(image.error()) == limit, c.over) << text_of(image.error());
    }
}

// --- Sources: byte buffers and paths ----------------------------------------------

class TextureSourceTest : public ::testing::Test {
  protected:
    Result<DecodedImage> read(const std::filesystem::path& relative) {
        return read_texture_image(ResourceLoader::from_path(relative), dir_.path());
    }

    testing::NoColour no_colour_;
    TempDir dir_;
    const std::vector<uint8_t> png_ =
        encode_png({1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {1, 2, 3, 4}, {}});
    const std::vector<uint8_t> cooked_ = cooked_texture(1, 1, 1, Pixels{5, 6, 7, 8});
};

TEST_F(TextureSourceTest, ByteBuffersAreCookedWhenTheyStartWithRtex) {
    auto from = [](std::vector<uint8_t> bytes) {
        return read_texture_image(ResourceLoader::from_bytes(std::move(bytes)), "/nowhere");
    };
    EXPECT_EQ(from(cooked_)->pixels, (Pixels{5, 6, 7, 8}));
    EXPECT_EQ(from(png_)->pixels, (Pixels{1, 2, 3, 4}));
    EXPECT_EQ(text_of(from({'R', 'T', 'E', 'X', 1, 0, 0, 0, 1, 0}).error()), kBadCooked);
    // Too short to be cooked: the PNG decoder says what is wrong.
    Result<DecodedImage> three = from({'R', 'T', 'E'});
    ASSERT_FALSE(three);
    EXPECT_NE(text_of(three.error()), kBadCooked);
}

TEST_F(TextureSourceTest, TheCookedTwinWinsOverThePng) {
    dir_.write("textures/wood.png", png_);
    dir_.write("textures/wood.cooked_tex", cooked_);
    EXPECT_EQ(read("textures/wood.png")->pixels, (Pixels{5, 6, 7, 8}));

    // Without its PNG, and with a PNG that is not even an image.
    dir_.write("textures/stone.cooked_tex", cooked_);
    EXPECT_EQ(read("textures/stone.png")->pixels, (Pixels{5, 6, 7, 8}));
    dir_.write("textures/moss.png", std::string_view("not a png"));
    dir_.write("textures/moss.cooked_tex", cooked_);
    EXPECT_EQ(read("textures/moss.png")->pixels, (Pixels{5, 6, 7, 8}));

    // Without a twin the PNG is read; a cooked file may be named directly.
    dir_.write("textures/bark.png", png_);
    EXPECT_EQ(read("textures/bark.png")->pixels, (Pixels{1, 2, 3, 4}));
    EXPECT_EQ(read("textures/wood.cooked_tex")->pixels, (Pixels{5, 6, 7, 8}));

    // A broken twin is an error, not a reason to fall back to the PNG.
    dir_.write("textures/leaf.png", png_);
    dir_.write("textures/leaf.cooked_tex", cooked_texture(1, 2, 2, Pixels{1}));
    EXPECT_EQ(
        text_of(read("textures/leaf.png").error()),
        "Failed to read texture " +
            zunt::quoted((dir_.path() / "textures/leaf.cooked_tex").string()) +
            ": .cooked_tex file is truncated: 2x2 RGBA8 needs 16 bytes of pixels, it holds 1");
}

TEST_F(TextureSourceTest, DecodingErrorsNameTheFile) {
    const auto failed = [&](const char* relative) {
        return "Failed to read texture " + zunt::quoted((dir_.path() / relative).string()) + ": ";
    };
    dir_.write("flat.png", std::string_view("not a png"));
    Result<DecodedImage> flat = read("flat.png");
    ASSERT_FALSE(flat);
    EXPECT_TRUE(text_of(flat.error()).starts_with(failed("flat.png"))) << text_of(flat.error());
    dir_.write("short.cooked_tex", std::string_view("RTEX"));
    EXPECT_EQ(text_of(read("short.cooked_tex").error()), failed("short.cooked_tex") + kBadCooked);
}

TEST_F(TextureSourceTest, CookedFilesAreReadOnlyAsFarAsTheirHeaderSays) {
    // A link to an endless device stops after its header, which is not a
    // cooked texture's.
    std::filesystem::create_symlink("/dev/zero", dir_.path() / "void.cooked_tex");
    EXPECT_EQ(text_of(read("void.png").error()),
              "Failed to read texture " + zunt::quoted((dir_.path() / "void.cooked_tex").string()) +
                  ": " + kBadCooked);
    // Bytes past the pixels are never read; a header that claims more than a
    // file may hold is refused before anything else is read.
    Pixels extra = {1, 2, 3, 4, 9, 9, 9};
    dir_.write("long.cooked_tex", cooked_texture(1, 1, 1, extra));
    EXPECT_EQ(read("long.cooked_tex")->pixels, (Pixels{1, 2, 3, 4}));
    dir_.write("huge.cooked_tex", cooked_texture(1, 65536, 65536, extra));
    EXPECT_EQ(text_of(read("huge.cooked_tex").error()),
              "Failed to read texture " + zunt::quoted((dir_.path() / "huge.cooked_tex").string()) +
                  ": a 65536x65536 .cooked_tex file would hold more than 1073741824 bytes");
}

TEST_F(TextureSourceTest, PathsMustNameAPngOrCookedFile) {
    dir_.write("textures/wood.jpg", png_);
    EXPECT_EQ(text_of(read("textures/wood.jpg").error()),
              EngineError::InvalidAssetFormat({"png", "cooked_tex"}, "jpg").display());
    EXPECT_EQ(
        text_of(read("textures/none.png").error()),
        EngineError::InvalidAssetPath((dir_.path() / "textures/none.png").string()).display() +
            " (not found: " + (dir_.path() / "textures/none.png").string() + ")");
}

// A game's build reads a copy of its res/ beside a link to the project's
// Cargo.toml: a missing file is named where the developer keeps it, and one
// only the copy lacks is said to be there.
TEST(GameResPath, AMissingFileIsNamedUnderTheGamesOwnRes) {
    const TempDir project;
    std::filesystem::create_directories(project.path() / "my_game" / "res");
    std::filesystem::create_directories(project.path() / "build" / "my_game" / "res");
    std::ofstream(project.path() / "my_game" / "Cargo.toml") << "[package]\n";
    std::filesystem::create_symlink(project.path() / "my_game" / "Cargo.toml",
                                    project.path() / "build" / "my_game" / "Cargo.toml");
    const std::filesystem::path res = project.path() / "build" / "my_game" / "res";
    EXPECT_EQ(path_in_game_res(res, "textures/crate.png"),
              project.path() / "my_game" / "res" / "textures/crate.png");
    const BoxedError error =
        with_not_found_hint(make_text_error("Path to Asset is invalid"), res, "textures/crate.png");
    EXPECT_EQ(error->display(),
              "Path to Asset is invalid (not found: " +
                  (project.path() / "my_game" / "res" / "textures/crate.png").string() + ")");
    // In the game's res/ but not yet in the build's copy: said so.
    std::filesystem::create_directories(project.path() / "my_game" / "res" / "textures");
    std::ofstream(project.path() / "my_game" / "res" / "textures" / "crate.png") << "x";
    EXPECT_EQ(
        with_not_found_hint(make_text_error("Path to Asset is invalid"), res, "textures/crate.png")
            ->display(),
        "Path to Asset is invalid (in the game's res/ as " +
            (project.path() / "my_game" / "res" / "textures/crate.png").string() +
            ", but not yet copied into the build's resources; hot reload brings it in and cooks "
            "it once it sees it saved, and so does the next build of the game)");
    // An existing file keeps the error as it is.
    std::ofstream(res / "here.png") << "x";
    EXPECT_EQ(with_not_found_hint(make_text_error("bad"), res, "here.png")->display(), "bad");
}

// Paths are matched by exact name: a file or folder named in other letter
// case is named beside the path that was asked for.
TEST(GameResPath, AFileNamedInOtherLetterCaseIsNamed) {
    const TempDir res;
    std::filesystem::create_directories(res.path() / "textures" / "Walls");
    std::ofstream(res.path() / "textures" / "floor.png") << "x";
    std::ofstream(res.path() / "textures" / "Walls" / "brick.png") << "x";
    const struct {
        const char* asked;
        const char* hint;
    } cases[] = {
        {"textures/Floor.png", "; \"textures/floor.png\" differs from it only in letter case"},
        {"Textures/walls/BRICK.png",
         "; \"textures/Walls/brick.png\" differs from it only in letter case"},
        {"textures/roof.png", ""},
        {"Textures/roof.png", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with_not_found_hint(make_text_error("bad"), res.path(), c.asked)->display(),
                  "bad (not found: " + (res.path() / c.asked).string() + c.hint + ")")
            << c.asked;
    }
}

TEST_F(TextureSourceTest, UnreadableFilesNameThePathAndTheReason) {
    std::filesystem::create_directories(dir_.path() / "folder.png");
    EXPECT_EQ(
        text_of(read("folder.png").error()),
        "Failed to read texture \"" + (dir_.path() / "folder.png").string() + "\": Is a directory");
    // The cooked twin is the file that was read.
    dir_.write("rock.png", png_);
    std::filesystem::create_directories(dir_.path() / "rock.cooked_tex");
    EXPECT_EQ(text_of(read("rock.png").error()), "Failed to read texture \"" +
                                                     (dir_.path() / "rock.cooked_tex").string() +
                                                     "\": Is a directory");
}

// --- Initialisation through the engine ----------------------------------------

TEST_F(TextureSourceTest, InitialisationAddsTheGpuTwinUnderTheSameName) {
    dir_.write("wood.png",
               encode_png({3, 2, SPNG_COLOR_TYPE_GRAYSCALE, 8, {1, 2, 3, 4, 5, 6}, {}}));
    testing::EngineBuild build = testing::make_engine_at(dir_.path());
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    ResourceManager& resources = build.engine->resource_manager();
    const size_t gpu_before = (*resources.get_resource_storage<RendererTexture>())->len();

    Result<TextureHandle> wood = build.engine->add_resource_internal(
        Texture::create("wood", TextureType::Color, ResourceLoader::from_path("wood.png")));
    ASSERT_TRUE(wood) << text_of(wood.error());
    EXPECT_EQ((*resources.get_resource<Texture>(*wood))->name, "wood");
    // The decoded size and the kind's format reach the GPU.
    const RendererTexture* gpu = *resources.get_resource<RendererTexture>(
        *resources.get_resource_handle<RendererTexture>("wood"));
    EXPECT_EQ(wgpuTextureGetWidth(gpu->texture.get()), 3u);
    EXPECT_EQ(wgpuTextureGetHeight(gpu->texture.get()), 2u);
    EXPECT_EQ(wgpuTextureGetMipLevelCount(gpu->texture.get()), 2u);
    EXPECT_EQ(wgpuTextureGetFormat(gpu->texture.get()), WGPUTextureFormat_RGBA8UnormSrgb);

    Result<TextureHandle> normal = build.engine->add_resource_internal(
        Texture::create("wood_normal", TextureType::Normal, ResourceLoader::from_bytes(cooked_)));
    ASSERT_TRUE(normal) << text_of(normal.error());
    const RendererTexture* gpu_normal = *resources.get_resource<RendererTexture>(
        *resources.get_resource_handle<RendererTexture>("wood_normal"));
    EXPECT_EQ(wgpuTextureGetFormat(gpu_normal->texture.get()), WGPUTextureFormat_RGBA8Unorm);

    // A texture that does not decode is not stored on either side.
    Result<TextureHandle> broken = build.engine->add_resource_internal(Texture::create(
        "broken", TextureType::Color, ResourceLoader::from_bytes({'R', 'T', 'E', 'X'})));
    ASSERT_FALSE(broken);
    EXPECT_EQ(text_of(broken.error()),
              std::string("Adding Resource Texture failed: ") + kBadCooked);
    EXPECT_FALSE(resources.get_resource_handle<Texture>("broken"));
    EXPECT_EQ((*resources.get_resource_storage<RendererTexture>())->len(), gpu_before + 2);
}

}  // namespace
}  // namespace zunt
