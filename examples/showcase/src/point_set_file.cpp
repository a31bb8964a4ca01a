/*
 * Parses the strict "ZFXB" point-set format with a small cursor, Reader, that copies little-endian
 * values out of a byte span. read_point_set checks the header: the magic, a u16 version that must
 * be 3 and a u16 group count. For each group it reads a tag, a u32 point count, the positions and
 * three flagged optional lists. Bytes left over after the last group are refused.
 */
#include "point_set_file.hpp"

#include <fmt/format.h>

#include <cstring>

namespace showcase {

using zunt::fail;
using zunt::Result;

namespace {

class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t remaining() const { return bytes_.size() - at_; }
    bool u8(uint8_t& out) { return take(&out, 1); }
    bool u16(uint16_t& out) { return take(&out, 2); }
    bool u32(uint32_t& out) { return take(&out, 4); }
    // `n` records of `size` bytes; refuses counts the rest of the file cannot hold.
    template <class T>
    bool records(std::vector<T>& out, uint32_t n) {
        // Dividing instead of multiplying keeps sizeof(T) * n from overflowing: with 100 bytes
        // left and 12-byte records, 100 / 12 = 8 refuses n = 9.
        if (remaining() / sizeof(T) < n) {
            return false;
        }
        out.resize(n);
        return take(out.data(), sizeof(T) * n);
    }

  private:
    // A failed read leaves the cursor where it was.
    bool take(void* out, size_t size) {
        if (remaining() < size) {
            return false;
        }
        if (size == 0) {
            return true;  // an empty list has no storage to copy into
        }
        std::memcpy(out, bytes_.data() + at_, size);  // the file and this machine are little-endian
        at_ += size;
        return true;
    }
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

}  // namespace

Result<std::vector<PointGroup>> read_point_set(std::span<const uint8_t> bytes) {
    Reader in(bytes);
    char magic[4] = {};
    uint16_t version = 0, count = 0;
    for (char& c : magic) {
        uint8_t b = 0;
        if (!in.u8(b)) {
            return fail("point set: shorter than its header");
        }
        c = static_cast<char>(b);
    }
    if (std::memcmp(magic, "ZFXB", 4) != 0 || !in.u16(version) || version != 3 || !in.u16(count)) {
        return fail("point set: not a version 3 \"ZFXB\" file");
    }
    std::vector<PointGroup> groups;
    std::array<uint8_t, 3> first_flags{};
    for (uint16_t g = 0; g < count; ++g) {
        PointGroup group;
        uint32_t n = 0;
        if (!in.u8(group.tag) || !in.u32(n) || !in.records(group.positions, n)) {
            return fail(fmt::format("point set: group {} is cut short", g));
        }
        // Tags must rise strictly and a tag is one byte, so a valid file holds at most 256 groups.
        if (!groups.empty() && group.tag <= groups.back().tag) {
            return fail(fmt::format("point set: group {} is out of tag order", g));
        }
        std::array<uint8_t, 3> flags{};
        // Each flag byte, 0 or 1, comes before its list of n normals, scales or uvs.
        // Short-circuiting reads a list only when its flag is 1 and stops at the first failure.
        bool ok = in.u8(flags[0]) && flags[0] <= 1 &&
                  (flags[0] == 0 || in.records(group.normals.emplace(), n)) && in.u8(flags[1]) &&
                  flags[1] <= 1 && (flags[1] == 0 || in.records(group.scales.emplace(), n)) &&
                  in.u8(flags[2]) && flags[2] <= 1 &&
                  (flags[2] == 0 || in.records(group.uvs.emplace(), n));
        // Every group must carry the same lists as group 0, whose flags are stored below.
        if (!ok || (g > 0 && flags != first_flags)) {
            return fail(fmt::format("point set: group {} has bad lists", g));
        }
        first_flags = flags;
        groups.push_back(std::move(group));
    }
    if (in.remaining() != 0) {
        return fail("point set: bytes after the last group");
    }
    return groups;
}

}  // namespace showcase
