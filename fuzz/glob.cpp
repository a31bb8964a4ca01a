// Glob patterns: the first line of the input is a pattern, the other lines are
// file names. Compiling and matching never fail on any text, and matching
// below a small directory tree returns only paths inside it.
#include <unistd.h>

#include <cstdlib>

#include "fuzz_support.hpp"
#include "glob.hpp"

namespace zunt::fuzz {
namespace {

namespace fs = std::filesystem;

// root/{a.png, .hidden, b/c.txt, b/d/e.png, b/loop -> ..}, made once per
// process and removed at its end.
const fs::path& tree() {
    static const fs::path root = [] {
        std::string name = (fs::temp_directory_path() / "zunt_glob_fuzz_XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            std::abort();
        }
        const fs::path dir = name;
        fs::create_directories(dir / "b" / "d");
        for (const char* file : {"a.png", ".hidden", "b/c.txt", "b/d/e.png"}) {
            std::FILE* f = std::fopen((dir / file).c_str(), "w");
            if (f != nullptr) {
                std::fclose(f);
            }
        }
        fs::create_directory_symlink("..", dir / "b" / "loop");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(tree(), ignored);
        });
        return dir;
    }();
    return root;
}

}  // namespace

std::vector<FuzzSeed> fuzz_seeds() {
    return {
        {"recursive", bytes_of("**/*.png\na.png\nb\n")},
        {"sets", bytes_of("b/[!a-c]/?.png\nd\ne.png\n[\n")},
        {"classes", bytes_of("[]a-]*[!]]\n]x\n-\n")},
        {"loop", bytes_of("b/loop/**/e.png\n")},
    };
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunt::assets;
    const std::string_view text = zunt::fuzz::as_text(data, size);
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view pattern = text.substr(0, end);
    zunt::Result<GlobPattern> compiled = compile_glob(pattern);
    if (!compiled) {
        return 0;
    }
    std::string_view names = end < text.size() ? text.substr(end + 1) : std::string_view{};
    while (!names.empty()) {
        const std::size_t next = std::min(names.find('\n'), names.size());
        const std::string_view name = names.substr(0, next);
        names.remove_prefix(std::min(next + 1, names.size()));
        FUZZ_CHECK(glob_component_matches("*", name));
        for (const GlobPattern::Component& c : compiled->components) {
            if (!c.recursive) {
                (void)glob_component_matches(c.text, name);
            }
        }
        if (name.find_first_of("*?[") == std::string_view::npos) {
            FUZZ_CHECK(glob_component_matches(name, name));
        }
    }
    // Patterns that climb out of the root are not matched below it.
    if (pattern.find("..") != std::string_view::npos || pattern.starts_with('/')) {
        return 0;
    }
    const std::string root = zunt::fuzz::tree().string();
    for (const zunt::Result<std::filesystem::path>& match :
         glob_under(zunt::fuzz::tree(), *compiled)) {
        if (match) {
            FUZZ_CHECK(match->native().starts_with(root + "/"));
        }
    }
    return 0;
}
