/*
 * Builds indented JSON text by hand. format_timers_json walks phases, systems and their top-level
 * records, and append_record recurses through each record's children. Every name passes through
 * append_escaped, which checks UTF-8 one sequence at a time, escapes ASCII specials and replaces
 * bad bytes with U+FFFD.
 */
#include "gui/timer_json.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace zunt {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when
// it is not one (stray continuation byte, overlong form, surrogate, beyond
// U+10FFFF, cut short).
size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    // text must not be empty; append_escaped calls this only inside its non-empty loop.
    const uint8_t lead = byte(0);
    size_t length = 0;
    uint8_t low = 0x80;  // allowed range of the second byte
    uint8_t high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A lead of E0 needs a second byte of A0 or more, which rejects overlong forms; ED stops
        // at 9F, which rejects the surrogates U+D800 to U+DFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 starts at 90, which rejects overlong forms; F4 ends at 8F, which keeps code points at
        // or below U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size test runs first, so no byte past the end is read; for example "\xE2\x82" has size
    // 2, below 3, and gives 0.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void append_escaped(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const char c = text.front();
        const size_t length = utf8_sequence_length(text);
        // Only the one bad byte is replaced and scanning resumes at the next, so a stray byte
        // before valid text costs a single U+FFFD.
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            text.remove_prefix(1);
            continue;
        }
        // Valid multibyte sequences are copied as they are.
        if (length > 1) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        text.remove_prefix(1);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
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
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<uint8_t>(c) < 0x20) {
                    fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
                } else {
                    out += c;
                }
        }
    }
}

void append_milliseconds(std::string& out, float ms) {
    // fmt keeps the sign of negative zero, so -0.0f prints as -0.000.
    fmt::format_to(std::back_inserter(out), "{:.3f}", ms);
}

// A record without children is one line; otherwise its children follow one per line at depth + 1,
// and the closing ]} lines up with the record's own indent.
void append_record(std::string& out, const TimerRecord& record, size_t depth) {
    const size_t indent = 2 * depth;
    out.append(indent, ' ');
    out += "{\"label\":\"";
    append_escaped(out, record.name);
    out += "\",\"ms\":";
    append_milliseconds(out, record.duration);
    if (record.children.empty()) {
        out += '}';
        return;
    }
    out += ",\"children\":[\n";
    for (size_t i = 0; i < record.children.size(); ++i) {
        if (i > 0) {
            out += ",\n";
        }
        append_record(out, record.children[i], depth + 1);
    }
    out += '\n';
    out.append(indent, ' ');
    out += "]}";
}

}  // namespace

std::string escape_json_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

std::string record_to_json(const TimerRecord& record, size_t depth) {
    std::string out;
    append_record(out, record, depth);
    return out;
}

std::string format_timers_json(std::span<const PhaseSnapshot> phases) {
    std::string out = "[\n";
    // Commas go before every element but the first, so none trails.
    for (size_t p = 0; p < phases.size(); ++p) {
        const PhaseSnapshot& phase = phases[p];
        if (p > 0) {
            out += ",\n";
        }
        out += "  {\"phase\":\"";
        out += update_phase_name(phase.phase);
        out += "\",\"total_ms\":";
        append_milliseconds(out, phase.total_ms());
        out += ",\"systems\":[\n";
        for (size_t s = 0; s < phase.systems.size(); ++s) {
            const SystemTimerSnapshot& system = phase.systems[s];
            if (s > 0) {
                out += ",\n";
            }
            out += "      {\"name\":\"";
            append_escaped(out, system.name);
            out += "\",\"records\":[\n";
            for (size_t r = 0; r < system.records.size(); ++r) {
                if (r > 0) {
                    out += ",\n";
                }
                // Depth 4 puts top-level records at eight blanks, inside the six-blank system
                // object.
                append_record(out, system.records[r], 4);
            }
            out += "\n      ]}";
        }
        out += "\n  ]}";
    }
    out += "\n]";
    return out;
}

}  // namespace zunt
