/*
 * Keeps one logger per copy of the library in a function-local State. The logger is an immutable
 * Logger held by shared_ptr and replaced whole under a mutex. An atomic most-verbose level lets
 * records be rejected without taking that lock. The public enabled and write forward to a bridge
 * when use_logger_bridge has set one. Otherwise they filter by the longest matching directive,
 * format one line and hand it to the sink under a second mutex. Readers copy the shared_ptr under
 * the lock and use it after, so replacing the logger mid-write never frees the one in use.
 */
#include "log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "error.hpp"
#include "style.hpp"
#include "text.hpp"

namespace zunt::logging {
namespace {

// make_logger builds a Logger once, and after that it is only read through shared_ptr<const
// Logger>, so its fields need no lock.
struct Logger {
    Directives directives;
    bool full_timestamp = false;
    Sink sink;
    LocalClock clock;
};

// The one logger state of this copy of the library.
struct State {
    // Guards `logger` and `installed_for_real`.
    std::mutex mutex;
    std::shared_ptr<const Logger> logger;
    // Most verbose level among the directives; Off while none is installed.
    std::atomic<uint8_t> max_level{0};
    // Only set_log_levels sets this, and nothing clears it. After remove_logger_for_test, a second
    // set_log_levels call still stops.
    bool installed_for_real = false;
    // Held while a line goes to the sink, so lines never interleave.
    std::mutex sink_mutex;
    // Another copy's logger that this copy's records go through; null when
    // they go through this copy's own.
    std::atomic<const LoggerBridge*> bridge{nullptr};
};

State& state() {
    // A function-local static is built on first use, and that initialisation is thread-safe.
    static State instance;
    return instance;
}

// Any unlisted word, a misspelling included, reads as Info, so a bad level word never silences a
// target.
Level level_from_word(std::string_view word) {
    const std::string lower = ascii_lower(word);
    if (lower == "off")
        return Level::Off;
    if (lower == "error")
        return Level::Error;
    if (lower == "warning")
        return Level::Warn;
    if (lower == "debug")
        return Level::Debug;
    return Level::Info;
}

std::shared_ptr<const Logger> make_logger(std::string_view text, bool full_timestamp, Sink sink,
                                          LocalClock clock) {
    auto logger = std::make_shared<Logger>();
    // "default" goes in first so that a "default" entry in the text replaces it through
    // insert_or_assign.
    logger->directives.emplace("default", Level::Info);
    for (auto& [target, level] : parse_log_levels(text)) {
        logger->directives.insert_or_assign(target, level);
    }
    logger->full_timestamp = full_timestamp;
    logger->sink = std::move(sink);
    logger->clock = std::move(clock);
    return logger;
}

void install(std::shared_ptr<const Logger> logger) {
    State& s = state();
    // The largest numeric level is the most verbose one. For {default: Info(3), engine: Debug(4)}
    // it is 4. A null logger leaves 0 (Off), so own_enabled rejects everything.
    uint8_t max_level = 0;
    if (logger) {
        for (const auto& [target, level] : logger->directives) {
            max_level = std::max(max_level, static_cast<uint8_t>(level));
        }
    }
    std::lock_guard lock(s.mutex);
    s.logger = std::move(logger);
    s.max_level.store(max_level, std::memory_order_relaxed);
}

std::shared_ptr<const Logger> current() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Returns a copy of the pointer, which keeps this logger alive for the caller even if install
    // replaces it.
    return s.logger;
}

bool passes(const Logger& logger, Level level, std::string_view target) {
    const Level* decision = nullptr;
    size_t longest = 0;
    for (const auto& [name, filter] : logger.directives) {
        // Picks the longest directive name that prefixes the target. With {"eng": Off, "engine":
        // Debug}, the target "engine_gl" gets Debug. Map keys are unique, so two matching prefixes
        // never have the same length.
        if (target.starts_with(name) && (decision == nullptr || name.size() > longest)) {
            decision = &filter;
            longest = name.size();
        }
    }
    // An Off directive (0) fails `level <= *decision` for every real level, and a record at level
    // Off never passes.
    return decision != nullptr && level != Level::Off && level <= *decision;
}

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm out{};
    // localtime_r fills the caller's struct instead of a shared static one.
    localtime_r(&now, &out);
    return out;
}

void write_to_stderr(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Flushing after each line makes it visible at once, even if the process ends right after.
    std::fflush(stderr);
}

std::string level_symbol(Level level) {
    switch (level) {
        case Level::Error:
            return paint("\u2717", BasicColour::Red, true);
        case Level::Warn:
            return paint("\u26A0", BasicColour::Yellow, true);
        case Level::Info:
            return paint("\u25C6", BasicColour::White);
        // Debug, Trace and Off share the grey dot.
        default:
            return paint("\u00B7", BasicColour::BrightBlack);
    }
}

std::string target_field(std::string_view target) {
    // Pad to 10 characters (code points), longer targets stay whole.
    size_t characters = 0;
    for (unsigned char c : target) {
        // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per
        // code point. "écs" is the bytes C3 A9 63 73, so 3 characters and 7 spaces of padding.
        characters += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    std::string padded(target);
    if (characters < 10) {
        padded.append(10 - characters, ' ');
    }
    // Only these exact names get their own colour. "engine_gl" falls through to grey.
    if (target == "ecs")
        return paint(padded, BasicColour::Blue);
    if (target == "input")
        return paint(padded, BasicColour::White);
    if (target == "engine")
        return paint(padded, BasicColour::Green);
    if (target == "rendering")
        return paint(padded, BasicColour::Magenta);
    if (target == "resources")
        return paint(padded, BasicColour::BrightYellow);
    if (target == "hot_reload")
        return paint(padded, BasicColour::Cyan, true);
    return paint(padded, BasicColour::BrightBlack);
}

std::string format_line(const Logger& logger, Level level, std::string_view target,
                        std::string_view message, const char* file, uint32_t line) {
    const std::tm time = logger.clock();
    char stamp[32] = {};
    // The full form takes 19 characters for a four-digit year, which fits the 32-byte buffer with
    // room to spare.
    std::strftime(stamp, sizeof stamp, logger.full_timestamp ? "%Y-%m-%dT%H:%M:%S" : "%H:%M:%S",
                  &time);
    std::string out = paint(stamp, BasicColour::BrightBlack);
    out += "  ";
    out += level_symbol(level);
    out += "  ";
    out += target_field(target);
    out += "  ";
    // One record is one line: the message's own trailing line feeds would
    // put the source location, or the next record, on a line of its own.
    while (message.ends_with('\n')) {
        message.remove_suffix(1);
    }
    out += message;
    // Only error records carry the source location.
    if (level == Level::Error) {
        out += fmt::format("  ({}:{})", file != nullptr ? file : "?", line);
    }
    out += '\n';
    return out;
}

// Declared ahead because bridge_enabled and bridge_write call these two before their definitions.
bool own_enabled(Level level, std::string_view target);
void own_write(Level level, std::string_view target, std::string_view message, const char* file,
               uint32_t line);

// Level values cross the bridge as their numbers; anything beyond Trace is
// not a level and is dropped.
std::optional<Level> level_from_number(uint8_t number) {
    // The byte comes from another copy's caller, so it is range-checked before the cast into the
    // enum.
    if (number > static_cast<uint8_t>(Level::Trace)) {
        return std::nullopt;
    }
    return static_cast<Level>(number);
}

bool bridge_enabled(uint8_t level, const char* target, size_t target_size) {
    const std::optional<Level> known = level_from_number(level);
    return known && own_enabled(*known, std::string_view(target, target_size));
}

void bridge_write(uint8_t level, const char* target, size_t target_size, const char* message,
                  size_t message_size, const char* file, uint32_t line) {
    if (const std::optional<Level> known = level_from_number(level)) {
        own_write(*known, std::string_view(target, target_size),
                  std::string_view(message, message_size), file, line);
    }
}

// Its address identifies this copy, and use_logger_bridge compares against it.
constexpr LoggerBridge kOwnBridge{.enabled = &bridge_enabled, .write = &bridge_write};

const LoggerBridge* current_bridge() {
    // The acquire pairs with the release store in use_logger_bridge.
    return state().bridge.load(std::memory_order_acquire);
}

bool own_enabled(Level level, std::string_view target) {
    // This check needs no lock. With a maximum of Info (3), a Debug (4) record stops here before
    // the mutex in current().
    if (static_cast<uint8_t>(level) > state().max_level.load(std::memory_order_relaxed)) {
        return false;
    }
    const std::shared_ptr<const Logger> logger = current();
    return logger != nullptr && passes(*logger, level, target);
}

void own_write(Level level, std::string_view target, std::string_view message, const char* file,
               uint32_t line) {
    const std::shared_ptr<const Logger> logger = current();
    // Filters again because write can run without enabled, or after another logger has been
    // installed in between.
    if (logger == nullptr || !passes(*logger, level, target)) {
        return;
    }
    const std::string text = format_line(*logger, level, target, message, file, line);
    // One line at a time, whole.
    std::lock_guard lock(state().sink_mutex);
    logger->sink(text);
}

}  // namespace

std::string get_default_log_levels() {
    // Holds no "default" entry, because make_logger adds that itself.
    return "hot_reload: info, engine: info, input: info, ecs: info, rendering: info, "
           "resources: info, frame: info";
}

Directives parse_log_levels(std::string_view text) {
    Directives out;
    size_t start = 0;
    // `<=` lets the piece after the last comma be read as well; start then becomes size + 1 and
    // the loop ends. "a, ,b=debug" gives a: Info and b: Debug, with the empty middle piece
    // skipped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string_view piece = trim_whitespace(text.substr(start, comma - start));
        start = comma + 1;
        if (piece.empty()) {
            continue;
        }
        std::string_view target = piece;
        std::string_view word = "info";
        // '=' is looked for before ':', so "a:b=debug" has the target "a:b".
        size_t split = piece.find('=');
        if (split == std::string_view::npos) {
            split = piece.find(':');
        }
        if (split != std::string_view::npos) {
            target = piece.substr(0, split);
            word = piece.substr(split + 1);
        }
        out.insert_or_assign(std::string(trim_whitespace(target)),
                             level_from_word(trim_whitespace(word)));
    }
    return out;
}

void set_log_levels(std::string_view text, bool full_timestamp) {
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // The check and the set happen under one lock, so of two racing calls only the first gets
        // past.
        if (s.installed_for_real) {
            fatal_stop(
                "Critical: the logger is already installed; set_log_levels runs once per "
                "process");
        }
        s.installed_for_real = true;
    }
    install(make_logger(text, full_timestamp, &write_to_stderr, &local_now));
}

bool logger_installed() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Also true after a test install, and it stays true after remove_logger_for_test once
    // set_log_levels has run.
    return s.installed_for_real || s.logger != nullptr;
}

void install_logger_for_test(std::string_view text, bool full_timestamp, Sink sink,
                             LocalClock clock) {
    install(make_logger(text, full_timestamp, std::move(sink), std::move(clock)));
}

void remove_logger_for_test() {
    install(nullptr);
}

const LoggerBridge* logger_bridge() {
    return &kOwnBridge;
}

void use_logger_bridge(const LoggerBridge* bridge) {
    if (bridge == &kOwnBridge) {
        // Stored as null, so enabled and write take the direct path instead of calling back
        // through this copy's own bridge.
        bridge = nullptr;
    }
    state().bridge.store(bridge, std::memory_order_release);
}

bool enabled(Level level, std::string_view target) {
    if (const LoggerBridge* bridge = current_bridge()) {
        // Only the level number and pointer-length pairs cross, so no std types pass between
        // copies, and the target needs no terminating NUL.
        return bridge->enabled(static_cast<uint8_t>(level), target.data(), target.size());
    }
    return own_enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message, const char* file,
           uint32_t line) {
    if (const LoggerBridge* bridge = current_bridge()) {
        bridge->write(static_cast<uint8_t>(level), target.data(), target.size(), message.data(),
                      message.size(), file, line);
        return;
    }
    own_write(level, target, message, file, line);
}

}  // namespace zunt::logging
