// The real program with the test game under an X server, driven from outside
// with xdotool: a key press, a click and a wheel step on the window reach the
// game's system; the debug window shows in the program's screenshot; a click
// on its "[C]" button ends in the timer JSON on a stand-in pbcopy.
//
// Every input here travels the whole road: X server, SDL, the host's event
// forwarding, the runtime's table, the engine's queue, and for the debug
// window the GUI input translation and the GUI library. Each test runs its
// own virtual X server, so that no other window (of a test running beside it,
// or of the user's desktop) lies over the host's or takes its pointer: needs
// Xvfb and xdotool.
//
// Sections: files and processes; the virtual X server; the screenshot's PNG
// and its blue bands; where the GUI library puts "[C]"; the fixture; the
// tests (input, screenshots, the copy button).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <spng.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/gui_context.hpp"
#include "gui/profiler_window.hpp"
#include "host_process_support.hpp"
#include "test_support.hpp"

#if !defined(ZUNT_E2E_EXECUTABLE) || !defined(ZUNT_TEST_KEEP_VULKAN_DRIVER)
#error "ZUNT_E2E_EXECUTABLE and ZUNT_TEST_KEEP_VULKAN_DRIVER must be set"
#endif

extern char** environ;

namespace zunt::native {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The host's window. The debug window keeps to the lower half and scrolls
// what does not fit: the screenshot's window is tall enough to show every
// phase.
constexpr uint32_t kWidth = 480;
constexpr uint32_t kHeight = 360;
constexpr uint32_t kShotHeight = 720;

// The test game's systems as the engine runs them: the built-in ones, then
// the game's own in each phase.
const std::vector<std::vector<std::string>> kSystems = {
    {"input_system"},
    {"test_failing_once"},
    {"time_system", "deferred_update_system", "audio_system", "gui_system", "rendering_system",
     "test_after_render"},
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Waits for `done` until `limit` has passed; true when it held.
bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

using zunt::testing::wait_for_exit;

// This process's environment with DISPLAY set to `display`.
std::vector<std::string> environment_with_display(const std::string& display) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).rfind("DISPLAY=", 0) != 0) {
            entries.emplace_back(*entry);
        }
    }
    entries.push_back("DISPLAY=" + display);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// A virtual X server of its own on a free display, which it reports through
// a pipe once it accepts connections; ended with its owner.
class VirtualXServer {
  public:
    explicit VirtualXServer(const fs::path& log) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        std::vector<std::string> argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-screen",   "0",          "1280x1024x24",
                                         "-nolisten", "tcp"};
        std::vector<char*> args = pointers(argv);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(fds[0]);
            return;
        }
        // The display number and a line feed.
        std::string number;
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
            pollfd ready{fds[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char buffer[16];
            const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            number.append(buffer, static_cast<size_t>(count));
        }
        ::close(fds[0]);
        if (number.find('\n') != std::string::npos) {
            display_ = ":" + number.substr(0, number.find('\n'));
        }
    }
    ~VirtualXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait_for_exit(pid_, 5s);  // killed when it takes longer
        }
    }
    VirtualXServer(const VirtualXServer&) = delete;
    VirtualXServer& operator=(const VirtualXServer&) = delete;

    // ":<n>", empty when the server did not start.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

struct ToolRun {
    int status = -1;  // -1: did not end in time
    std::string output;
};

// Runs a program found on PATH on the X server `display`, with standard
// output and error into `output_file`, killing it after `limit`.
ToolRun run_tool(std::vector<std::string> argv, const std::string& display,
                 const fs::path& output_file, std::chrono::milliseconds limit) {
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    std::vector<std::string> env = environment_with_display(display);
    std::vector<char*> envp = pointers(env);
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ToolRun run;
    if (spawned == 0) {
        run.status = wait_for_exit(pid, limit);
    }
    run.output = read_file(output_file);
    return run;
}

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    const uint8_t* pixel(uint32_t x, uint32_t y) const {
        return rgba.data() + (size_t{y} * width + x) * 4;
    }
};

std::optional<Image> read_png(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    spng_ctx* context = spng_ctx_new(0);
    if (context == nullptr) {
        return std::nullopt;
    }
    Image image;
    spng_ihdr header{};
    size_t size = 0;
    bool ok = spng_set_png_buffer(context, bytes.data(), bytes.size()) == 0 &&
              spng_get_ihdr(context, &header) == 0 &&
              spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size) == 0 &&
              size == size_t{header.width} * header.height * 4;
    if (ok) {
        image.width = header.width;
        image.height = header.height;
        image.rgba.resize(size);
        ok = spng_decode_image(context, image.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
    }
    spng_ctx_free(context);
    return ok ? std::optional<Image>(std::move(image)) : std::nullopt;
}

// Where the GUI library puts the middle of "[C]" on a screen of the host's
// size: a GUI context made as the GUI pass makes it, running the debug
// window of a game with the test game's systems, asked which points hover
// the button. The row's text before the button holds the timer total
// `total_ms`, so the button's place follows the number of its digits.
std::optional<ImVec2> copy_button_centre(float total_ms) {
    ProfilerWindowState state;
    const UpdatePhase phases[] = {UpdatePhase::PreGame, UpdatePhase::Game, UpdatePhase::PostGame};
    for (size_t p = 0; p < kSystems.size(); ++p) {
        PhaseSnapshot& phase = state.phases.emplace_back();
        phase.phase = phases[p];
        for (const std::string& name : kSystems[p]) {
            phase.systems.push_back(SystemTimerSnapshot{name, {TimerRecord{name, {}, 1.5f}}, 1.5f});
            ++state.system_count;
        }
    }
    state.entity_count = 1;
    state.frame_time_ms = 16.0f;
    state.total_ms = total_ms;
    const GuiUiCallback ui = [&](ImGuiContext*) { draw_profiler_window(state, {}); };

    GuiContext context;
    auto frame_at = [&](ImVec2 pointer) {
        context.run_frame({kWidth, kHeight, 1.0f, {pointer.x, pointer.y}, 0.016f}, {}, &ui);
    };
    // A new window is laid out in its first frames.
    frame_at(ImVec2(-100.0f, -100.0f));
    frame_at(ImVec2(-100.0f, -100.0f));
    const ImGuiWindow* window = ImGui::FindWindowByName("Zunt Engine");
    if (window == nullptr) {
        return std::nullopt;
    }
    const ImGuiID copy_id = ImHashStr("[C]", 0, window->ID);
    ImVec2 low(1e9f, 1e9f);
    ImVec2 high(-1e9f, -1e9f);
    for (float y = window->Pos.y; y < window->Pos.y + window->Size.y; y += 2.0f) {
        for (float x = window->Pos.x; x < window->Pos.x + window->Size.x; x += 2.0f) {
            frame_at(ImVec2(x, y));
            if (ImGui::GetCurrentContext()->HoveredId == copy_id) {
                low = ImVec2(std::min(low.x, x), std::min(low.y, y));
                high = ImVec2(std::max(high.x, x), std::max(high.y, y));
            }
        }
    }
    if (high.x < low.x) {
        return std::nullopt;
    }
    return ImVec2((low.x + high.x) / 2.0f, (low.y + high.y) / 2.0f);
}

// Rows of a column that are blue (the title bar of a focused window, and the
// collapsing headers), as runs: first row and height.
struct Band {
    uint32_t first = 0;
    uint32_t height = 0;
};
std::vector<Band> blue_bands(const Image& image, uint32_t column, uint32_t top, uint32_t bottom) {
    std::vector<Band> bands;
    for (uint32_t y = top; y <= bottom && y < image.height; ++y) {
        const uint8_t* p = image.pixel(column, y);
        if (p[2] <= p[0] + 40) {
            continue;
        }
        if (bands.empty() || bands.back().first + bands.back().height != y) {
            bands.push_back(Band{y, 0});
        }
        ++bands.back().height;
    }
    return bands;
}

void print_bands(const std::vector<Band>& bands) {
    std::cout << "[ measure  ] title bar and header bands (first row, height):";
    for (const Band& band : bands) {
        std::cout << " (" << band.first << ", " << band.height << ")";
    }
    std::cout << "\n";
}

// The window's title bar at `top`, then headers, each as tall as a framed
// line of the GUI's font (19 rows) but for a last one that the window's lower
// edge may cut; under the title bar come the button, three lines of text and
// the row of "[C]" before the first header.
void expect_title_bar_then_headers(const std::vector<Band>& bands, uint32_t top) {
    ASSERT_GE(bands.size(), 4u);
    EXPECT_NEAR(bands[0].first, top, 1) << "the title bar";
    for (size_t i = 0; i < bands.size(); ++i) {
        if (i + 1 < bands.size() || bands[i].height > 19) {
            EXPECT_NEAR(bands[i].height, 19, 1) << "at row " << bands[i].first;
        }
    }
    EXPECT_GT(bands[1].first, bands[0].first + 19 + 4 * 13);
}

class HostUnderXTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (!on_path(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        x_server_.emplace(root_ / "xvfb.txt");
        ASSERT_FALSE(x_server_->display().empty())
            << "Xvfb did not start: " << read_file(root_ / "xvfb.txt");
    }

    // config.ini of the test game: the window, the journal, and `extra`.
    void make_game(const std::string& extra, uint32_t height = kHeight) {
        test::make_game_project(game_, "[package]\nname = \"game\"\n",
                                "WINDOW_TITLE = " + title_ +
                                    "\nWINDOW_WIDTH = " + std::to_string(kWidth) +
                                    "\nWINDOW_HEIGHT = " + std::to_string(height) +
                                    "\nPANIC_ON_GAME_ERRORS = false\n"
                                    "TEST_JOURNAL = " +
                                    journal_.string() + "\n" + extra);
    }

    // Starts the host with the test game project and `extra` variables;
    // output goes to output.txt.
    pid_t spawn(const std::map<std::string, std::string>& extra,
                const std::string& executable = ZUNT_E2E_EXECUTABLE) {
        std::map<std::string, std::string> env = extra;
        env.emplace("DISPLAY", x_server_->display());
        if (executable == ZUNT_E2E_EXECUTABLE) {
            env.emplace("ZUNT_GAME_PROJECT_DIR", game_.string());
        }
        const pid_t pid = zunt::testing::spawn_with_environment(
            executable, root_.path(), output_, std::move(env), ZUNT_TEST_KEEP_VULKAN_DRIVER);
        EXPECT_GT(pid, 0) << executable;
        if (pid > 0) {
            pid_ = pid;
        }
        return pid;
    }

    // Waits for the game's first presented frame.
    bool wait_for_presented() {
        return wait_until(120s,
                          [&] {
                              return read_file(journal_).find("presented ") != std::string::npos ||
                                     host_ended();
                          }) &&
               !host_ended();
    }
    bool host_ended() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return pid_ <= 0;
    }

    // SIGTERM, the window's close request: the exit status.
    int stop_host() {
        if (pid_ <= 0) {
            return -1;
        }
        ::kill(pid_, SIGTERM);
        const int status = wait_for_exit(pid_, 60s);
        pid_ = -1;
        return status;
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    ToolRun xdotool(std::vector<std::string> args, std::chrono::milliseconds limit = 10s) {
        args.insert(args.begin(), "xdotool");
        return run_tool(std::move(args), x_server_->display(), root_ / "xdotool.txt", limit);
    }
    // The X window of the host, found by its title once it is mapped.
    std::optional<std::string> find_window() {
        const ToolRun run = xdotool({"search", "--sync", "--onlyvisible", "--name", title_});
        if (run.status != 0) {
            ADD_FAILURE() << "xdotool search: " << run.output;
            return std::nullopt;
        }
        std::istringstream ids(run.output);
        std::string id;
        ids >> id;
        return id;
    }

    test::TempDir root_;
    std::optional<VirtualXServer> x_server_;  // goes after the host
    fs::path game_ = root_ / "game";
    fs::path journal_ = root_ / "journal.txt";
    fs::path output_ = root_ / "output.txt";
    std::string title_ = "zunt e2e " + std::to_string(::getpid());
    pid_t pid_ = -1;
};

// Input lines of one kind, their frame number taken off.
std::vector<std::string> lines_of(const std::vector<std::string>& lines, const std::string& kind,
                                  std::vector<uint64_t>* frames = nullptr) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        const size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, kind.size(), kind) == 0) {
            found.push_back(line.substr(space + 1));
            if (frames != nullptr) {
                frames->push_back(std::stoull(line.substr(0, space)));
            }
        }
    }
    return found;
}

TEST_F(HostUnderXTest, KeyClickAndWheelReachTheGamesSystemAsJustPressed) {
    const fs::path input = root_ / "input.txt";
    make_game("TEST_INPUT_JOURNAL = " + input.string() + "\nTEST_HIDE_DEBUG_WINDOW = true\n");
    ASSERT_GT(spawn({}), 0);
    ASSERT_TRUE(wait_for_presented()) << read_file(output_);
    const std::optional<std::string> window = find_window();
    ASSERT_TRUE(window);
    // No window manager runs under the virtual X server, so the window is
    // given the keyboard focus directly.
    const ToolRun focus = xdotool({"windowfocus", "--sync", *window});
    ASSERT_EQ(focus.status, 0) << focus.output;

    // Key A (number 19), then a left click at (100, 80) and one wheel step up
    // (X button 4). A lost event is tried again, a bounded number of times.
    auto seen = [&] {
        const std::vector<std::string> lines = read_lines(input);
        return !lines_of(lines, "key_pressed 19").empty() &&
               !lines_of(lines, "mouse_released 0").empty() && !lines_of(lines, "wheel").empty();
    };
    int attempts = 0;
    while (attempts < 3 && !seen()) {
        ++attempts;
        const ToolRun run = xdotool({"mousemove", "--window", *window, "100", "80", "key", "a",
                                     "click", "1", "click", "4"});
        ASSERT_EQ(run.status, 0) << run.output;
        wait_until(10s, seen);
    }
    EXPECT_EQ(stop_host(), 0) << read_file(output_);

    const std::vector<std::string> lines = read_lines(input);
    const std::string all = read_file(input);
    ASSERT_TRUE(seen()) << "after " << attempts << " attempts: " << all << read_file(output_);
    std::cout << "[ record   ] " << attempts << " attempt(s); what the game's system saw:\n" << all;
    // Each press shows as just-pressed in exactly one frame (one line per
    // press that arrived, at most one per attempt), its release in the same
    // frame or a later one. Left is button index 0, at the cursor position
    // the host forwarded; the wheel step is one line away from the user.
    struct Expected {
        std::string kind;
        std::string line;
        std::vector<uint64_t> frames;
    };
    Expected expected[] = {
        {"key_pressed", "key_pressed 19", {}},
        {"key_released", "key_released 19", {}},
        {"mouse_pressed", "mouse_pressed 0 100 80", {}},
        {"mouse_released", "mouse_released 0 100 80", {}},
        {"wheel", "wheel 0.000000 1.000000", {}},
    };
    for (Expected& e : expected) {
        SCOPED_TRACE(e.kind);
        const std::vector<std::string> found = lines_of(lines, e.kind, &e.frames);
        EXPECT_GE(found.size(), 1u) << all;
        EXPECT_LE(found.size(), static_cast<size_t>(attempts)) << all;
        EXPECT_EQ(std::count(found.begin(), found.end(), e.line),
                  static_cast<std::ptrdiff_t>(found.size()))
            << all;
    }
    for (size_t pair : {0, 2}) {
        ASSERT_EQ(expected[pair].frames.size(), expected[pair + 1].frames.size()) << all;
        for (size_t i = 0; i < expected[pair].frames.size(); ++i) {
            EXPECT_LE(expected[pair].frames[i], expected[pair + 1].frames[i]) << all;
        }
    }
}

// The same frame of the program with the debug window hidden and shown: the
// two differ where the window is, anchored at (4, H / 2 + 4), under a title
// bar and with a header per update phase.
TEST_F(HostUnderXTest, TheScreenshotShowsTheDebugWindow) {
    std::optional<Image> shots[2];
    for (int shown = 0; shown < 2; ++shown) {
        const fs::path path = root_ / (shown != 0 ? "shown.png" : "hidden.png");
        make_game(shown != 0 ? "" : "TEST_HIDE_DEBUG_WINDOW = true\n", kShotHeight);
        ASSERT_GT(spawn({{"ZUNT_SCREENSHOT", path.string()}, {"ZUNT_SCREENSHOT_FRAME", "4"}}), 0);
        const bool written = wait_until(120s, [&] { return fs::exists(path) || host_ended(); });
        // The file is complete once the program has gone.
        EXPECT_EQ(stop_host(), 0) << read_file(output_);
        ASSERT_TRUE(written && fs::exists(path)) << read_file(output_);
        shots[shown] = read_png(path);
        ASSERT_TRUE(shots[shown]) << path;
        ASSERT_EQ(shots[shown]->width, kWidth);
        ASSERT_EQ(shots[shown]->height, kShotHeight);
    }
    const Image& hidden = *shots[0];
    const Image& shown = *shots[1];

    uint32_t min_x = kWidth, min_y = kShotHeight, max_x = 0, max_y = 0;
    size_t differing = 0;
    for (uint32_t y = 0; y < kShotHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            if (!std::equal(hidden.pixel(x, y), hidden.pixel(x, y) + 4, shown.pixel(x, y))) {
                ++differing;
                min_x = std::min(min_x, x);
                min_y = std::min(min_y, y);
                max_x = std::max(max_x, x);
                max_y = std::max(max_y, y);
            }
        }
    }
    std::cout << "[ measure  ] debug window: " << differing << " pixels differ, from (" << min_x
              << ", " << min_y << ") to (" << max_x << ", " << max_y << ")\n";
    ASSERT_GT(differing, 20'000u);
    // Anchored at (4, H / 2 + 4), give or take the edge's anti-aliasing, and
    // kept to the lower half; the rest of the frame is the same in both.
    EXPECT_NEAR(min_x, 4, 1);
    EXPECT_NEAR(min_y, kShotHeight / 2 + 4, 1);
    EXPECT_GT(max_x, 200u);
    EXPECT_GT(max_y, kShotHeight * 3 / 4);
    EXPECT_LE(max_y, kShotHeight - 4);

    const std::vector<Band> bands = blue_bands(shown, min_x + 6, min_y, max_y);
    print_bands(bands);
    // The title bar, then the headers: three are the phases' (open, so the
    // systems' lines lie between them); the render driver's record with its
    // steps adds one more (closed).
    ASSERT_EQ(bands.size(), 5u) << "three phases and the render driver's record";
    expect_title_bar_then_headers(bands, min_y);
}

#if defined(ZUNT_SHOWCASE_EXECUTABLE)
// The demo's own frame, whose scene moves, so nothing is compared with a
// second run: the window's title bar is opaque and of one colour wherever
// the title's letters are not, at (4, H / 2 + 4), and under it lie the
// three phases' headers.
TEST_F(HostUnderXTest, TheDemosScreenshotShowsTheDebugWindow) {
    constexpr uint32_t kDemoWidth = 1280;
    constexpr uint32_t kDemoHeight = 720;
    const fs::path path = root_ / "showcase.png";
    ASSERT_GT(spawn({{"ZUNT_SCREENSHOT", path.string()}, {"ZUNT_SCREENSHOT_FRAME", "5"}},
                    ZUNT_SHOWCASE_EXECUTABLE),
              0);
    const bool written = wait_until(120s, [&] { return fs::exists(path) || host_ended(); });
    EXPECT_EQ(stop_host(), 0) << read_file(output_);
    ASSERT_TRUE(written && fs::exists(path)) << read_file(output_);
    const std::optional<Image> shot = read_png(path);
    ASSERT_TRUE(shot) << path;
    ASSERT_EQ(shot->width, kDemoWidth);
    ASSERT_EQ(shot->height, kDemoHeight);

    const uint32_t top = kDemoHeight / 2 + 4;
    // A row of the title bar below its rounded corners and above its letters.
    const uint8_t* title = shot->pixel(20, top + 2);
    uint32_t right = 20;
    while (right + 1 < kDemoWidth &&
           std::equal(title, title + 4, shot->pixel(right + 1, top + 2))) {
        ++right;
    }
    uint32_t left = 20;
    while (left > 0 && std::equal(title, title + 4, shot->pixel(left - 1, top + 2))) {
        --left;
    }
    std::cout << "[ measure  ] demo title bar from x " << left << " to " << right << "\n";
    // The window's border and rounded corner take its outermost pixels.
    EXPECT_GE(left, 4u);
    EXPECT_LE(left, 7u);
    EXPECT_GT(right, 200u);
    EXPECT_FALSE(std::equal(title, title + 4, shot->pixel(20, top - 2))) << "above the window";

    const std::vector<Band> bands = blue_bands(*shot, 10, top - 2, kDemoHeight - 1);
    print_bands(bands);
    expect_title_bar_then_headers(bands, top);
    EXPECT_GE(bands.size(), 4u) << "a header per phase";
    // PreGame holds the input system alone: one line of text between its
    // header and the next phase's.
    EXPECT_EQ(bands[2].first - bands[1].first, bands[1].height + 4 + 17);
}
#endif

// Finds the record labelled `label` among `records` and their descendants.
const nlohmann::json* find_record(const nlohmann::json& records, const std::string& label) {
    for (const nlohmann::json& record : records) {
        if (record.at("label") == label) {
            return &record;
        }
        if (record.contains("children")) {
            if (const nlohmann::json* found = find_record(record["children"], label)) {
                return found;
            }
        }
    }
    return nullptr;
}

// Every record: a label, a duration in milliseconds, children likewise.
void expect_well_formed(const nlohmann::json& records) {
    for (const nlohmann::json& record : records) {
        EXPECT_TRUE(record.at("label").is_string()) << record;
        EXPECT_TRUE(record.at("ms").is_number()) << record;
        EXPECT_GE(record["ms"].get<double>(), 0.0) << record;
        if (record.contains("children")) {
            expect_well_formed(record["children"]);
        }
    }
}

TEST_F(HostUnderXTest, ClickingCopyInTheDebugWindowSendsTheTimersToPbcopy) {
    // A steady frame's systems take tens of milliseconds, but the first
    // frames, or any frame on a busy machine, can take seconds: the button
    // sits one character further right for each digit of the total. Its
    // places for totals of two, three, four, one and five digits.
    std::vector<ImVec2> buttons;
    for (const float total_ms : {12.5f, 123.5f, 1234.5f, 1.5f, 12345.5f}) {
        const std::optional<ImVec2> button = copy_button_centre(total_ms);
        ASSERT_TRUE(button) << "the GUI library shows no [C] button";
        buttons.push_back(*button);
    }

    // The stand-in tool notes that it ran, then writes under a name of its
    // own run, so the text is read only when complete, even should two
    // copies overlap.
    const fs::path tools = root_ / "tools";
    const fs::path copied = root_ / "clipboard.json";
    const fs::path ran = root_ / "pbcopy_ran";
    const fs::path input = root_ / "input.txt";
    test::write_file(tools / "pbcopy", "#!/bin/sh\n: >> '" + ran.string() + "'\n/bin/cat > '" +
                                           copied.string() + ".$$' && /bin/mv '" +
                                           copied.string() + ".$$' '" + copied.string() + "'\n");
    fs::permissions(tools / "pbcopy", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    make_game("TEST_INPUT_JOURNAL = " + input.string() + "\n");
    ASSERT_GT(spawn({{"PATH", tools.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}}),
              0);
    ASSERT_TRUE(wait_for_presented()) << read_file(output_);
    const std::optional<std::string> window = find_window();
    ASSERT_TRUE(window);

    // Each click waits for the frame that saw its release (the game's
    // journal of input) before the copy is waited for; a click that found
    // the button elsewhere in its press or release frame is tried again at
    // the next place.
    const auto releases = [&] { return lines_of(read_lines(input), "mouse_released 0").size(); };
    int attempts = 0;
    for (const ImVec2& button : buttons) {
        ++attempts;
        const std::string x = std::to_string(static_cast<int>(button.x));
        const std::string y = std::to_string(static_cast<int>(button.y));
        const size_t released_before = releases();
        // The pointer rests first, so the press lands on a hovered button.
        ToolRun run =
            xdotool({"mousemove", "--window", *window, x, y, "sleep", "0.3", "click", "1"});
        ASSERT_EQ(run.status, 0) << run.output;
        if (!wait_until(60s, [&] { return releases() > released_before || host_ended(); })) {
            continue;  // the click was lost on its way: another one
        }
        if (wait_until(10s, [&] { return fs::exists(copied) || host_ended(); })) {
            break;
        }
    }
    // The engine's going waits for a copy in flight.
    EXPECT_EQ(stop_host(), 0) << read_file(output_);
    ASSERT_TRUE(fs::exists(copied)) << "no copy after " << attempts << " clicks; the tool "
                                    << (fs::exists(ran) ? "ran" : "never ran")
                                    << "; the game saw:\n"
                                    << read_file(input) << read_file(output_);
    std::cout << "[ record   ] copied after " << attempts << " click(s); the game saw:\n"
              << read_file(input);
    const std::string text = read_file(copied);
    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(text)) << text;
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 3u) << text;
    const char* phases[] = {"PreGame", "Game", "PostGame"};
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(phases[p]);
        EXPECT_EQ(json[p].at("phase"), phases[p]);
        EXPECT_TRUE(json[p].at("total_ms").is_number());
        std::vector<std::string> names;
        for (const nlohmann::json& system : json[p].at("systems")) {
            names.push_back(system.at("name"));
            expect_well_formed(system.at("records"));
        }
        std::vector<std::string> expected = kSystems[p];
        if (p == 1) {
            expected.push_back("test_record_input");  // the game's journal of input
        }
        EXPECT_EQ(names, expected) << text;
    }
    // The render driver's timings, down to the GUI pass that drew the button.
    const nlohmann::json* passes = nullptr;
    for (const nlohmann::json& system : json[2]["systems"]) {
        if (system["name"] == "rendering_system") {
            passes = find_record(system["records"], "Scene Passes");
        }
    }
    ASSERT_NE(passes, nullptr) << text;
    ASSERT_FALSE((*passes)["children"].empty()) << text;
    EXPECT_EQ((*passes)["children"].back()["label"], "pass_gui") << text;
}

}  // namespace
}  // namespace zunt::native
