// The engine's view of config.ini: a flat table of upper-case keys and text
// values, with an integer and a boolean reader. Section headers are skipped,
// so keys under a header count like any other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "error.hpp"

namespace zunt {

class EngineConfig {
  public:
    // Never fails: lines without "=", comments ("#", ";") and section headers
    // ("[") are skipped; the last occurrence of a key wins.
    static EngineConfig from_ini(std::string_view text);

    // Stores the decimal text of the value under the upper-cased key.
    void set(std::string_view key, int64_t value);

    // Text errors: "{key} not found in config" and
    // "Config key {key} is not a valid integer: {reason}".
    Result<int64_t> get_int(std::string_view key) const;
    // "1", "yes", "true" / "0", "no", "false" in any letter case; otherwise
    // "Config key {key} is not a valid bool: {value}".
    Result<bool> get_bool(std::string_view key) const;

    // The stored text of a key (looked up upper-cased), or null.
    const std::string* get_text(std::string_view key) const;
    size_t size() const { return values_.size(); }

  private:
    std::unordered_map<std::string, std::string> values_;
};

// Upper bounds of the MAX_* limits. A value above its bound is clamped with a
// warning; storages reserve room for their whole maximum when registered and
// the audio pools create all their sinks at once, so every bound is something
// the machine can hold.
namespace config_limits {
// Render keys pack GPU mesh and material slot indices into 8 bits; slot 0 is
// the sentinel, so at most 255 meshes and 255 materials.
inline constexpr uint32_t kMaxMeshes = 255;
inline constexpr uint32_t kMaxMaterials = 255;
// Entities of one scene.
inline constexpr uint32_t kMaxEntities = 1'000'000;
// Textures, shaders and sounds.
inline constexpr uint32_t kMaxResources = 65'536;
// Sinks of each audio pool (plain and spatial).
inline constexpr uint32_t kMaxConcurrentSounds = 256;
}  // namespace config_limits

// Reads a count limit: missing, not an integer, or negative gives `fallback`
// (the last two with a warning naming the key and value); above `max` gives
// `max` with a warning.
uint32_t get_limit(const EngineConfig& config, std::string_view key, uint32_t fallback,
                   uint32_t max);

}  // namespace zunt
