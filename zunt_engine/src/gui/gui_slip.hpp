// A check of the GUI library that failed: a game's interface broke one of its
// rules (a PopID without a PushID, a BeginChild closed by End, one End too
// many, ...). The library is built with this hook as its assertion
// (imgui_user_config.hpp), so such a slip never ends the process.
//
// Inside a game's interface callback a failed check throws GuiSlip, which
// stops the callback at the slip, before the library goes on with a state it
// does not expect; the GUI context catches it, recovers the frame and logs
// one error naming the slip. Everywhere else (the engine's own calls into the
// library while a GuiSlipsRecorded lives) the failed check is recorded and
// the library goes on, as its release builds do.
//
// GuiSlip is seen by every library (a game's copy of the GUI library throws
// it, the engine's catches it), hence its default visibility.
#pragma once

#include <string>
#include <vector>

namespace zunt {

struct __attribute__((visibility("default"))) GuiSlip {
    const char* check;     // the failed expression, as written in the library
    const char* function;  // the library function it is in
    const char* file;
    int line;

    // "<function>(): <the check's message, or the expression>".
    std::string describe() const;
};

// Called by the GUI library's IM_ASSERT when `check` is false.
void gui_check_failed(const char* check, const char* file, int line, const char* function);

// While one lives on this thread, failed checks are recorded instead of
// thrown: for the engine's own calls into the library.
class GuiSlipsRecorded {
  public:
    GuiSlipsRecorded();
    ~GuiSlipsRecorded();
    GuiSlipsRecorded(const GuiSlipsRecorded&) = delete;
    GuiSlipsRecorded& operator=(const GuiSlipsRecorded&) = delete;

    // The slips recorded on this thread so far, described; the record is
    // emptied.
    static std::vector<std::string> take();
};

}  // namespace zunt
