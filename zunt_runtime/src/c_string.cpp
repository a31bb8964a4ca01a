/*
 * Checks UTF-8 in one forward scan. find_utf8_error steps over each sequence, taking its expected
 * length from sequence_width and the tighter ranges after some leads from valid_second_byte, and
 * stops at the first fault as a Utf8Error. read_c_string and utf8_lossy both build on that scan.
 * The lossy form runs it again on the remaining tail after each replacement.
 */
#include "c_string.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace zunt::runtime {
namespace {

// Length of the sequence a lead byte starts; 0 for a byte that cannot lead.
size_t sequence_width(uint8_t lead) {
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only start overlong encodings of ASCII; leads
    // from 0xF5 up would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool is_continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// Whether `second` may follow `lead`: excludes overlong forms, surrogates
// and code points above U+10FFFF.
bool valid_second_byte(uint8_t lead, uint8_t second) {
    switch (lead) {
        case 0xE0:
            return second >= 0xA0 && second <= 0xBF;
        case 0xED:
            return second >= 0x80 && second <= 0x9F;
        case 0xF0:
            return second >= 0x90 && second <= 0xBF;
        case 0xF4:
            return second >= 0x80 && second <= 0x8F;
        default:
            return is_continuation(second);
    }
}

}  // namespace

std::string Utf8Error::message() const {
    if (error_length) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_length,
                           valid_up_to);
    }
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
    size_t index = 0;
    while (index < bytes.size()) {
        const auto lead = static_cast<uint8_t>(bytes[index]);
        const size_t width = sequence_width(lead);
        if (width == 1) {
            ++index;
            continue;
        }
        if (width == 0) {
            return Utf8Error{index, 1};
        }
        // Byte k of the sequence (1-based after the lead) decides the error
        // length k when it is wrong; running out of text is "incomplete".
        for (size_t k = 1; k < width; ++k) {
            // Example: "\xE2\x82" runs out at k = 2, so the error has no length; "\xE2\x28" fails
            // at k = 1 and gives length 1, only the lead.
            if (index + k >= bytes.size()) {
                return Utf8Error{index, std::nullopt};
            }
            const auto byte = static_cast<uint8_t>(bytes[index + k]);
            const bool ok = k == 1 ? valid_second_byte(lead, byte) : is_continuation(byte);
            if (!ok) {
                return Utf8Error{index, k};
            }
        }
        index += width;
    }
    return std::nullopt;
}

Result<std::string_view> read_c_string(const char* text) {
    if (text == nullptr) {
        return fail("null cstr");
    }
    // The view ends at the first NUL, so the scan never sees bytes beyond it.
    const std::string_view bytes(text);
    if (std::optional<Utf8Error> error = find_utf8_error(bytes)) {
        return fail(error->message());
    }
    return bytes;
}

std::string utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::optional<Utf8Error> error = find_utf8_error(bytes);
        if (!error) {
            out.append(bytes);
            break;
        }
        out.append(bytes.substr(0, error->valid_up_to));
        out.append(kReplacement);
        // A sequence cut short at the end has no length, so everything after valid_up_to is
        // skipped. It becomes one U+FFFD, which also empties `bytes` and ends the loop.
        const size_t skipped = error->error_length.value_or(bytes.size() - error->valid_up_to);
        bytes.remove_prefix(error->valid_up_to + skipped);
    }
    return out;
}

}  // namespace zunt::runtime
