#include "gui/gui_slip.hpp"

#include <string_view>

namespace zunt {
namespace {

// Plain values only: a thread-local with a destructor would keep a library
// mapped after dlclose. The texts are the library's own literals.
constexpr int kMaxRecorded = 16;
thread_local int t_recording = 0;
thread_local GuiSlip t_recorded[kMaxRecorded];
thread_local int t_recorded_count = 0;

// The library writes its user-facing checks as `condition && "message"`.
std::string_view message_of(std::string_view check) {
    const size_t open = check.find('"');
    const size_t close = check.rfind('"');
    if (open == std::string_view::npos || close <= open) {
        return check;
    }
    return check.substr(open + 1, close - open - 1);
}

}  // namespace

std::string GuiSlip::describe() const {
    std::string_view name = function != nullptr ? function : "?";
    // The stack sizes a window began with are compared at the end of End().
    if (name == "CompareWithCurrentState") {
        name = "End";
    }
    std::string text(name);
    text += "(): ";
    text += message_of(check != nullptr ? check : "");
    // A check of one of the library's lists (its back() or pop_back() on an
    // empty one): the interface ended or popped more than it began or
    // pushed.
    const std::string_view where = file != nullptr ? file : "";
    if (where.ends_with("imgui.h")) {
        text += " (a Pop or End call without its Push or Begin?)";
    }
    return text;
}

void gui_check_failed(const char* check, const char* file, int line, const char* function) {
    const GuiSlip slip{check, function, file, line};
    if (t_recording > 0) {
        // Bounded: a broken frame repeats every frame.
        if (t_recorded_count < kMaxRecorded) {
            t_recorded[t_recorded_count++] = slip;
        }
        return;
    }
    throw slip;
}

GuiSlipsRecorded::GuiSlipsRecorded() {
    ++t_recording;
}

GuiSlipsRecorded::~GuiSlipsRecorded() {
    --t_recording;
}

std::vector<std::string> GuiSlipsRecorded::take() {
    std::vector<std::string> slips;
    for (int i = 0; i < t_recorded_count; ++i) {
        slips.push_back(t_recorded[i].describe());
    }
    t_recorded_count = 0;
    return slips;
}

}  // namespace zunt
