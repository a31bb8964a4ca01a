/*
 * Implements the UTF-8 checks, the quoted and display forms, the file-name parts and the
 * component-wise path order declared in path_text.hpp. One decoder step, utf8_step, drives
 * is_utf8, lossy_utf8 and quote_text, so all three agree on where an invalid sequence starts and
 * how many bytes it covers. ComponentCursor splits a path's native bytes into components without
 * copying. compare_paths pulls from two cursors in step, while relative_to_root_text collects them
 * through components_of so that it can match a root prefix.
 */
#include "path_text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <system_error>
#include <vector>

namespace zunt::assets {

namespace {

struct Utf8Step {
    std::size_t length;  // bytes consumed
    bool valid;          // a complete, well-formed sequence
};

// One step over `bytes` at `i`: a valid sequence, or the maximal subpart of
// an invalid one (at least one byte).
Utf8Step utf8_step(std::string_view bytes, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = at(i);
    if (lead < 0x80) {
        return {1, true};
    }
    // lo and hi bound only the first continuation byte; they shut out overlong forms (E0, F0),
    // surrogates (ED) and code points above U+10FFFF (F4).
    std::size_t need = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so one byte is consumed
        // as invalid.
        return {1, false};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // A sequence cut off by the end of the text consumes only the bytes present: E2 82 at the
        // end gives {2, false}.
        if (i + k >= bytes.size()) {
            return {k, false};
        }
        const std::uint8_t c = at(i + k);
        const std::uint8_t min = k == 1 ? lo : 0x80;
        const std::uint8_t max = k == 1 ? hi : 0xBF;
        // The byte that breaks the sequence is not consumed, so it starts the next step: E2 41
        // gives {1, false}, then 41 is read as ASCII.
        if (c < min || c > max) {
            return {k, false};
        }
    }
    // The loop leaves k at need + 1, the whole length of the sequence.
    return {k, true};
}

enum class ComponentKind { RootDir, CurDir, ParentDir, Normal };

struct Component {
    ComponentKind kind;
    std::string_view text;
};

// Steps through the components of a path's text without copying it: a
// leading "/" as RootDir, a leading "." as CurDir, ".." as ParentDir; empty
// components and inner "." are dropped.
class ComponentCursor {
  public:
    explicit ComponentCursor(std::string_view text) : text_(text) {}

    // The next component, or false at the end.
    bool next(Component& out) {
        if (!started_) {
            started_ = true;
            // Only the very first byte can give RootDir; "//a" gives RootDir then "a", because the
            // empty part between the slashes is dropped.
            if (!text_.empty() && text_[0] == '/') {
                out = {ComponentKind::RootDir, text_.substr(0, 1)};
                i_ = 1;
                any_ = true;
                return true;
            }
        }
        // Using <= lets the part after the last '/' be read. Setting i_ to end + 1 moves past the
        // size and ends the loop, so "a/" yields only "a".
        while (i_ <= text_.size()) {
            std::size_t end = text_.find('/', i_);
            if (end == std::string_view::npos)
                end = text_.size();
            const std::string_view part = text_.substr(i_, end - i_);
            const bool first = first_;
            first_ = false;
            i_ = end + 1;
            if (part == ".") {
                // A "." survives only as the very first component: "./a" gives CurDir then "a",
                // while "a/./b" and "/." drop it.
                if (first && !any_) {
                    out = {ComponentKind::CurDir, part};
                    any_ = true;
                    return true;
                }
            } else if (part == "..") {
                out = {ComponentKind::ParentDir, part};
                any_ = true;
                return true;
            } else if (!part.empty()) {
                out = {ComponentKind::Normal, part};
                any_ = true;
                return true;
            }
        }
        return false;
    }

  private:
    std::string_view text_;
    std::size_t i_ = 0;
    bool started_ = false;
    // Cleared once the first part after any root has been looked at.
    bool first_ = true;
    bool any_ = false;  // a component has been given
};

std::vector<Component> components_of(std::string_view text) {
    std::vector<Component> out;
    ComponentCursor cursor(text);
    for (Component c; cursor.next(c);)
        out.push_back(c);
    return out;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (!step.valid)
            return false;
        i += step.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.valid) {
            out.append(bytes.substr(i, step.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += step.length;
    }
    return out;
}

std::string display_path(const std::filesystem::path& path) {
    return lossy_utf8(path.native());
}

std::string quote_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (!step.valid) {
            // Each byte of an invalid subpart is escaped on its own; a lone C3 at the end becomes
            // \xC3.
            for (std::size_t k = 0; k < step.length; ++k) {
                out += fmt::format("\\x{:02X}", static_cast<std::uint8_t>(bytes[i + k]));
            }
        } else if (step.length > 1) {
            out.append(bytes.substr(i, step.length));
        } else {
            const char c = bytes[i];
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\0':
                    out += "\\0";
                    break;
                default:
                    if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7f) {
                        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint8_t>(c));
                    } else {
                        out += c;
                    }
            }
        }
        i += step.length;
    }
    out += '"';
    return out;
}

std::string quote_path(const std::filesystem::path& path) {
    return quote_text(path.native());
}

std::string io_error_text(int error_number) {
    // The generic category maps the number as a POSIX errno value.
    return fmt::format("{} (os error {})", std::generic_category().message(error_number),
                       error_number);
}

std::string file_stem(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".studio" gives "".
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::filesystem::path with_extension(const std::filesystem::path& path,
                                     std::string_view extension) {
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    // "mesh" becomes "mesh.ext" and "a.b" becomes "a.ext"; an empty parent leaves only the new
    // name.
    std::string replaced = dot == std::string::npos ? name : name.substr(0, dot);
    replaced += '.';
    replaced += extension;
    return path.parent_path() / replaced;
}

std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Component by component as they come: the cache's table and sets
    // compare paths often, and nothing here allocates.
    ComponentCursor ca(a.native());
    ComponentCursor cb(b.native());
    for (;;) {
        Component x{};
        Component y{};
        const bool has_x = ca.next(x);
        const bool has_y = cb.next(y);
        if (!has_x || !has_y)
            return has_x <=> has_y;  // the shorter path first
        if (x.kind != y.kind)
            return x.kind <=> y.kind;
        // std::string_view compares bytes as unsigned values.
        const int c = x.text.compare(y.text);
        if (c != 0)
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
}

std::string relative_to_root_text(const std::filesystem::path& path,
                                  const std::filesystem::path& root) {
    const std::vector<Component> cp = components_of(path.native());
    const std::vector<Component> cr = components_of(root.native());
    // The root is matched on whole components: root "assets" and path "assets//tex/./a.png" give
    // "tex/a.png", and a path equal to the root gives "".
    if (cr.size() > cp.size()) {
        return path.native();
    }
    for (std::size_t i = 0; i < cr.size(); ++i) {
        if (cp[i].kind != cr[i].kind || cp[i].text != cr[i].text) {
            return path.native();
        }
    }
    std::string out;
    for (std::size_t i = cr.size(); i < cp.size(); ++i) {
        if (!out.empty())
            out += '/';
        out.append(cp[i].text);
    }
    return out;
}

}  // namespace zunt::assets
