/*
 * Cooks an equirectangular environment texture into three image-based-lighting files: a diffuse
 * irradiance map, a mip chain of GGX-prefiltered specular radiance in floats, and a split-sum BRDF
 * lookup table. build reads the RTEX bytes, decode_equirect turns them into linear float RGBA, and
 * diffuse_irradiance and prefiltered_specular then sample that source per output texel through
 * lookup, spreading the texels over threads with parallel_for. The BRDF table does not depend on
 * the input, so brdf_lut computes it once per process and every sky writes the same bytes. The
 * three files are written in the order diffuse, specular, table, and a failed write returns before
 * the later ones.
 */
#include "rules/equirect_to_ibl.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "build_context.hpp"
#include "cooked_formats.hpp"
#include "file_io.hpp"
#include "path_text.hpp"

// All arithmetic below is in single precision, and the library is built
// without contraction of a * b + c, so the cooked bytes do not depend on the
// compiler's choices. This file is compiled optimised in every build type:
// unoptimised, one cook of a sky takes tens of seconds.

namespace zunt::assets {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// One roughness per specular mip level, level 0 the sharpest; prefiltered_specular squares each
// into the GGX alpha its samples are drawn with.
constexpr float kSpecularRoughness[kSpecularIblLevels] = {0.04f, 0.25f, 0.5f, 0.75f, 1.0f};
constexpr std::uint32_t kSpecularSamples = 256;
// Also the divisor in brdf_at, so the sums there are means only when the caller passes exactly
// this many half vectors, as compute_brdf_lut_rows does.
constexpr std::uint32_t kBrdfSamples = 1024;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(Vec3 a) {
    return std::sqrt(dot(a, a));
}
Vec3 divided(Vec3 a, float d) {
    return {a.x / d, a.y / d, a.z / d};
}
Vec3 normalized(Vec3 a) {
    // The 1e-8 floor makes a zero vector come back as zero instead of dividing by zero.
    return divided(a, std::max(length(a), 1e-8f));
}

// The direction of the centre of texel (column, row) of a width x height map.
Vec3 texel_direction(std::uint32_t column, std::uint32_t row, std::uint32_t width,
                     std::uint32_t height) {
    // Longitude runs from -pi to pi across the columns and latitude from +pi/2 at the top row to
    // -pi/2 at the bottom, with y up; in a 64-wide map column 32 has lambda = (32.5 / 64 - 0.5) *
    // 2pi, about 0.05.
    const float lambda =
        ((static_cast<float>(column) + 0.5f) / static_cast<float>(width) - 0.5f) * kTwoPi;
    const float phi = (0.5f - (static_cast<float>(row) + 0.5f) / static_cast<float>(height)) * kPi;
    return {std::cos(phi) * std::cos(lambda), std::sin(phi), std::cos(phi) * std::sin(lambda)};
}

struct Frame {
    Vec3 n, t, b;
};

Frame tangent_frame(Vec3 n) {
    // Near the poles, crossing with the y axis would give an almost zero tangent, so the x axis is
    // used as the helper there instead.
    const Vec3 up = std::fabs(n.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    const Vec3 t = normalized(cross(up, n));
    return {n, t, cross(n, t)};
}

// n cos(theta) + t sin(theta) cos(psi) + b sin(theta) sin(psi)
Vec3 around(const Frame& f, float cos_theta, float sin_theta, float cos_psi, float sin_psi) {
    return f.n * cos_theta + f.t * (sin_theta * cos_psi) + f.b * (sin_theta * sin_psi);
}

// The nearest texel's RGB in direction d.
Vec3 lookup(const EquirectSource& source, Vec3 d) {
    d = normalized(normalized(d));
    // The inverse of texel_direction's longitude: d = (1, 0, 0) gives atan2(0, 1) = 0, so u = 0.5,
    // the middle column; the fmod and the correction keep u in [0, 1).
    float u = std::fmod(std::atan2(d.z, d.x) / kTwoPi + 0.5f, 1.0f);
    if (u < 0.0f)
        u += 1.0f;
    // The inner clamp keeps asin defined when rounding leaves |d.y| just above 1; v = 0 is the top
    // row.
    const float v = std::clamp(0.5f - std::asin(std::clamp(d.y, -1.0f, 1.0f)) / kPi, 0.0f, 1.0f);
    // Truncation of a value in [0, W]; the clamp keeps u = 1 (a rounding of
    // just below 1) on the last column.
    const std::size_t x = std::min(static_cast<std::size_t>(u * static_cast<float>(source.width)),
                                   static_cast<std::size_t>(source.width) - 1);
    const std::size_t y = std::min(static_cast<std::size_t>(v * static_cast<float>(source.height)),
                                   static_cast<std::size_t>(source.height) - 1);
    const std::size_t i = (x + static_cast<std::size_t>(source.width) * y) * 4;
    return {source.rgba[i], source.rgba[i + 1], source.rgba[i + 2]};
}

float radical_inverse(std::uint32_t bits) {
    // Reverses the 32 bits by swapping ever smaller groups, so the result is the base-2 radical
    // inverse of the sample number in [0, 1); 1 gives 0.5, 2 gives 0.25.
    bits = (bits << 16) | (bits >> 16);
    bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
    bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
    bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
    bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
    return static_cast<float>(bits) * 2.3283064e-10f;  // 2^-32
}

// GGX importance sampling of the polar angle.
void ggx_angle(float alpha, float xi2, float& cos_theta, float& sin_theta) {
    // With alpha = 1 the denominator is 1 and cos_theta = sqrt(1 - xi2); smaller alpha pulls the
    // samples towards the normal. The max calls keep rounding from taking sqrt of a negative.
    cos_theta = std::sqrt(std::max((1.0f - xi2) / ((alpha * alpha - 1.0f) * xi2 + 1.0f), 0.0f));
    sin_theta = std::sqrt(std::max(1.0f - cos_theta * cos_theta, 0.0f));
}

std::uint8_t unorm_byte(float value) {
    // Rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. Callers clamp to [0, 1] first, so only the
    // upper bound is checked here.
    return static_cast<std::uint8_t>(std::min(static_cast<int>(value * 255.0f + 0.5f), 255));
}

std::uint8_t srgb_byte(float linear) {
    // The sRGB encoding curve: a linear segment near black, otherwise the 1/2.4 power.
    const float s =
        linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 0.41666666f) - 0.055f;
    return unorm_byte(s);
}

float srgb_to_linear(std::uint8_t c) {
    const float l = static_cast<float>(c) / 255.0f;
    // The sRGB decoding curve, the inverse of srgb_byte's; decode_equirect evaluates it once per
    // byte value into a table.
    return l <= 0.04045f ? l / 12.92f : std::pow((l + 0.055f) / 1.055f, 2.4f);
}

// Runs work(item) for every item in [0, count) on up to `threads` threads
// (0: one per core). Items are handed out one at a time, so uneven items
// balance; each item is computed whole by one thread.
template <class Work>
void parallel_for(std::size_t count, unsigned threads, const Work& work) {
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    // Never more threads than items; with 0 items this gives 0 and the plain loop below runs
    // nothing.
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    // Shared counter: each fetch_add hands out the next item, so every item runs exactly once
    // whatever the timing. work must tolerate concurrent calls on distinct items; the callers each
    // write only their own texels or rows.
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            work(i);
    };
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    // The calling thread works too, so threads - 1 extra threads are started.
    worker();
}  // the pool joins here

// One diffuse texel: the cosine-weighted mean over a 32 x 64 grid of the
// hemisphere around n, times pi.
Vec3 irradiance_at(const EquirectSource& source, Vec3 n) {
    const Frame frame = tangent_frame(n);
    Vec3 sum;
    float weight_sum = 0.0f;
    for (int j = 0; j < 32; ++j) {
        // Polar angles over [0, pi/2) in 32 steps, azimuths over [0, 2pi) in 64; the weight cos *
        // sin folds in both the cosine law and the shrinking of the grid cells towards the normal.
        const float theta = (static_cast<float>(j) + 0.5f) * 0.049087387f;  // pi / 64
        const float cos_theta = std::cos(theta);
        const float sin_theta = std::sin(theta);
        const float w = cos_theta * sin_theta;
        for (int i = 0; i < 64; ++i) {
            const float psi = (static_cast<float>(i) + 0.5f) * 0.09817477f;  // pi / 32
            const Vec3 c =
                lookup(source, around(frame, cos_theta, sin_theta, std::cos(psi), std::sin(psi)));
            sum = sum + c * w;
            weight_sum += w;
        }
    }
    // Normalising by the weight sum makes a uniform source of radiance L give pi * L.
    return divided(sum * kPi, weight_sum);
}

// The angles of one GGX sample: cos and sin of the polar angle and of the
// azimuth. They depend only on the roughness and the sample's number, so
// they are computed once per roughness, not once per texel.
struct GgxSample {
    float cos_theta, sin_theta, cos_psi, sin_psi;
};

std::vector<GgxSample> ggx_samples(float alpha, std::uint32_t count) {
    std::vector<GgxSample> samples(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        // A Hammersley pair: evenly spaced azimuths paired with the radical inverse of the sample
        // number, so every texel and every run sees the same sample set.
        const float xi1 = static_cast<float>(k) / static_cast<float>(count);
        const float xi2 = radical_inverse(k);
        const float psi = kTwoPi * xi1;
        GgxSample& s = samples[k];
        ggx_angle(alpha, xi2, s.cos_theta, s.sin_theta);
        s.cos_psi = std::cos(psi);
        s.sin_psi = std::sin(psi);
    }
    return samples;
}

// One specular texel: GGX-weighted radiance around n, seen along n.
Vec3 prefiltered_at(const EquirectSource& source, Vec3 n, std::span<const GgxSample> samples) {
    const Frame frame = tangent_frame(n);
    Vec3 sum;
    float weight_sum = 0.0f;
    for (const GgxSample& s : samples) {
        const Vec3 h = normalized(around(frame, s.cos_theta, s.sin_theta, s.cos_psi, s.sin_psi));
        // Reflects n about the half vector to get the light direction, taking the view along the
        // normal.
        const Vec3 l = normalized(h * (2.0f * std::max(dot(n, h), 0.0f)) - n);
        const float weight = std::max(dot(n, l), 0.0f);
        if (weight > 0.0f) {
            sum = sum + lookup(source, l) * weight;
            weight_sum += weight;
        }
    }
    // If no sample lies above the horizon the sum is zero and so is the texel; the floor only
    // prevents a division by zero.
    return divided(sum, std::max(weight_sum, 1e-6f));
}

// One BRDF table entry: split-sum scale and bias for a roughness and the
// cosine of the view angle.
std::pair<float, float> brdf_at(float roughness, float n_dot_v, std::span<const Vec3> halves) {
    const float alpha = roughness * roughness;
    const float k = alpha / 2.0f;
    // Tangent space with the normal on z: the view lies in the x-z plane at angle acos(n_dot_v).
    const Vec3 view{std::sqrt(std::max(1.0f - n_dot_v * n_dot_v, 0.0f)), 0.0f, n_dot_v};
    // Schlick-GGX geometry term for the view with k = alpha / 2; it is combined per sample with
    // the light's term below.
    const float g_view = n_dot_v / (k + (1.0f - k) * n_dot_v);
    const float n_dot_v_safe = std::max(n_dot_v, 0.001f);
    float a = 0.0f;
    float b = 0.0f;
    for (const Vec3& h : halves) {
        const float v_dot_h = std::max(dot(view, h), 0.0f);
        const Vec3 l = h * (2.0f * v_dot_h) - view;
        const float n_dot_l = std::max(l.z / std::max(length(l), 1e-8f), 0.0f);
        if (n_dot_l == 0.0f)
            continue;
        const float n_dot_h = std::max(h.z, 0.0f);
        const float g = g_view * n_dot_l / (k + (1.0f - k) * n_dot_l);
        // n_dot_v_safe keeps grazing views near x = 0 from dividing by almost zero.
        const float g_vis = v_dot_h * g / (n_dot_v_safe * n_dot_h);
        const float fc = std::pow(1.0f - v_dot_h, 5.0f);
        a += (1.0f - fc) * g_vis;
        b += fc * g_vis;
    }
    return {a / static_cast<float>(kBrdfSamples), b / static_cast<float>(kBrdfSamples)};
}

}  // namespace

// --- Source --------------------------------------------------------------------

Result<EquirectSource> decode_equirect(std::span<const std::uint8_t> bytes,
                                       const std::filesystem::path& path) {
    // The header starts with the four bytes RTEX, then format, width and height as 32-bit values
    // at offsets 4, 8 and 12.
    if (bytes.size() < kRtexHeaderSize || std::memcmp(bytes.data(), "RTEX", 4) != 0)
        return fail(fmt::format("invalid RTEX in {}", quote_path(path)));
    const auto u32_at = [&](std::size_t offset) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + offset, 4);  // little-endian host
        return v;
    };
    const std::uint32_t format = u32_at(4);
    EquirectSource source;
    source.width = u32_at(8);
    source.height = u32_at(12);
    if (source.width == 0 || source.height == 0) {
        return fail(fmt::format("{}: an environment of {} x {} pixels cannot be sampled",
                                quote_path(path), source.width, source.height));
    }
    const std::span<const std::uint8_t> payload = bytes.subspan(kRtexHeaderSize);
    // Any format value other than float RGBA is read as one sRGB byte per channel.
    const bool floats = format == kRtexFormatRgbaFloat;
    const std::uint64_t values = floats ? payload.size() / 4 : payload.size();
    // W x H x 4 reaches 2^66: compare without forming it in 64 bits.
    const std::uint64_t pixels = std::uint64_t{source.width} * source.height;
    if (values / 4 < pixels) {
        return fail(fmt::format("{}: the payload holds {} values, {} x {} pixels need {}",
                                quote_path(path), values, source.width, source.height,
                                static_cast<unsigned __int128>(pixels) * 4 > ~0ull
                                    ? fmt::format("more than {}", ~0ull)
                                    : fmt::format("{}", pixels * 4)));
    }
    // The payload check above guarantees pixels * 4 values exist, so both branches read only
    // inside the payload; extra payload bytes are ignored.
    source.rgba.resize(pixels * 4);
    if (floats) {
        std::memcpy(source.rgba.data(), payload.data(), pixels * 16);
        // Red, green and blue are integrated (alpha is not read): one value
        // that is no number spoils every texel that sees it.
        for (std::size_t i = 0; i < source.rgba.size(); i += 4) {
            if (std::isfinite(source.rgba[i]) && std::isfinite(source.rgba[i + 1]) &&
                std::isfinite(source.rgba[i + 2]))
                continue;
            // The pixel index gives the reported coordinates: in a 10-wide image i = 48 is pixel
            // 12, reported as (2, 1).
            const std::uint64_t pixel = i / 4;
            return fail(
                fmt::format("{}: pixel ({}, {}) is ({}, {}, {}), which is not a finite colour",
                            quote_path(path), pixel % source.width, pixel / source.width,
                            source.rgba[i], source.rgba[i + 1], source.rgba[i + 2]));
        }
    } else {
        // Alpha bytes go through the same sRGB curve; lookup never reads alpha.
        float table[256];
        for (int c = 0; c < 256; ++c)
            table[c] = srgb_to_linear(static_cast<std::uint8_t>(c));
        for (std::size_t i = 0; i < source.rgba.size(); ++i)
            source.rgba[i] = table[payload[i]];
    }
    return source;
}

// --- Maps ----------------------------------------------------------------------

std::vector<std::uint8_t> diffuse_irradiance(const EquirectSource& source, unsigned threads) {
    std::vector<std::uint8_t> out(std::size_t{kDiffuseIblWidth} * kDiffuseIblHeight * 4);
    // One work item per texel, numbered row by row.
    parallel_for(std::size_t{kDiffuseIblWidth} * kDiffuseIblHeight, threads, [&](std::size_t i) {
        const auto column = static_cast<std::uint32_t>(i % kDiffuseIblWidth);
        const auto row = static_cast<std::uint32_t>(i / kDiffuseIblWidth);
        const Vec3 e = irradiance_at(
            source, texel_direction(column, row, kDiffuseIblWidth, kDiffuseIblHeight));
        std::uint8_t* texel = out.data() + i * 4;
        // Clamped to [0, 1] before encoding, since the diffuse map stores 8-bit sRGB; brighter
        // irradiance saturates.
        texel[0] = srgb_byte(std::clamp(e.x, 0.0f, 1.0f));
        texel[1] = srgb_byte(std::clamp(e.y, 0.0f, 1.0f));
        texel[2] = srgb_byte(std::clamp(e.z, 0.0f, 1.0f));
        texel[3] = 255;
    });
    return out;
}

std::vector<std::vector<float>> prefiltered_specular(const EquirectSource& source,
                                                     unsigned threads) {
    // One work item per texel row of any level, the finest first.
    struct Row {
        std::uint32_t level, row;
    };
    std::vector<std::vector<float>> levels(kSpecularIblLevels);
    std::vector<Row> rows;
    for (std::uint32_t level = 0; level < kSpecularIblLevels; ++level) {
        // Each level halves the size, floored at 1 texel, so the coarser levels are never empty.
        const std::uint32_t w = std::max(kSpecularIblWidth >> level, 1u);
        const std::uint32_t h = std::max(kSpecularIblHeight >> level, 1u);
        levels[level].resize(std::size_t{w} * h * 4);
        for (std::uint32_t row = 0; row < h; ++row)
            rows.push_back({level, row});
    }
    // One sample set per level, built before the parallel loop so workers only read them.
    std::vector<std::vector<GgxSample>> samples;
    for (const float roughness : kSpecularRoughness)
        samples.push_back(ggx_samples(roughness * roughness, kSpecularSamples));
    // Rows of different levels cost the same per texel but differ in width; handing out whole rows
    // keeps items coarse while balancing across levels.
    parallel_for(rows.size(), threads, [&](std::size_t item) {
        const auto [level, row] = rows[item];
        const std::uint32_t w = std::max(kSpecularIblWidth >> level, 1u);
        const std::uint32_t h = std::max(kSpecularIblHeight >> level, 1u);
        const std::span<const GgxSample> level_samples = samples[level];
        for (std::uint32_t column = 0; column < w; ++column) {
            const Vec3 c =
                prefiltered_at(source, texel_direction(column, row, w, h), level_samples);
            float* texel = levels[level].data() + (std::size_t{row} * w + column) * 4;
            texel[0] = c.x;
            texel[1] = c.y;
            texel[2] = c.z;
            texel[3] = 1.0f;
        }
    });
    return levels;
}

std::vector<std::uint8_t> compute_brdf_lut_rows(std::uint32_t first_row, std::uint32_t end_row,
                                                unsigned threads) {
    // A range past the table is cut to it, and a reversed range becomes empty.
    end_row = std::min(end_row, kBrdfLutSize);
    first_row = std::min(first_row, end_row);
    std::vector<std::uint8_t> out(std::size_t{end_row - first_row} * kBrdfLutSize * 4);
    parallel_for(end_row - first_row, threads, [&](std::size_t item) {
        const auto y = static_cast<std::uint32_t>(first_row + item);
        // Rows go from smooth to rough, with roughness floored at 0.04 like the sharpest specular
        // level; columns go through n_dot_v in (0, 1) below.
        const float roughness = std::max((static_cast<float>(y) + 0.5f) / 256.0f, 0.04f);
        // The half vectors depend on the roughness alone: one set per row.
        std::vector<Vec3> halves;
        halves.reserve(kBrdfSamples);
        for (const GgxSample& s : ggx_samples(roughness * roughness, kBrdfSamples)) {
            halves.push_back(
                normalized({s.sin_theta * s.cos_psi, s.sin_theta * s.sin_psi, s.cos_theta}));
        }
        // Output rows are relative to first_row, so a partial range yields just those rows.
        std::uint8_t* row = out.data() + item * kBrdfLutSize * 4;
        for (std::uint32_t x = 0; x < kBrdfLutSize; ++x) {
            const auto [a, b] = brdf_at(roughness, (static_cast<float>(x) + 0.5f) / 256.0f, halves);
            row[x * 4] = unorm_byte(std::clamp(a, 0.0f, 1.0f));
            row[x * 4 + 1] = unorm_byte(std::clamp(b, 0.0f, 1.0f));
            row[x * 4 + 2] = 0;
            row[x * 4 + 3] = 255;
        }
    });
    return out;
}

const std::vector<std::uint8_t>& brdf_lut() {
    // A function-local static is initialised once even when several builds reach it at the same
    // time; the others wait for the first.
    static const std::vector<std::uint8_t> table = compute_brdf_lut_rows(0, kBrdfLutSize);
    return table;
}

// --- Rule ----------------------------------------------------------------------

namespace {

std::string ibl_base(const std::filesystem::path& input) {
    std::string stem = file_stem(input);
    constexpr std::string_view suffix = "_equirect";
    // A stem of sky_equirect gives sky; a stem without the suffix is used whole.
    if (stem.ends_with(suffix))
        stem.resize(stem.size() - suffix.size());
    return stem;
}

}  // namespace

std::filesystem::path EquirectToIBL::output_for(const std::filesystem::path& input) const {
    return input.parent_path() / (ibl_base(input) + "_diffuse_ibl.cooked_tex");
}

std::vector<std::filesystem::path> EquirectToIBL::extra_outputs(
    const std::filesystem::path& input) const {
    // The table's name does not depend on the input, so every sky in one directory writes the same
    // brdf_lut.cooked_tex, always with the same bytes.
    return {input.parent_path() / (ibl_base(input) + "_specular_ibl.cooked_tex"),
            input.parent_path() / "brdf_lut.cooked_tex"};
}

Status EquirectToIBL::build(const std::filesystem::path& input,
                            const std::filesystem::path& output) const {
    // context adds the read step and the quoted path to the error.
    auto bytes = context(read_file_bytes(input), fmt::format("read {}", quote_path(input)));
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    auto source = decode_equirect(*bytes, input);
    if (!source)
        return std::unexpected(std::move(source.error()));
    // Asks to release the file bytes before the per-texel work, since the decoded floats hold the
    // image from here on.
    bytes->clear();
    bytes->shrink_to_fit();

    if (auto s = write_rtex(output, kDiffuseIblWidth, kDiffuseIblHeight,
                            diffuse_irradiance(*source, build_threads()));
        !s)
        return s;
    // The extra outputs go beside output, which may be the cook's private directory, not the
    // input's.
    const std::filesystem::path dir = output.parent_path();
    const std::vector<std::vector<float>> specular = prefiltered_specular(*source, build_threads());
    if (auto s = write_rtex_hdr_mip(dir / (ibl_base(input) + "_specular_ibl.cooked_tex"),
                                    kSpecularIblWidth, kSpecularIblHeight, specular);
        !s)
        return s;
    // The first call in the process builds the table here; later builds reuse it.
    return write_rtex(dir / "brdf_lut.cooked_tex", kBrdfLutSize, kBrdfLutSize, brdf_lut());
}

}  // namespace zunt::assets
