// The UTF-8 checks and conversions of the cooker and the core's trimming:
// the lossy form is valid UTF-8 and leaves valid text as it is, and trimming
// returns a part of its input.
#include "fuzz_support.hpp"
#include "path_text.hpp"
#include "text.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> fuzz_seeds() {
    return {
        {"ascii", bytes_of("plain text\n")},
        {"multibyte", bytes_of("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 \xe2\x80\x83spaced\xc2\xa0")},
        {"invalid", bytes_of("\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82 \xff")},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::assets;
    const std::string_view text = zunt::fuzz::as_text(data, size);
    const bool valid = is_utf8(text);
    const std::string lossy = lossy_utf8(text);
    FUZZ_CHECK(is_utf8(lossy));
    FUZZ_CHECK(valid == (lossy == text));
    (void)quote_text(text);
    const std::string_view trimmed = zunt::trim_whitespace(text);
    FUZZ_CHECK(trimmed.empty() || (trimmed.data() >= text.data() &&
                                   trimmed.data() + trimmed.size() <= text.data() + text.size()));
    if (valid) {
        FUZZ_CHECK(is_utf8(trimmed));
    }
    return 0;
}
