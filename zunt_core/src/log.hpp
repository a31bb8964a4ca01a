// Log set-up and the log-line format.
//
// One process-wide logger per copy of this library (the host and the runtime
// shared library each have their own copy; a runtime library loaded by the
// host installs its own from config.ini). Lines go to standard error:
//   "12:34:56  <symbol>  engine      message"
// with "  (file:line)" after the message of error lines. The level of each
// target comes from a log-level text such as "engine: debug, input=warning".
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zunt::logging {

// From quietest. Trace exists for completeness; no level text selects it.
enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Target name to level filter; a later entry for a target replaces an earlier.
using Directives = std::map<std::string, Level, std::less<>>;

// "hot_reload: info, engine: info, input: info, ecs: info, rendering: info,
// resources: info, frame: info"
std::string get_default_log_levels();

// Comma-separated entries "target=level", "target:level" or "target" (info).
// Level words: off, error, warning, info, debug (after lower-casing); any
// other word, "warn" and "trace" included, reads as info.
Directives parse_log_levels(std::string_view text);

// Installs the console logger on standard error: directive "default" at info,
// then the entries of the text. `full_timestamp` selects
// "%Y-%m-%dT%H:%M:%S" over "%H:%M:%S". A second call is a fatal stop.
void set_log_levels(std::string_view text, bool full_timestamp);

// Whether this copy of the library has a logger: installed by set_log_levels
// or by a test. A runtime library loaded by the host installs its own only
// when this is false.
bool logger_installed();

// Receives one whole line, line feed included.
using Sink = std::function<void(std::string_view line)>;
// The current local time, broken down.
using LocalClock = std::function<std::tm()>;

// For tests: installs (or replaces) the logger with its own sink and clock.
void install_logger_for_test(std::string_view text, bool full_timestamp, Sink sink,
                             LocalClock clock);
// For tests: removes any logger, so log calls go nowhere again.
void remove_logger_for_test();

// Another copy of this library's logger, as plain functions. A game library
// carries its own copy of the engine code, logger state included; through
// the bridge of the runtime's copy its records are filtered and written by
// the logger the host installed, in the same format and with the same levels.
struct LoggerBridge {
    bool (*enabled)(uint8_t level, const char* target, size_t target_size);
    void (*write)(uint8_t level, const char* target, size_t target_size, const char* message,
                  size_t message_size, const char* file, uint32_t line);
};

// This copy's bridge, for other copies: lives as long as this copy is loaded.
const LoggerBridge* logger_bridge();

// From now on this copy's records go through `bridge` (null: through this
// copy's own logger again). This copy's own bridge is ignored, so a library
// that happens to share the caller's copy never loops.
void use_logger_bridge(const LoggerBridge* bridge);

// Whether a record of this level and target would be written. The longest
// directive whose name is a prefix of the target decides; no match drops it.
bool enabled(Level level, std::string_view target);

// Formats and writes one record (if enabled). `file` may be null ("?").
void write(Level level, std::string_view target, std::string_view message, const char* file,
           uint32_t line);

}  // namespace zunt::logging

#define ZUNT_LOG_AT(level, target, ...)                                                            \
    do {                                                                                           \
        if (::zunt::logging::enabled(level, target)) {                                             \
            ::zunt::logging::write(level, target, ::fmt::format(__VA_ARGS__), __FILE__, __LINE__); \
        }                                                                                          \
    } while (false)

// ZUNT_LOG_WARN("engine", "Cannot load {}", path); the text is formatted only
// when the record passes the filter.
#define ZUNT_LOG_ERROR(target, ...) ZUNT_LOG_AT(::zunt::logging::Level::Error, target, __VA_ARGS__)
#define ZUNT_LOG_WARN(target, ...) ZUNT_LOG_AT(::zunt::logging::Level::Warn, target, __VA_ARGS__)
#define ZUNT_LOG_INFO(target, ...) ZUNT_LOG_AT(::zunt::logging::Level::Info, target, __VA_ARGS__)
#define ZUNT_LOG_DEBUG(target, ...) ZUNT_LOG_AT(::zunt::logging::Level::Debug, target, __VA_ARGS__)
