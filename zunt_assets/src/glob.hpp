// Glob matching below a root directory.
//
// A pattern is relative to the root and made of components separated by "/".
// In a component, `*` matches any run of characters, `?` one character, and
// `[...]` (or `[!...]`) one character of (or not of) a set with ranges such as
// `a-z`. A component that is exactly `**` matches any number of directory
// levels, none included. Matching is case-sensitive and names that begin with
// a dot are not treated specially.
//
// The root is a literal directory, never part of the pattern: a root holding
// `[`, `*` or `?` is matched as it stands. Matches come depth-first, each
// directory's entries in ascending byte order of their names, every directory
// before its contents. Directory symbolic links are followed; a link that leads
// back to a directory of its own descent, in the same matching state, is not
// entered (so loops end), while a second link to a directory elsewhere is
// walked like the directory itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace zunt::assets {

struct GlobPattern {
    struct Component {
        bool recursive = false;  // the component is `**`
        std::string text;        // the component's pattern text otherwise
    };
    std::vector<Component> components;
};

// Fails with "pattern syntax error near position {n}: {what}".
Result<GlobPattern> compile_glob(std::string_view pattern);

// Whether one file name matches one (non-recursive) component pattern.
bool glob_component_matches(std::string_view pattern, std::string_view name);

// Every path under `root` that matches, as `root` joined with the matched
// relative path, in the order above. A directory that cannot be read becomes
// an error entry in its place ("could not read directory {:?}: {io error}")
// and ends the list. A root that does not exist matches nothing.
std::vector<Result<std::filesystem::path>> glob_under(const std::filesystem::path& root,
                                                      const GlobPattern& pattern);

}  // namespace zunt::assets
