// Reading environment variables through an injectable lookup, so start-up can
// be run against a table of variables without touching the process
// environment.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "text.hpp"  // is_valid_utf8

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

// A variable's whole number of at least 1: decimal digits alone (a leading
// "-" reads as a number below 1), within 64 bits; nothing for anything else.
std::optional<int64_t> positive_whole_number(std::string_view text);

}  // namespace zunt::native
