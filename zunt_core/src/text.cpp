/*
 * Trims white space from UTF-8 or ASCII text, changes the case of ASCII letters and checks UTF-8
 * well-formedness. trim_whitespace steps inward from each end one UTF-8 sequence at a time. It
 * sizes each sequence with sequence_length, decodes it with decode and tests the code point with
 * is_white_space. It stops at the first sequence that is malformed or not white space, so invalid
 * bytes are kept. The trims return views into the caller's text, while the case helpers return
 * copies; is_valid_utf8 does its own stricter decoding.
 */
#include "text.hpp"

#include <cstdint>

namespace zunt {
namespace {

// Besides the listed code points, the default branch accepts U+2000..U+200A. The 0xFFFFFFFF that
// decode returns for bad input also falls to default and is never white space.
bool is_white_space(uint32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Length of the UTF-8 sequence that starts with this byte, 0 for a
// continuation or invalid byte.
size_t sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// The code point of a well-formed sequence, or a value that is not white space.
uint32_t decode(std::string_view text, size_t at, size_t length) {
    // A continuation or invalid lead byte (length 0), or a sequence cut off by the end of the
    // text, yields the 0xFFFFFFFF sentinel, so trimming stops there.
    if (length == 0 || at + length > text.size()) {
        return 0xFFFFFFFF;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1) {
        return lead;
    }
    // 0x7F >> length keeps the lead byte's payload bits: the mask is 0x1F for length 2, 0x0F for 3
    // and 0x07 for 4. Example: E3 80 80 gives 0x03, then 0xC0, then 0x3000.
    uint32_t c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if ((byte & 0xC0) != 0x80) {
            return 0xFFFFFFFF;
        }
        c = (c << 6) | (byte & 0x3F);
    }
    return c;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        // A stray continuation byte has length 0; decode then returns the sentinel and the loop
        // breaks, so begin never stalls on a zero-length step.
        const size_t length = sequence_length(static_cast<unsigned char>(text[begin]));
        if (!is_white_space(decode(text, begin, length))) {
            break;
        }
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the lead byte of the last sequence (at most 4 bytes).
        size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const size_t length = sequence_length(static_cast<unsigned char>(text[start]));
        // The lead byte's length must reach exactly to end, otherwise the tail is malformed and
        // kept. Example: a trailing C2 A0 gives start = end - 2, length 2 and code 0xA0, so end
        // moves back two bytes.
        if (start + length != end || !is_white_space(decode(text, start, length))) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Works byte by byte on the six ASCII blanks only; empty or all-blank text gives an empty view.
std::string_view trim_ascii_whitespace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const size_t begin = text.find_first_not_of(kSpace);
    if (begin == std::string_view::npos) {
        return {};
    }
    const size_t end = text.find_last_not_of(kSpace);
    return text.substr(begin, end - begin + 1);
}

// Only bytes 'a'..'z' change, so every byte of a multibyte UTF-8 sequence passes through
// unchanged.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Rejects a bad lead byte, a truncated sequence, a non-continuation byte, an overlong form, a
// surrogate or a code above U+10FFFF; empty input is valid.
bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<uint8_t>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        // minimum is the smallest code point that needs this many bytes: C0 80 decodes to 0, below
        // 0x80, so it is rejected as overlong.
        uint32_t minimum = 0;
        if ((b0 & 0xE0) == 0xC0) {
            length = 2;
            code = b0 & 0x1F;
            minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            length = 3;
            code = b0 & 0x0F;
            minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            length = 4;
            code = b0 & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // i < n here, so n - i cannot underflow.
        if (n - i < length) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto b = static_cast<uint8_t>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (b & 0x3F);
        }
        // Examples: F4 90 80 80 decodes to 0x110000 and fails the upper bound; ED A0 80 decodes to
        // 0xD800, a surrogate.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace zunt
