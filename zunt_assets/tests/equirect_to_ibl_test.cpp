/*
 * Tests for the rule that turns an equirectangular sky into image-based lighting: a diffuse
 * irradiance map, a prefiltered specular chain and a BRDF table. Synthetic skies are built texel
 * by texel, packed as RTEX bytes and read back through decode_equirect before the maps are
 * computed and checked against uniform skies, a closed-form linear sky and a separate
 * double-precision integration. Further tests check that thread counts do not change any output
 * byte, that bad headers, short payloads and non-finite colours fail with readable messages, and
 * how a Pipeline run writes the rule's outputs, rebuilds them and reacts when one of them cannot
 * be written.
 */
#include "rules/equirect_to_ibl.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "cooked_formats.hpp"
#include "pipeline.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::read_bytes;
using test_support::TempDir;
using test_support::write_bytes;
using test_support::write_text;

// A float environment whose every texel is radiance(direction of its centre).
EquirectSource environment(std::uint32_t width, std::uint32_t height,
                           const std::function<float(double y)>& radiance) {
    EquirectSource source{width, height, {}};
    for (std::uint32_t row = 0; row < height; ++row) {
        // Latitude of the row's centre, from +pi/2 at the top to -pi/2 at the bottom; for height
        // 4, row 0 gives 0.375 pi, so y = sin(phi) is about 0.924.
        const double phi = (0.5 - (row + 0.5) / height) * M_PI;
        for (std::uint32_t column = 0; column < width; ++column) {
            const float value = radiance(std::sin(phi));
            source.rgba.insert(source.rgba.end(), {value, value, value, 1.0f});
        }
    }
    return source;
}

// A cooked texture's file bytes.
std::vector<std::uint8_t> rtex(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                               std::size_t payload_bytes, std::uint8_t fill = 0) {
    // Header fields are copied in host byte order, and the payload length is not tied to width and
    // height, so the failure cases can build payloads that are too short or too long.
    std::vector<std::uint8_t> bytes(16 + payload_bytes, fill);
    std::memcpy(bytes.data(), "RTEX", 4);
    std::memcpy(bytes.data() + 4, &format, 4);
    std::memcpy(bytes.data() + 8, &width, 4);
    std::memcpy(bytes.data() + 12, &height, 4);
    return bytes;
}

std::vector<std::uint8_t> float_rtex(const EquirectSource& source) {
    return encode_rtex_hdr(source.width, source.height, source.rgba);
}

TEST(EquirectToIBL, OutputsBesideTheSource) {
    const EquirectToIBL rule;
    EXPECT_EQ(rule.output_for("sky/day_equirect.cooked_tex"),
              std::filesystem::path("sky/day_diffuse_ibl.cooked_tex"));
    EXPECT_EQ(rule.extra_outputs("sky/day_equirect.cooked_tex"),
              (std::vector<std::filesystem::path>{"sky/day_specular_ibl.cooked_tex",
                                                  "sky/brdf_lut.cooked_tex"}));
    // Only a trailing "_equirect" is removed.
    EXPECT_EQ(rule.output_for("a_equirect_x.cooked_tex"),
              std::filesystem::path("a_equirect_x_diffuse_ibl.cooked_tex"));
}

TEST(EquirectToIBL, UniformSources) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        float linear;               // the decoded source value
        std::uint8_t diffuse_byte;  // sRGB of min(pi x value, 1)
    };
    EquirectSource half = environment(8, 4, [](double) { return 0.5f; });
    EquirectSource tenth = environment(8, 4, [](double) { return 0.1f; });
    // Worked values: pi x 0.5 is above 1 and clamps to 255; pi x 0.1 = 0.314 encodes to 0.596,
    // which is byte 152; byte 128 decodes from sRGB to 0.2159.
    const std::vector<Case> cases = {
        {"0.5", float_rtex(half), 0.5f, 255},
        {"0.1", float_rtex(tenth), 0.1f, 152},
        // Bytes are decoded from sRGB before anything is integrated.
        {"bytes 128", rtex(kRtexFormatRgba8, 8, 4, 8 * 4 * 4, 128), 0.2158605f, 0},
    };
    for (const Case& c : cases) {
        auto source = decode_equirect(c.file, "s.cooked_tex");
        ASSERT_TRUE(source) << source.error()->display();
        EXPECT_FLOAT_EQ(source->rgba[0], c.linear) << c.what;
        // A zero byte skips the diffuse check, which only the byte-coded case uses.
        if (c.diffuse_byte != 0) {
            const std::vector<std::uint8_t> diffuse = diffuse_irradiance(*source);
            // The diffuse map is 32 x 16 RGBA bytes whatever the source size; here the source is
            // only 8 x 4.
            ASSERT_EQ(diffuse.size(), 32u * 16u * 4u);
            for (std::size_t i = 0; i < diffuse.size(); ++i)
                ASSERT_EQ(diffuse[i], i % 4 == 3 ? 255 : c.diffuse_byte) << c.what << " " << i;
        }
        const auto specular = prefiltered_specular(*source);
        ASSERT_EQ(specular.size(), 5u);
        for (std::size_t level = 0; level < specular.size(); ++level) {
            // Five levels halve from 128 x 64 down to 8 x 4; a uniform sky must filter to itself
            // at every level, with alpha 1.
            const std::size_t w = 128 >> level;
            const std::size_t h = 64 >> level;
            ASSERT_EQ(specular[level].size(), w * h * 4);
            for (std::size_t i = 0; i < specular[level].size(); ++i) {
                ASSERT_NEAR(specular[level][i], i % 4 == 3 ? 1.0f : c.linear, 1e-6f)
                    << c.what << " level " << level << " value " << i;
            }
        }
    }
}

float srgb_encode(float v) {
    // The standard sRGB encoding, used to turn the expected linear irradiance into the byte the
    // map should hold.
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

TEST(EquirectToIBL, DiffuseOfALinearSkyMatchesTheClosedForm) {
    // Irradiance of radiance a + b y on a surface with normal n is
    // pi a + (2 pi / 3) b n_y.
    const double a = 0.15;
    const double b = 0.1;
    const EquirectSource source =
        environment(512, 256, [&](double y) { return static_cast<float>(a + b * y); });
    const std::vector<std::uint8_t> diffuse = diffuse_irradiance(source);
    for (std::uint32_t row = 0; row < 16; ++row) {
        const double n_y = std::sin((0.5 - (row + 0.5) / 16) * M_PI);
        // For row 0, n_y is sin(0.46875 pi) = 0.995, so the irradiance is 0.471 + 0.208 = 0.680,
        // which encodes to byte 215.
        const double irradiance = M_PI * a + 2.0 * M_PI / 3.0 * b * n_y;
        // Adding 0.5 before truncating rounds to the nearest byte; the check below allows one step
        // for integration error.
        const int want = static_cast<int>(srgb_encode(static_cast<float>(irradiance)) * 255 + 0.5);
        for (std::uint32_t column = 0; column < 32; ++column) {
            // Only red is read: the source is grey, so every colour channel carries the same
            // value.
            const int got = diffuse[(row * 32 + column) * 4];
            EXPECT_NEAR(got, want, 1) << "row " << row << " column " << column;
        }
    }
}

// The split-sum integrals for roughness r and n.v = c, integrated in double
// precision over half vectors on a fine grid, with the same GGX distribution
// (alpha = r^2) and Schlick-GGX geometry term (k = alpha / 2).
std::pair<double, double> brdf_reference(double r, double c) {
    const double alpha = r * r;
    const double a2 = alpha * alpha;
    const double k = alpha / 2;
    // The view vector lies in the xz plane with n.v = c, so only the half vector's azimuth
    // relative to x matters.
    const double vx = std::sqrt(1 - c * c);
    const double vz = c;
    const auto g1 = [&](double x) { return x / (k + (1 - k) * x); };
    constexpr int kTheta = 1024;
    constexpr int kPhi = 128;  // over [0, pi]; the integrand is even in phi
    const double d_theta = M_PI / 2 / kTheta;
    const double d_phi = M_PI / kPhi;
    double scale = 0;
    double bias = 0;
    for (int i = 0; i < kTheta; ++i) {
        const double theta = (i + 0.5) * d_theta;
        const double ct = std::cos(theta);
        const double st = std::sin(theta);
        const double denom = ct * ct * (a2 - 1) + 1;
        // GGX normal distribution D(h) for the half vector at angle theta from the normal.
        const double d = a2 / (M_PI * denom * denom);
        for (int j = 0; j < kPhi; ++j) {
            const double phi = (j + 0.5) * d_phi;
            const double hx = st * std::cos(phi);
            const double hz = ct;
            const double v_dot_h = vx * hx + vz * hz;
            if (v_dot_h <= 0)
                continue;
            // z of the light direction l = 2 (v.h) h - v, the mirror of v about h.
            const double n_dot_l = 2 * v_dot_h * hz - vz;
            if (n_dot_l <= 0)
                continue;
            // f cos(l) d(omega_l) with d(omega_l) = 4 (v.h) d(omega_h).
            const double f = d * g1(c) * g1(n_dot_l) * v_dot_h / c * st * d_theta * d_phi * 2;
            // Schlick's Fresnel weight splits each sample: scale collects (1 - Fc) f and bias
            // collects Fc f, so the Fresnel term at a texel is F0 x scale + bias.
            const double fc = std::pow(1 - v_dot_h, 5);
            scale += (1 - fc) * f;
            bias += fc * f;
        }
    }
    return {scale, bias};
}

TEST(EquirectToIBL, BrdfTableMatchesAnIndependentIntegration) {
    const std::vector<std::uint8_t>& table = brdf_lut();
    ASSERT_EQ(table.size(), 256u * 256u * 4u);
    for (const int y : {64, 128, 255}) {
        for (const int x : {0, 8, 64, 160, 255}) {
            // Row y gives roughness (y + 0.5) / 256 and column x gives n.v; for y = 64 and x = 0
            // that is roughness 0.252 at n.v 0.002, the grazing case with the wider tolerance.
            const auto [scale, bias] = brdf_reference((y + 0.5) / 256, (x + 0.5) / 256);
            // Near grazing view the table's 1,024 samples fall short of the
            // integral by up to 2.2/255 at roughness 0.25 (as a run with
            // 65,536 samples shows); the byte's rounding adds half of 1/255.
            const double tolerance = (x < 8 ? 2.5 : 2.0) / 255;
            const std::uint8_t* texel = &table[(y * 256 + x) * 4];
            EXPECT_NEAR(texel[0] / 255.0, scale, tolerance)
                << "scale at row " << y << " column " << x;
            EXPECT_NEAR(texel[1] / 255.0, bias, tolerance)
                << "bias at row " << y << " column " << x;
            EXPECT_EQ(texel[2], 0);
            EXPECT_EQ(texel[3], 255);
        }
    }
    // Rows 0 to 9 all use the smallest roughness, 0.04; row 10 does not.
    for (int y = 1; y < 10; ++y) {
        // Each row is 256 texels of 4 bytes. Row 9 has roughness 9.5 / 256 = 0.037, below 0.04, so
        // it is clamped; row 10 has 0.041, which is not.
        EXPECT_TRUE(std::equal(table.begin(), table.begin() + 1024, table.begin() + y * 1024))
            << "row " << y;
    }
    EXPECT_FALSE(std::equal(table.begin(), table.begin() + 1024, table.begin() + 10 * 1024));
}

TEST(EquirectToIBL, ThreadsDoNotChangeTheBytes) {
    // A source with detail everywhere, so that every texel's sum matters.
    EquirectSource source{64, 32, {}};
    for (std::uint32_t i = 0; i < 64 * 32; ++i) {
        // The wrapping multiply and the modulo give values from 0 to 9.99 in steps of 0.01 that
        // change from texel to texel, and the blue channel varies with v.
        const float v = static_cast<float>((i * 2654435761u) % 1000) / 100.0f;
        source.rgba.insert(source.rgba.end(), {v, v * 0.5f, 1.0f - v * 0.01f, 1.0f});
    }
    const auto one_diffuse = diffuse_irradiance(source, 1);
    const auto one_specular = prefiltered_specular(source, 1);
    // Both the three-thread run and the zero-thread run must give the same bytes as the
    // single-thread run.
    for (const unsigned threads : {3u, 0u}) {
        EXPECT_EQ(diffuse_irradiance(source, threads), one_diffuse) << threads;
        EXPECT_EQ(prefiltered_specular(source, threads), one_specular) << threads;
    }
    // Rows 120 to 135 computed on their own must match the same rows of the full table, which
    // start 120 x 1024 bytes in.
    const auto one_brdf = compute_brdf_lut_rows(120, 136, 1);
    EXPECT_EQ(compute_brdf_lut_rows(120, 136, 5), one_brdf);
    const std::vector<std::uint8_t>& table = brdf_lut();
    EXPECT_TRUE(std::equal(one_brdf.begin(), one_brdf.end(), table.begin() + 120 * 1024));
}

TEST(EquirectToIBL, SourcesThatCannotBeSampledFail) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* message;
    };
    // A well-formed one-pixel float file whose magic is then spoiled.
    std::vector<std::uint8_t> not_rtex = rtex(2, 1, 1, 16);
    not_rtex[0] = 'X';
    // Format 1 stores one byte per value and format 2 one float per value, so a 60-byte float
    // payload and a 15-byte byte payload both hold 15 values where 16 are needed. The last case is
    // 4294967295 squared pixels of 16 bytes, which does not fit in 64 bits.
    const std::vector<Case> cases = {
        {"short file", {'R', 'T', 'E', 'X', 2, 0}, "invalid RTEX in \"in.cooked_tex\""},
        {"wrong magic", not_rtex, "invalid RTEX in \"in.cooked_tex\""},
        {"no width", rtex(2, 0, 4, 0), "\"in.cooked_tex\": an environment of 0 x 4 pixels"},
        {"no height", rtex(1, 4, 0, 64), "an environment of 4 x 0 pixels cannot be sampled"},
        {"floats short by one", rtex(2, 2, 2, 2 * 2 * 16 - 4),
         "\"in.cooked_tex\": the payload holds 15 values, 2 x 2 pixels need 16"},
        {"bytes short by one", rtex(1, 2, 2, 15), "the payload holds 15 values"},
        {"size past 64 bits", rtex(2, 0xFFFFFFFFu, 0xFFFFFFFFu, 64),
         "4294967295 x 4294967295 pixels need more than"},
    };
    for (const Case& c : cases) {
        auto source = decode_equirect(c.file, "in.cooked_tex");
        ASSERT_FALSE(source) << c.what;
        EXPECT_NE(source.error()->display().find(c.message), std::string::npos)
            << c.what << ": " << source.error()->display();
    }
}

TEST(EquirectToIBL, ColoursThatAreNoNumbersFail) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        // Index = 4 x (row x 3 + column) + channel, and messages name pixels as (column, row): 4 x
        // 4 + 2 is pixel (1, 1) blue, and 4 x 2 + 1 is pixel (2, 0) green.
        std::size_t value;  // index into the 3 x 2 pixels' values
        float set;
        const char* message;  // empty: decodes
    };
    const std::vector<Case> cases = {
        {0, nan,
         "\"in.cooked_tex\": pixel (0, 0) is (nan, 0.5, 0.5), which is not a finite colour"},
        {4 * 4 + 2, inf,
         "\"in.cooked_tex\": pixel (1, 1) is (0.5, 0.5, inf), which is not a finite "
         "colour"},
        {4 * 2 + 1, -inf, "pixel (2, 0) is (0.5, -inf, 0.5)"},
        {4 * 5 + 3, nan, ""},  // alpha is not read
    };
    for (const Case& c : cases) {
        EquirectSource source{3, 2, std::vector<float>(3 * 2 * 4, 0.5f)};
        source.rgba[c.value] = c.set;
        auto decoded = decode_equirect(float_rtex(source), "in.cooked_tex");
        // An empty message marks a case that should decode; the NaN in alpha must not make it
        // fail.
        if (std::string_view(c.message).empty()) {
            EXPECT_TRUE(decoded) << c.value;
            continue;
        }
        ASSERT_FALSE(decoded) << c.value;
        EXPECT_NE(decoded.error()->display().find(c.message), std::string::npos)
            << decoded.error()->display();
    }
}

TEST(EquirectToIBL, MarkerToSkyToLightingInOneCook) {
    TempDir dir;
    // An empty marker file is cooked into the equirect sky, and the sky into the lighting maps, in
    // the same run.
    write_text(dir / "sky" / "day.studio", "");
    auto stats = Pipeline(dir.path()).run();
    ASSERT_TRUE(stats) << stats.error()->display();
    // Only the main outputs are listed as cooked; the specular map and the table are extra outputs
    // and are checked separately below.
    EXPECT_EQ(stats->cooked,
              (std::vector<std::filesystem::path>{dir / "sky/day_equirect.cooked_tex",
                                                  dir / "sky/day_diffuse_ibl.cooked_tex"}));

    auto diffuse = read_cooked_texture_file(dir / "sky/day_diffuse_ibl.cooked_tex");
    ASSERT_TRUE(diffuse) << diffuse.error()->display();
    EXPECT_EQ(diffuse->format, 1u);
    EXPECT_EQ(diffuse->width, 32u);
    EXPECT_EQ(diffuse->height, 16u);
    auto specular = read_cooked_texture_file(dir / "sky/day_specular_ibl.cooked_tex");
    ASSERT_TRUE(specular) << specular.error()->display();
    EXPECT_EQ(specular->format, 4u);
    EXPECT_EQ(specular->levels.size(), 5u);
    // The table on disk must match encode_rtex of brdf_lut() byte for byte.
    EXPECT_EQ(read_bytes(dir / "sky/brdf_lut.cooked_tex"), encode_rtex(256, 256, brdf_lut()));
    // The sky's zenith is bright blue-white; straight down it is dark.
    const std::uint8_t* top = diffuse->rgba8.data();
    // Row 15 is the last of 16, with 32 texels of 4 bytes per row; index 2 is blue.
    const std::uint8_t* bottom = diffuse->rgba8.data() + 15 * 32 * 4;
    EXPECT_GT(top[2], bottom[2]);

    // The table gone: the source counts as out of date.
    std::filesystem::remove(dir / "sky/brdf_lut.cooked_tex");
    stats = Pipeline(dir.path()).run();
    ASSERT_TRUE(stats) << stats.error()->display();
    // A missing extra output rebuilds the source, and the run reports only the rule's main output.
    EXPECT_EQ(stats->cooked,
              (std::vector<std::filesystem::path>{dir / "sky/day_diffuse_ibl.cooked_tex"}));
    EXPECT_TRUE(std::filesystem::exists(dir / "sky/brdf_lut.cooked_tex"));
}

TEST(EquirectToIBL, FailedBuildLeavesNoFreshMainOutput) {
    TempDir dir;
    write_bytes(dir / "hall_equirect.cooked_tex",
                float_rtex(environment(8, 4, [](double) { return 1.0f; })));
    // The specular map cannot be written where a directory stands.
    std::filesystem::create_directories(dir / "hall_specular_ibl.cooked_tex");
    auto failed = Pipeline(dir.path()).run();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error()->display().find("rule equirect_to_ibl failed: "), std::string::npos);
    EXPECT_NE(failed.error()->display().find("write_rtex_hdr_mip \""), std::string::npos)
        << failed.error()->display();
    // The diffuse map, the main output, must be absent, so that the next run does not take the
    // source as up to date.
    EXPECT_FALSE(std::filesystem::exists(dir / "hall_diffuse_ibl.cooked_tex"));

    std::filesystem::remove(dir / "hall_specular_ibl.cooked_tex");
    auto stats = Pipeline(dir.path()).run();
    ASSERT_TRUE(stats) << stats.error()->display();
    // Once the path is free, the same source cooks.
    EXPECT_EQ(stats->cooked.size(), 1u);
}

}  // namespace
}  // namespace zunt::assets
