// Copying text to the system clipboard through the platform's command-line
// tool, on a short-lived thread per copy.
//
// The tool is the first of these found on PATH: `pbcopy`, `wl-copy`,
// `xclip -selection clipboard`, `xsel --clipboard --input`. It is started
// directly (no shell) with the text on its standard input; its standard
// output and error are the engine's. Every failure (no tool, a failed start,
// a tool that exits without reading, a failed wait) just ends the copy:
// nothing is reported. A copy takes at most kClipboardTimeLimit: a tool that
// has not taken the text and ended by then is killed.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zunt {

struct ClipboardTool {
    std::vector<std::string> argv;  // argv[0] is the program's path as found on PATH
};

// The first tool found on PATH (empty entries of PATH, the current
// directory, are skipped); none when PATH names none of them.
std::optional<ClipboardTool> find_clipboard_tool();

inline constexpr std::chrono::milliseconds kClipboardTimeLimit{2000};

// Runs the tool with `text` on its standard input and waits for it to end,
// for at most `time_limit` from its start in all: then the rest of the text
// is dropped and the tool killed (SIGKILL) and reaped. SIGPIPE is blocked in
// the calling thread meanwhile, so a tool that exits early ends the write
// with EPIPE instead of killing the process; the thread's signal mask is
// restored before returning. Blocks: meant for a thread of its own.
void copy_to_clipboard(const ClipboardTool& tool, std::string_view text,
                       std::chrono::milliseconds time_limit = kClipboardTimeLimit);

// Owns the copy threads. Code of the library that started them runs on them,
// so the owner must go before that library is closed: its destructor waits
// for every copy still running, each at most kClipboardTimeLimit.
class ClipboardCopier {
  public:
    ClipboardCopier() = default;
    ~ClipboardCopier();
    ClipboardCopier(const ClipboardCopier&) = delete;
    ClipboardCopier& operator=(const ClipboardCopier&) = delete;

    // Looks the tool up and starts a thread that feeds it `text`; returns at
    // once. Copies started one after another run independently; the
    // clipboard keeps whichever text its tool received last. Stops the
    // program with "failed to spawn thread" when no thread can be made.
    void start(std::string text);

    // Copies started and not yet joined (finished ones are joined by the
    // next start).
    size_t outstanding();

  private:
    struct Copy {
        std::thread thread;
        std::unique_ptr<std::atomic<bool>> done;
    };
    void join_finished_locked();

    std::mutex mutex_;
    std::vector<Copy> copies_;
};

}  // namespace zunt
