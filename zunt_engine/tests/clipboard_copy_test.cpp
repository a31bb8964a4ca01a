// Copies to the clipboard through stand-in tools first on PATH: which tool
// runs, what it receives, a tool that exits without reading, and that the
// owner waits for copies in flight, each no longer than its time limit.
#include "gui/clipboard_copy.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "gui_test_support.hpp"

namespace zunt {
namespace {

using testing::read_text;
using testing::ScopedPath;
using testing::TempFolder;
using testing::write_script;

class ClipboardCopyTest : public ::testing::Test {
  protected:
    // SIGPIPE deliverable, whatever mask the test runner gave the process;
    // the copy threads start with this thread's mask.
    ClipboardCopyTest() {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipe_signal, &old_mask_);
    }
    ~ClipboardCopyTest() override { pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr); }

    // A stand-in that writes its arguments and then its standard input to
    // files named after it.
    void add_recording_tool(const std::string& name) {
        const auto args = dir_.path() / (name + ".args");
        const auto input = dir_.path() / (name + ".in");
        write_script(dir_.path() / name,
                     "echo \"$@\" > '" + args.string() + "'\n/bin/cat > '" + input.string() + "'");
    }
    std::optional<std::string> received(const std::string& name) {
        return read_text(dir_.path() / (name + ".in"));
    }
    std::optional<std::string> arguments(const std::string& name) {
        return read_text(dir_.path() / (name + ".args"));
    }

    TempFolder dir_;
    sigset_t old_mask_;
};

TEST_F(ClipboardCopyTest, TheFirstToolOfThePreferenceOrderOnPathRuns) {
    struct Case {
        std::vector<std::string> present;
        std::string chosen;
        std::string args;
    };
    const Case cases[] = {
        {{"xsel", "xclip", "wl-copy", "pbcopy"}, "pbcopy", "\n"},
        {{"xsel", "xclip", "wl-copy"}, "wl-copy", "\n"},
        {{"xsel", "xclip"}, "xclip", "-selection clipboard\n"},
        {{"xsel"}, "xsel", "--clipboard --input\n"},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        for (const std::string& tool : c.present) {
            write_script(dir.path() / tool,
                         "/bin/echo \"$0 $@\" > '" + (dir.path() / "ran").string() + "'");
        }
        // An empty PATH entry (the current folder) is never searched.
        ScopedPath path(":" + dir.path().string());
        std::optional<ClipboardTool> tool = find_clipboard_tool();
        ASSERT_TRUE(tool) << c.chosen;
        EXPECT_EQ(tool->argv.front(), (dir.path() / c.chosen).string());
        copy_to_clipboard(*tool, "x");
        EXPECT_EQ(read_text(dir.path() / "ran"), (dir.path() / c.chosen).string() + " " + c.args)
            << c.chosen;
    }
}

TEST_F(ClipboardCopyTest, NoToolOrAToolThatIsNotExecutableCopiesNothing) {
    std::ofstream(dir_.path() / "pbcopy") << "#!/bin/sh\n";  // no execute bit
    std::filesystem::create_directory(dir_.path() / "xclip");
    ScopedPath path(dir_.path().string());
    EXPECT_FALSE(find_clipboard_tool());
    ClipboardCopier copier;
    copier.start("text");  // ends quietly
}

TEST_F(ClipboardCopyTest, TheToolReceivesTheWholeTextAndTheOwnerWaitsForIt) {
    // Slow enough that the copy is still running when the owner goes.
    write_script(dir_.path() / "pbcopy",
                 "/bin/sleep 0.3\n/bin/cat > '" + (dir_.path() / "pbcopy.in").string() + "'");
    ScopedPath path(dir_.path().string());
    std::string text(300'000, 'x');  // several times a pipe's buffer
    text += "\n\"end\"";
    {
        ClipboardCopier copier;
        copier.start(text);
        EXPECT_EQ(copier.outstanding(), 1u);
    }
    EXPECT_EQ(received("pbcopy"), text);
}

TEST_F(ClipboardCopyTest, CopiesOneAfterAnotherRunIndependently) {
    add_recording_tool("pbcopy");
    ScopedPath path(dir_.path().string());
    ClipboardCopier copier;
    copier.start("first");
    // Finished copies are joined by the next start, so the list stays short.
    for (int i = 0; i < 50 && copier.outstanding() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(copier.outstanding(), 0u);
    EXPECT_EQ(received("pbcopy"), "first");
    copier.start("second");
    copier.start("third");
    EXPECT_LE(copier.outstanding(), 2u);
}

TEST_F(ClipboardCopyTest, AToolThatExitsWithoutReadingDoesNotKillTheEngine) {
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    ASSERT_EQ(current.sa_handler, SIG_DFL) << "the test needs SIGPIPE's default action";

    write_script(dir_.path() / "pbcopy", "exit 0");
    ScopedPath path(dir_.path().string());
    const std::string text(4 << 20, 'y');  // far more than the pipe holds
    {
        ClipboardCopier copier;
        for (int i = 0; i < 3; ++i) {
            copier.start(text);
        }
    }
    // Also on the calling thread itself, which keeps its signal mask.
    std::optional<ClipboardTool> tool = find_clipboard_tool();
    ASSERT_TRUE(tool);
    copy_to_clipboard(*tool, text);
    // Still here: the broken pipe ended the copies.
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));
}

// A tool that never reads and never ends is killed once the copy's time is
// up, whether the copy waits to write (a text larger than the pipe holds) or
// waits for the tool to end (a short text); the owner's destruction is
// bounded the same way.
TEST_F(ClipboardCopyTest, AToolThatHangsIsEndedWhenTheTimeIsUp) {
    const auto pid_file = dir_.path() / "pid";
    write_script(dir_.path() / "pbcopy",
                 "echo $$ > '" + pid_file.string() + "'\nexec /bin/sleep 30");
    ScopedPath path(dir_.path().string());
    const auto tool_pid = [&] {
        std::optional<std::string> text = read_text(pid_file);
        return text && !text->empty() ? static_cast<pid_t>(std::stol(*text)) : pid_t{0};
    };
    const auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; };

    std::optional<ClipboardTool> tool = find_clipboard_tool();
    ASSERT_TRUE(tool);
    for (const size_t size : {size_t{16}, size_t{1} << 20}) {
        std::filesystem::remove(pid_file);
        copy_to_clipboard(*tool, std::string(size, 'z'), std::chrono::milliseconds(300));
        const pid_t pid = tool_pid();
        ASSERT_GT(pid, 0) << size;
        EXPECT_TRUE(gone(pid)) << size;  // killed and reaped
    }

    std::filesystem::remove(pid_file);
    {
        ClipboardCopier copier;
        copier.start("never taken");
        for (int i = 0; i < 100 && tool_pid() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const pid_t pid = tool_pid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(gone(pid));
}

TEST_F(ClipboardCopyTest, TheToolRunsWithTheUsualSigpipeHandling) {
    // The copy thread blocks SIGPIPE for itself; the tool must not inherit
    // that: a tool that writes to a closed pipe dies of SIGPIPE as usual.
    const auto report = dir_.path() / "blocked";
    write_script(
        dir_.path() / "pbcopy",
        "exec /bin/sed -n 's/^SigBlk:\\t*//p;s/^SigIgn:\\t*/ign /p' /proc/self/status > '" +
            report.string() + "'");
    ScopedPath path(dir_.path().string());
    {
        ClipboardCopier copier;
        copier.start("x");
    }
    std::optional<std::string> masks = read_text(report);
    ASSERT_TRUE(masks);
    // SIGPIPE is signal 13: bit 12 of the masks, 0x1000.
    const std::string blocked = masks->substr(0, masks->find('\n'));
    const std::string ignored = masks->substr(masks->find("ign ") + 4);
    EXPECT_EQ(std::stoull(blocked, nullptr, 16) & 0x1000, 0u) << *masks;
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x1000, 0u) << *masks;
}

}  // namespace
}  // namespace zunt
