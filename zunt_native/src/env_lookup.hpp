// Reading environment variables through an injectable lookup, so start-up can
// be run against a table of variables without touching the process
// environment.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zunt::native {

// Returns the raw bytes of a variable, or nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
EnvLookup process_env_lookup();

// A fixed table of variables; every other name is unset.
EnvLookup table_env_lookup(std::map<std::string, std::string> variables);

// The variable's value when it is set and is valid UTF-8 text; a value that is
// not valid UTF-8 counts as unset.
std::optional<std::string> env_var_utf8(const EnvLookup& env, const std::string& name);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace zunt::native
