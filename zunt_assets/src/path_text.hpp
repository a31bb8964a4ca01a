// Text and path helpers of the cooker.
//
// Paths on this platform are byte strings that need not be UTF-8. Messages
// show them in their quoted form (double quotes, backslash escapes, bytes that
// are not UTF-8 as \xNN); the cook-time cache shows them in their display form
// (bytes that are not UTF-8 replaced by U+FFFD).
//
// Sections: UTF-8 checks and conversion; quoted forms; file-name parts;
// component-wise path order.
#pragma once

#include <compare>
#include <filesystem>
#include <string>
#include <string_view>

namespace zunt::assets {

// --- UTF-8 -----------------------------------------------------------------

bool is_utf8(std::string_view bytes);
// Each maximal invalid subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The display form of a path: its bytes with invalid UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

// --- Quoted forms ----------------------------------------------------------

// "text" with \" \\ \n \r \t \0 escapes, other control characters as \u{h},
// and bytes that are not part of valid UTF-8 as \xNN.
std::string quote_text(std::string_view bytes);
std::string quote_path(const std::filesystem::path& path);

// The text of an operating-system error number, as in
// "No such file or directory (os error 2)".
std::string io_error_text(int error_number);

// --- File-name parts ---------------------------------------------------------
//
// The extension of a file name is the part after its last dot; a name without
// a dot has none. The stem is the name without the dot and extension (so
// ".studio" has the empty stem).

std::string file_stem(const std::filesystem::path& path);
// Replaces the part of the file name after its last dot by `extension`; a
// name without a dot gets "." and the extension appended.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

// --- Path order --------------------------------------------------------------

// Compares two paths component by component, each component by its bytes, so
// "a/b" sorts before "a-b/c". A leading "/" sorts before any name; "." inside
// a path and repeated or trailing separators are not components.
std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);

struct PathLess {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
        return compare_paths(a, b) < 0;
    }
};

// The bytes of `path` with the leading components of `root` removed, the rest
// joined with "/"; a path that does not lie under the root comes back whole.
std::string relative_to_root_text(const std::filesystem::path& path,
                                  const std::filesystem::path& root);

}  // namespace zunt::assets
