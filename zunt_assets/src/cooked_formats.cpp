/*
 * Encodes and decodes the three cooked binary formats. ByteWriter appends little-endian integers
 * and bit-cast floats to a vector reserved up front, and each encode function writes magic, header
 * fields and payload in order; the write functions encode and then write the file, adding the
 * operation and quoted path as context to a failure. ByteReader reads the same layouts back
 * without checking bounds, so each read function tests has or remaining against the size derived
 * from the header before each read. The file readers load a whole file and run the matching byte
 * reader on it.
 */
#include "cooked_formats.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <string_view>

#include "file_io.hpp"
#include "path_text.hpp"

namespace zunt::assets {

namespace {

// --- Little-endian bytes -------------------------------------------------------

class ByteWriter {
  public:
    // Only a reservation: writing past it just grows the vector.
    explicit ByteWriter(std::size_t capacity) { bytes_.reserve(capacity); }
    void put_magic(std::string_view magic) {
        bytes_.insert(bytes_.end(), magic.begin(), magic.end());
    }
    void put_u8(std::uint8_t v) { bytes_.push_back(v); }
    // Low byte first: 0x1234 is written as 0x34, 0x12.
    void put_u16(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void put_u32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    // Stores the float's bit pattern unchanged, so NaN payloads and negative zero survive a round
    // trip.
    void put_f32(float v) { put_u32(std::bit_cast<std::uint32_t>(v)); }
    template <std::size_t N>
    void put_floats(const std::array<float, N>& values) {
        for (const float v : values)
            put_f32(v);
    }
    void put_bytes(std::span<const std::uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    // Moves the buffer out, so this is the writer's last call.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Reads from a byte span; every read is bounds-checked by the caller through
// `remaining`.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Cannot underflow while the callers' checks keep every read inside the span.
    std::size_t remaining() const { return bytes_.size() - offset_; }
    std::size_t offset() const { return offset_; }
    // Takes a 64-bit count so sizes derived from a header, such as n * 12 with n up to 2^32 - 1,
    // are compared without truncation.
    bool has(std::uint64_t n) const { return n <= remaining(); }
    std::uint8_t u8() { return bytes_[offset_++]; }
    std::uint16_t u16() {
        // The byte at offset_ is the low one, matching put_u16.
        const auto v = static_cast<std::uint16_t>(bytes_[offset_] | (bytes_[offset_ + 1] << 8));
        offset_ += 2;
        return v;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        // Starts at the highest byte, offset_ + 3, and shifts down to the lowest, undoing
        // put_u32's order.
        for (int k = 3; k >= 0; --k)
            v = (v << 8) | bytes_[offset_ + k];
        offset_ += 4;
        return v;
    }
    float f32() { return std::bit_cast<float>(u32()); }
    // Advances past the magic even on a mismatch; callers stop at false, and must have checked
    // that m.size() bytes remain.
    bool magic(std::string_view m) {
        const bool ok = std::memcmp(bytes_.data() + offset_, m.data(), m.size()) == 0;
        offset_ += m.size();
        return ok;
    }
    // n must not exceed remaining: a subspan past the end is undefined.
    std::span<const std::uint8_t> take(std::size_t n) {
        auto part = bytes_.subspan(offset_, n);
        offset_ += n;
        return part;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// The context is the operation then the quoted path, e.g. write_rtex followed by the path.
Status write_with_context(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                          std::string_view what) {
    return context(write_file_bytes(path, bytes), fmt::format("{} {}", what, quote_path(path)));
}

// Read maps a byte span to Result<T>; the file's bytes live only during this call, so each reader
// copies what it keeps into its own vectors.
template <class T, class Read>
Result<T> read_file_with(const std::filesystem::path& path, Read read) {
    // A read failure gets the context "read" and the path; a parse failure gets the path alone.
    auto bytes = context(read_file_bytes(path), fmt::format("read {}", quote_path(path)));
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    return context(read(std::span<const std::uint8_t>(*bytes)), quote_path(path));
}

// Pixel count of a w x h level; fits in 64 bits for any u32 sizes.
std::uint64_t pixel_count(std::uint64_t width, std::uint64_t height) {
    // Both operands are below 2^32, so the product is at most 4294967295 squared,
    // 18446744065119617025, below 2^64.
    return width * height;
}

}  // namespace

// --- Cooked texture ------------------------------------------------------------

namespace {

// Four magic bytes and three u32 fields make the 16-byte header.
void put_rtex_header(ByteWriter& out, std::uint32_t format, std::uint32_t width,
                     std::uint32_t height) {
    out.put_magic("RTEX");
    out.put_u32(format);
    out.put_u32(width);
    out.put_u32(height);
}

}  // namespace

std::vector<std::uint8_t> encode_rtex(std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> pixels) {
    // Reserves the header plus the payload exactly, so the vector never reallocates.
    ByteWriter out(kRtexHeaderSize + pixels.size());
    put_rtex_header(out, kRtexFormatRgba8, width, height);
    out.put_bytes(pixels);
    return out.take();
}

std::vector<std::uint8_t> encode_rtex_hdr(std::uint32_t width, std::uint32_t height,
                                          std::span<const float> pixels) {
    // Four bytes per float: a 2x2 image of 16 floats gives 16 + 64 = 80 bytes.
    ByteWriter out(kRtexHeaderSize + pixels.size() * 4);
    put_rtex_header(out, kRtexFormatRgbaFloat, width, height);
    for (const float v : pixels)
        out.put_f32(v);
    return out.take();
}

std::vector<std::uint8_t> encode_rtex_hdr_mip(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::vector<float>> levels) {
    // Sums every level first so one reservation covers header, level count and all floats.
    std::size_t floats = 0;
    for (const auto& level : levels)
        floats += level.size();
    ByteWriter out(kRtexHeaderSize + 4 + floats * 4);
    put_rtex_header(out, kRtexFormatRgbaFloatMips, width, height);
    // Levels carry no sizes of their own; the reader derives each from width, height and the level
    // index.
    out.put_u32(static_cast<std::uint32_t>(levels.size()));
    for (const auto& level : levels) {
        for (const float v : level)
            out.put_f32(v);
    }
    return out.take();
}

Status write_rtex(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                  std::span<const std::uint8_t> pixels) {
    return write_with_context(path, encode_rtex(width, height, pixels), "write_rtex");
}

Status write_rtex_hdr(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                      std::span<const float> pixels) {
    return write_with_context(path, encode_rtex_hdr(width, height, pixels), "write_rtex_hdr");
}

Status write_rtex_hdr_mip(const std::filesystem::path& path, std::uint32_t width,
                          std::uint32_t height, std::span<const std::vector<float>> levels) {
    return write_with_context(path, encode_rtex_hdr_mip(width, height, levels),
                              "write_rtex_hdr_mip");
}

Result<CookedTexture> read_cooked_texture(std::span<const std::uint8_t> bytes) {
    ByteReader in(bytes);
    // Checked first because the magic and the three u32 reads index the span unchecked.
    if (!in.has(kRtexHeaderSize)) {
        return fail(fmt::format("cooked texture is truncated: {} bytes, the header needs 16",
                                bytes.size()));
    }
    if (!in.magic("RTEX"))
        return fail("cooked texture does not begin with \"RTEX\"");
    CookedTexture texture;
    texture.format = in.u32();
    texture.width = in.u32();
    texture.height = in.u32();

    // Callers check that count * 4 bytes remain before calling it.
    const auto read_floats = [&](std::uint64_t count) {
        std::vector<float> level(count);
        for (float& v : level)
            v = in.f32();
        return level;
    };
    // Reports the byte size the header implies next to the file's actual size.
    const auto wrong_size = [&](std::uint64_t expected) {
        return fail(
            fmt::format("cooked texture of {}x{} in format {} needs {} bytes, the file holds {}",
                        texture.width, texture.height, texture.format, expected, bytes.size()));
    };

    const std::uint64_t pixels = pixel_count(texture.width, texture.height);
    switch (texture.format) {
        case kRtexFormatRgba8: {
            // Compared in pixels: 4 x width x height can overflow 64 bits.
            if (in.remaining() % 4 != 0 || in.remaining() / 4 != pixels)
                return wrong_size(kRtexHeaderSize + pixels * 4);
            // The check above has shown the remainder is exactly four bytes per pixel.
            const auto payload = in.take(in.remaining());
            texture.rgba8.assign(payload.begin(), payload.end());
            break;
        }
        case kRtexFormatRgbaFloat: {
            // 16 bytes per pixel; a size that cannot be a real file overflows
            // nothing because the payload is compared in pixels.
            if (in.remaining() % 16 != 0 || in.remaining() / 16 != pixels) {
                return wrong_size(kRtexHeaderSize + pixels * 16);
            }
            // Four floats per pixel, stored as the single entry of levels.
            texture.levels.push_back(read_floats(pixels * 4));
            break;
        }
        case kRtexFormatRgbaFloatMips: {
            // The mip count needs four more bytes past the header.
            if (!in.has(4))
                return wrong_size(kRtexHeaderSize + 4);
            const std::uint32_t count = in.u32();
            // Level sizes shrink to 1x1, so at most 2^32 levels of at least
            // one pixel each; check each against what is left.
            for (std::uint32_t i = 0; i < count; ++i) {
                // width and height are 32-bit, so a shift of 32 or more would be undefined; from
                // level 32 on a level is 1x1. An 8x4 texture gives 8x4, 4x2, 2x1, 1x1, then 1x1
                // again.
                const std::uint64_t w = i < 32 ? std::max<std::uint64_t>(texture.width >> i, 1) : 1;
                const std::uint64_t h =
                    i < 32 ? std::max<std::uint64_t>(texture.height >> i, 1) : 1;
                const std::uint64_t level_pixels = pixel_count(w, h);
                // Dividing remaining by 16 avoids any multiplication. Every level is at least 16
                // bytes, so a huge count fails at the first level the file cannot hold, before
                // allocating it.
                if (in.remaining() / 16 < level_pixels) {
                    return fail(fmt::format(
                        "cooked texture of {}x{} with {} levels is truncated in level {}",
                        texture.width, texture.height, count, i));
                }
                texture.levels.push_back(read_floats(level_pixels * 4));
            }
            // Leftover levels or a partial pixel fail here, so the count has to match the data
            // exactly.
            if (in.remaining() != 0) {
                return fail(fmt::format("cooked texture has {} bytes after its last level",
                                        in.remaining()));
            }
            break;
        }
        default:
            // Any value other than 1, 2 and 4 is refused, 3 included.
            return fail(fmt::format("cooked texture has unknown format {}", texture.format));
    }
    return texture;
}

Result<CookedTexture> read_cooked_texture_file(const std::filesystem::path& path) {
    return read_file_with<CookedTexture>(path, read_cooked_texture);
}

// --- Cooked mesh ---------------------------------------------------------------

std::vector<std::uint8_t> encode_cooked_mesh(const CookedMesh& mesh) {
    // sizeof(CookedVertex) is pinned at 56 by the header's static_assert, the 14 floats written
    // per vertex.
    ByteWriter out(16 + mesh.vertices.size() * sizeof(CookedVertex) + mesh.indices.size() * 4);
    out.put_magic("RMSH");
    // Version 1 is the only one read_cooked_mesh accepts.
    out.put_u32(1);
    out.put_u32(static_cast<std::uint32_t>(mesh.vertices.size()));
    out.put_u32(static_cast<std::uint32_t>(mesh.indices.size()));
    // Per vertex: position, tex_coord, normal, tangent, bitangent, the same order read_cooked_mesh
    // reads.
    for (const CookedVertex& v : mesh.vertices) {
        out.put_floats(v.position);
        out.put_floats(v.tex_coord);
        out.put_floats(v.normal);
        out.put_floats(v.tangent);
        out.put_floats(v.bitangent);
    }
    for (const std::uint32_t index : mesh.indices)
        out.put_u32(index);
    return out.take();
}

Status write_cooked_mesh(const CookedMesh& mesh, const std::filesystem::path& path) {
    return write_with_context(path, encode_cooked_mesh(mesh), "write");
}

Result<CookedMesh> read_cooked_mesh(std::span<const std::uint8_t> bytes) {
    ByteReader in(bytes);
    // Magic, version, vertex count and index count make 16 bytes.
    if (!in.has(16)) {
        return fail(
            fmt::format("cooked mesh is truncated: {} bytes, the header needs 16", bytes.size()));
    }
    if (!in.magic("RMSH"))
        return fail("cooked mesh does not begin with \"RMSH\"");
    const std::uint32_t version = in.u32();
    if (version != 1)
        return fail(fmt::format("cooked mesh has unknown version {}", version));
    const std::uint64_t vertex_count = in.u32();
    const std::uint64_t index_count = in.u32();
    // Both counts are below 2^32, so the sum fits in 64 bits, and an exact match rules out both
    // truncation and trailing bytes. Three vertices and three indices need 16 + 168 + 12 = 196
    // bytes.
    const std::uint64_t expected = 16 + vertex_count * 56 + index_count * 4;
    if (expected != bytes.size()) {
        return fail(fmt::format(
            "cooked mesh of {} vertices and {} indices needs {} bytes, the file holds {}",
            vertex_count, index_count, expected, bytes.size()));
    }
    CookedMesh mesh;
    // Allocation follows the size check, so the counts cannot ask for more memory than the file
    // backs.
    mesh.vertices.resize(vertex_count);
    // Generic so one helper fills both the 2- and 3-float arrays.
    const auto read = [&](auto& values) {
        for (float& v : values)
            v = in.f32();
    };
    for (CookedVertex& v : mesh.vertices) {
        read(v.position);
        read(v.tex_coord);
        read(v.normal);
        read(v.tangent);
        read(v.bitangent);
    }
    mesh.indices.resize(index_count);
    for (std::size_t i = 0; i < mesh.indices.size(); ++i) {
        mesh.indices[i] = in.u32();
        // Checked as each index is read; the first index at or above the vertex count fails with
        // its position.
        if (mesh.indices[i] >= vertex_count) {
            return fail(
                fmt::format("cooked mesh index {} at position {} is not below the {} "
                            "vertices",
                            mesh.indices[i], i, vertex_count));
        }
    }
    return mesh;
}

Result<CookedMesh> read_cooked_mesh_file(const std::filesystem::path& path) {
    return read_file_with<CookedMesh>(path, read_cooked_mesh);
}

// --- Point set -----------------------------------------------------------------

std::vector<std::uint8_t> encode_point_set(const PointSet& set) {
    // Per group: tag, count and three flag bytes (1 + 4 + 3), the positions, plus each present
    // list. One group of 10 points with scales only gives 8 + 128 + 40 = 176 bytes.
    std::size_t size = 8;
    for (const PointSetGroup& g : set.groups) {
        size += 1 + 4 + 12 * g.positions.size() + 3;
        if (g.normals)
            size += 12 * g.normals->size();
        if (g.scales)
            size += 4 * g.scales->size();
        if (g.uvs)
            size += 8 * g.uvs->size();
    }
    ByteWriter out(size);
    out.put_magic("ZFXB");
    out.put_u16(3);
    // Narrowed to u16; the reader reads exactly as many groups as this says.
    out.put_u16(static_cast<std::uint16_t>(set.groups.size()));
    for (const PointSetGroup& g : set.groups) {
        out.put_u8(g.tag);
        out.put_u32(static_cast<std::uint32_t>(g.positions.size()));
        for (const auto& p : g.positions)
            out.put_floats(p);
        // Each flag is written as 0 or 1, the only values read_point_set accepts.
        out.put_u8(g.normals ? 1 : 0);
        if (g.normals) {
            for (const auto& n : *g.normals)
                out.put_floats(n);
        }
        out.put_u8(g.scales ? 1 : 0);
        if (g.scales) {
            for (const float s : *g.scales)
                out.put_f32(s);
        }
        out.put_u8(g.uvs ? 1 : 0);
        if (g.uvs) {
            for (const auto& uv : *g.uvs)
                out.put_floats(uv);
        }
    }
    return out.take();
}

Status write_point_set(const PointSet& set, const std::filesystem::path& path) {
    return write_with_context(path, encode_point_set(set), "write fx.bin");
}

Result<PointSet> read_point_set(std::span<const std::uint8_t> bytes) {
    ByteReader in(bytes);
    // Magic, u16 version and u16 group count make 8 bytes.
    if (!in.has(8)) {
        return fail(
            fmt::format("point set is truncated: {} bytes, the header needs 8", bytes.size()));
    }
    if (!in.magic("ZFXB"))
        return fail("point set does not begin with \"ZFXB\"");
    const std::uint16_t version = in.u16();
    if (version != 3)
        return fail(fmt::format("point set has unknown version {}", version));
    const std::uint16_t group_count = in.u16();

    PointSet set;
    // Set by group 0; every later group must carry the same three flags.
    std::optional<std::array<std::uint8_t, 3>> first_flags;
    const auto truncated = [&](std::size_t group) {
        return fail(fmt::format("point set is truncated in group {} of {}", group, group_count));
    };
    // A missing byte fails as truncation and any value above 1 fails; otherwise it tells whether
    // the list follows.
    const auto read_flag = [&](std::size_t group, const char* what) -> Result<bool> {
        if (!in.has(1))
            return truncated(group);
        const std::uint8_t flag = in.u8();
        if (flag > 1) {
            return fail(
                fmt::format("point set group {} has {} flag {}, not 0 or 1", group, what, flag));
        }
        return flag == 1;
    };
    for (std::size_t gi = 0; gi < group_count; ++gi) {
        // The tag byte and the u32 count.
        if (!in.has(5))
            return truncated(gi);
        PointSetGroup g;
        g.tag = in.u8();
        // Tags must rise strictly, so a repeated tag fails like a smaller one.
        if (!set.groups.empty() && g.tag <= set.groups.back().tag) {
            return fail(fmt::format("point set group {} has tag {} after tag {}", gi, g.tag,
                                    set.groups.back().tag));
        }
        const std::uint64_t n = in.u32();
        // n is below 2^32, so n * 12 fits in 64 bits; checking before the resize keeps a large n
        // from allocating more than the file holds.
        if (!in.has(n * 12))
            return truncated(gi);
        g.positions.resize(n);
        for (auto& p : g.positions) {
            for (float& v : p)
                v = in.f32();
        }
        std::array<std::uint8_t, 3> flags{};
        auto normals = read_flag(gi, "normals");
        if (!normals)
            return std::unexpected(std::move(normals.error()));
        flags[0] = *normals;
        if (*normals) {
            if (!in.has(n * 12))
                return truncated(gi);
            g.normals.emplace(n);
            for (auto& p : *g.normals) {
                for (float& v : p)
                    v = in.f32();
            }
        }
        auto scales = read_flag(gi, "scales");
        if (!scales)
            return std::unexpected(std::move(scales.error()));
        flags[1] = *scales;
        if (*scales) {
            if (!in.has(n * 4))
                return truncated(gi);
            g.scales.emplace(n);
            for (float& v : *g.scales)
                v = in.f32();
        }
        auto uvs = read_flag(gi, "uvs");
        if (!uvs)
            return std::unexpected(std::move(uvs.error()));
        flags[2] = *uvs;
        if (*uvs) {
            if (!in.has(n * 8))
                return truncated(gi);
            g.uvs.emplace(n);
            for (auto& p : *g.uvs) {
                for (float& v : p)
                    v = in.f32();
            }
        }
        // Group 0 only records its flags; from group 1 on they are compared.
        if (first_flags && *first_flags != flags) {
            return fail(fmt::format("point set group {} has other attributes than group 0", gi));
        }
        first_flags = flags;
        set.groups.push_back(std::move(g));
    }
    // Bytes after the last group fail, so the group count must cover the whole file.
    if (in.remaining() != 0) {
        return fail(fmt::format("point set has {} bytes after its last group", in.remaining()));
    }
    return set;
}

Result<PointSet> read_point_set_file(const std::filesystem::path& path) {
    return read_file_with<PointSet>(path, read_point_set);
}

}  // namespace zunt::assets
