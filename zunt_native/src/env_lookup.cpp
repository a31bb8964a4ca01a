/*
 * Builds EnvLookup functions over the process environment or over a fixed table, and checks and
 * parses the values read through them.
 */
#include "env_lookup.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace zunt::native {

EnvLookup process_env_lookup() {
    // getenv runs at each lookup, so a variable set later is seen; its value is copied out at
    // once.
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

EnvLookup table_env_lookup(std::map<std::string, std::string> variables) {
    return
        [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
            auto it = variables.find(name);
            if (it == variables.end()) {
                return std::nullopt;
            }
            return it->second;
        };
}

std::optional<std::string> env_var_utf8(const EnvLookup& env, const std::string& name) {
    std::optional<std::string> value = env(name);
    if (!value || !is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> positive_whole_number(std::string_view text) {
    int64_t value = 0;
    const char* const end = text.data() + text.size();
    // from_chars takes no leading space or '+': "42" gives 42, "0" and "-3" fall below 1, "12x"
    // stops early, and a value beyond 64 bits fails as out of range.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value < 1) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zunt::native
