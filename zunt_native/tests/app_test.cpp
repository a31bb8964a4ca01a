// The application record against the recording runtime library: window
// creation, the frame, event forwarding and the close request, read back
// from the calls the runtime saw. Needs an X server.
#include <dlfcn.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app.hpp"
#include "log.hpp"
#include "test_support.hpp"

#ifndef ZUNT_TEST_FAKE_RUNTIME_DIR
#error "ZUNT_TEST_FAKE_RUNTIME_DIR must name the folder of the stand-in runtimes"
#endif

namespace zunt::native {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each case pairs an elapsed steady-clock interval with the nanoseconds the frame receives. Values
// above 100 ms become 100'000'000, negative values become 0, and values in between pass unchanged:
// 99'999'999 ns stays, while 100 ms + 1 ns is cut to 100'000'000.
TEST(FrameTime, ClampedTo100Milliseconds) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        uint64_t passed;
    };
    const Case cases[] = {
        {16ms, 16'000'000}, {100ms, 100'000'000},       {100ms + 1ns, 100'000'000},
        {2s, 100'000'000},  {1s, 100'000'000},          {0ns, 0},
        {-5ms, 0},          {99'999'999ns, 99'999'999},
    };
    for (const Case& c : cases) {
        // Several cases expect the same result, so the raw count is streamed to tell a failing
        // case apart.
        EXPECT_EQ(clamp_frame_time(c.elapsed), c.passed) << c.elapsed.count();
    }
}

// Key, text, mouse, window and drop events count as window events, and so does SDL_QUIT.
// Controller, joystick, audio-device, keymap and clipboard events do not. One zeroed event is
// reused with only its type changed.
TEST(WindowEvents, WhichEventsBelongToAWindow) {
    SDL_Event event{};
    for (Uint32 type : {SDL_QUIT, SDL_KEYDOWN, SDL_TEXTINPUT, SDL_MOUSEMOTION, SDL_MOUSEWHEEL,
                        SDL_WINDOWEVENT, SDL_DROPFILE}) {
        event.type = type;
        EXPECT_TRUE(is_window_event(event)) << type;
    }
    for (Uint32 type : {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERDEVICEADDED, SDL_JOYAXISMOTION,
                        SDL_AUDIODEVICEADDED, SDL_KEYMAPCHANGED, SDL_CLIPBOARDUPDATE}) {
        event.type = type;
        EXPECT_FALSE(is_window_event(event)) << type;
    }
    // SDL_QUIT carries no window, so event_window_id gives an empty result. A key event reports
    // the windowID stored in its key member.
    event.type = SDL_QUIT;
    EXPECT_FALSE(event_window_id(event));
    event.type = SDL_KEYUP;
    event.key.windowID = 7;
    EXPECT_EQ(event_window_id(event), 7u);
}

// Each test builds a game project in its own temporary directory and captures log output into
// log_. The recording runtime's calls are read back line by line from res/calls.txt, and size
// requests are handed to it through res/request.txt.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No SDL window can be created without an X display, so the test is skipped before the
        // project and logger are set up.
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no DISPLAY: window tests need an X server (xvfb-run -a ctest)";
        }
        test::make_game_project(dir_ / "game", "", "TITLE = test\n");
        // hot_reload messages pass at info and everything else only at warning. The captured text
        // is what the hot-reload failure test searches.
        logging::install_logger_for_test(
            "hot_reload: info, default: warning", false,
            [this](std::string_view line) { log_ += line; }, [] { return std::tm{}; });
    }
    void TearDown() override { logging::remove_logger_for_test(); }

    // The paths follow the project layout under dir_/game. runtime_kind picks which test runtime
    // library gets loaded, for example "version_2" for the ABI mismatch case. The normal and
    // hot-reloaded runtime paths name the same file.
    StartupRecord record(std::string_view runtime_kind = "recording") {
        StartupRecord r;
        ProjectPaths& paths = r.project_paths;
        paths.build_data_directory_path = dir_ / "game" / "target" / "debug" / "data";
        paths.game_project_directory_path = dir_ / "game";
        paths.resources_directory_path = dir_ / "game" / "res";
        paths.source_directory_path = dir_ / "game" / "src";
        paths.config_file_path = paths.resources_directory_path / "config.ini";
        paths.runtime_library_path = test::fake_runtime(runtime_kind);
        paths.hot_reloaded_runtime_library_path = paths.runtime_library_path;
        paths.game_library_path = paths.build_data_directory_path / "libzunt_game.so";
        paths.hot_reloaded_game_library_path =
            paths.build_data_directory_path / "libzunt_game_hot_reloaded.so";
        // The death test below labels false as the shared-library mode, which is the mode in which
        // the recording library's calls are observed.
        r.runtime_in_process = false;
        r.window_start_settings.attributes.title = "app test";
        // This 320x200 inner size is what the create line and the later resize line report back.
        r.window_start_settings.attributes.inner_width = 320;
        r.window_start_settings.attributes.inner_height = 200;
        // A 2x2 RGBA icon needs 2*2*4 = 16 bytes.
        r.window_start_settings.attributes.icon = IconImage{2, 2, std::vector<uint8_t>(16, 0xFF)};
        // The first redraw measures its elapsed time from this instant, so moving it back
        // simulates a stall before the first frame.
        r.previous_frame_time = std::chrono::steady_clock::now();
        r.last_hot_reload_check_time = r.previous_frame_time;
        return r;
    }

    fs::path resources() const { return dir_ / "game" / "res"; }
    // Writes "width height". The recording runtime returns this size on its next
    // take_window_size_request.
    void request_size(uint32_t width, uint32_t height) {
        std::ofstream(resources() / "request.txt") << width << " " << height << "\n";
    }
    // The calls recorded since the last look.
    std::vector<std::string> calls() {
        std::vector<std::string> all;
        std::ifstream in(resources() / "calls.txt");
        std::string line;
        while (std::getline(in, line)) {
            all.push_back(line);
        }
        // seen_ counts the lines already handed out, so only lines appended since the previous
        // call come back. Calling calls() and dropping the result is how tests discard setup lines
        // such as create and the first update.
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }

    // Sets only the union member that matches the type, with window_id in it: scancode A, motion
    // (12, 34), a vertical wheel of 1.5, or the right button. Any other type keeps only its type.
    static SDL_Event window_event(Uint32 type, uint32_t window_id) {
        SDL_Event event{};
        event.type = type;
        switch (type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                event.key.windowID = window_id;
                event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                event.key.keysym.scancode = SDL_SCANCODE_A;
                break;
            case SDL_MOUSEMOTION:
                event.motion.windowID = window_id;
                event.motion.x = 12;
                event.motion.y = 34;
                break;
            case SDL_MOUSEWHEEL:
                event.wheel.windowID = window_id;
                event.wheel.preciseX = 0.0f;
                event.wheel.preciseY = 1.5f;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                event.button.windowID = window_id;
                event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                event.button.button = SDL_BUTTON_RIGHT;
                break;
            case SDL_TEXTINPUT:
                event.text.windowID = window_id;
                break;
            default:
                break;
        }
        return event;
    }
    // Builds an SDL_WINDOWEVENT whose event field holds the change, such as
    // SDL_WINDOWEVENT_SIZE_CHANGED or SDL_WINDOWEVENT_FOCUS_LOST.
    static SDL_Event window_change(Uint8 change, uint32_t window_id) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = window_id;
        event.window.event = change;
        return event;
    }

    test::TempDir dir_;
    std::string log_;
    // Number of calls.txt lines that calls() has already returned.
    size_t seen_ = 0;
};

// resumed is expected to create the runtime, run one update with 0, and then take the pending size
// request. The window therefore ends 400 wide although it was created at 320x200.
TEST_F(AppTest, ResumedCreatesTheRuntimeAppliesTheRequestAndShowsTheWindow) {
    request_size(400, 300);
    App app(record());
    app.resumed();
    ASSERT_TRUE(app.window());
    const std::string res = resources().string();
    // Dropping the trailing "res" (3 characters) from the resources path gives the game folder
    // with its slash, for example .../game/res becomes .../game/, before target/debug/data is
    // appended.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "create size=48 320x200 game=" + res.substr(0, res.size() - 3) +
                               "target/debug/data/libzunt_game.so resources=" + res +
                               " config=" + res + "/config.ini window_refs=2",
                           "update 0",
                           "take_window_size_request 400x300",
                       }));
    EXPECT_EQ(app.window()->pixel_size().width, 400u);
    // WindowAttributes::visible defaults to false and the record leaves it unset, so resumed
    // itself has to show the window.
    EXPECT_NE(SDL_GetWindowFlags(app.window()->sdl_window()) & SDL_WINDOW_SHOWN, 0u);
    int min_width = 0;
    int min_height = 0;
    SDL_GetWindowMinimumSize(app.window()->sdl_window(), &min_width, &min_height);
    // The minimum of 100 comes from WindowAttributes' default minimum sizes, which the record does
    // not change.
    EXPECT_EQ(min_width, 100);
    EXPECT_EQ(min_height, 100);
    // The record holds the window, the runtime's copy and the creation context's.
    EXPECT_EQ(app.window()->reference_count(), 3u);
    ASSERT_TRUE(app.runtime_create_context());
    EXPECT_EQ(app.runtime_create_context()->config_path, res + "/config.ini");

    // A second call changes nothing.
    app.resumed();
    // An empty result shows that the second call made no second create and no second update.
    EXPECT_TRUE(calls().empty());
}

// With fullscreen set, the window becomes desktop fullscreen after creation. The create line must
// carry whatever size the App reports at that point, which need not be 320x200.
TEST_F(AppTest, FullscreenIsAppliedOnceTheWindowExists) {
    StartupRecord r = record();
    r.window_start_settings.fullscreen = true;
    App app(std::move(r));
    app.resumed();
    ASSERT_TRUE(app.window());
    EXPECT_EQ(SDL_GetWindowFlags(app.window()->sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    // The runtime was created with the size the window has.
    EXPECT_EQ(calls().front().find("create size=48 " + std::to_string(app.width()) + "x" +
                                   std::to_string(app.height())),
              0u);
}

// Each event is expected to reach the runtime first as a generic window_event line, and then, for
// kinds the App translates, as a specific call such as key_event or mouse_button.
TEST_F(AppTest, EventsAreForwardedWindowEventFirst) {
    App app(record());
    app.resumed();
    // Drops the create, update and size-request lines so the comparison starts at the first
    // forwarded event.
    calls();
    const uint32_t id = app.window()->id();

    app.window_event(window_event(SDL_KEYDOWN, id));
    app.window_event(window_event(SDL_MOUSEMOTION, id));
    app.window_event(window_event(SDL_MOUSEWHEEL, id));
    app.window_event(window_event(SDL_MOUSEBUTTONDOWN, id));
    app.window_event(window_event(SDL_MOUSEBUTTONUP, id));
    app.window_event(window_event(SDL_TEXTINPUT, id));
    // SIZE_CHANGED yields a resize call carrying the window's current 320x200.
    app.window_event(window_change(SDL_WINDOWEVENT_SIZE_CHANGED, id));
    // Another window's events and keys with no focus window.
    app.window_event(window_event(SDL_KEYDOWN, id + 1));
    app.window_event(window_event(SDL_KEYUP, 0));
    const std::string window_event_line = "window_event " + std::to_string(SDL_WINDOWEVENT);
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "window_event " + std::to_string(SDL_KEYDOWN),
                           "key_event " + std::to_string(SDL_SCANCODE_A) + " pressed",
                           "window_event " + std::to_string(SDL_MOUSEMOTION),
                           "cursor_position 12.000000 34.000000",
                           "window_event " + std::to_string(SDL_MOUSEWHEEL),
                           "mouse_wheel_line 0.000000 1.500000",
                           "window_event " + std::to_string(SDL_MOUSEBUTTONDOWN),
                           "mouse_button 1 pressed",
                           "window_event " + std::to_string(SDL_MOUSEBUTTONUP),
                           "mouse_button 1 released",
                           "window_event " + std::to_string(SDL_TEXTINPUT),
                           window_event_line,
                           "resize 320x200",
                           "window_event " + std::to_string(SDL_KEYUP),
                           "key_event " + std::to_string(SDL_SCANCODE_A) + " released",
                       }));

    // A flipped wheel is turned back; extra buttons keep SDL's number.
    SDL_Event wheel = window_event(SDL_MOUSEWHEEL, id);
    // SDL_MOUSEWHEEL_FLIPPED negates both axes: 1.5 becomes -1.5, and 0 becomes -0, printed as
    // -0.000000.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    app.window_event(wheel);
    SDL_Event extra = window_event(SDL_MOUSEBUTTONDOWN, id);
    extra.button.button = 6;
    app.window_event(extra);
    std::vector<std::string> more = calls();
    // Four lines are expected, because each event brings its generic window_event line first. Only
    // more[1] and more[3] hold the translated calls.
    ASSERT_EQ(more.size(), 4u);
    EXPECT_EQ(more[1], "mouse_wheel_line -0.000000 -1.500000");
    EXPECT_EQ(more[3], "mouse_button 11 pressed");
}

// A window that loses focus, or is hidden, while buttons are held gets no
// release for them: each held button is released once, so the next click is
// a new press.
TEST_F(AppTest, LosingFocusReleasesEveryHeldMouseButton) {
    App app(record());
    app.resumed();
    const uint32_t id = app.window()->id();
    const std::string focus_lost_line = "window_event " + std::to_string(SDL_WINDOWEVENT);
    // Focus loss, hiding and minimizing are each tested from the same history: left pressed and
    // released, right pressed twice. Only right is still held when the change arrives.
    for (const Uint8 change : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_HIDDEN,
                               SDL_WINDOWEVENT_MINIMIZED}) {
        SCOPED_TRACE(static_cast<int>(change));
        calls();
        SDL_Event left = window_event(SDL_MOUSEBUTTONDOWN, id);
        left.button.button = SDL_BUTTON_LEFT;
        app.window_event(left);
        // Right is pressed again with no release in between. The single "released" line later
        // shows that held state is kept per button, not as a press count.
        app.window_event(window_event(SDL_MOUSEBUTTONDOWN, id));  // right
        SDL_Event left_up = left;
        left_up.type = SDL_MOUSEBUTTONUP;
        left_up.button.state = SDL_RELEASED;
        app.window_event(left_up);
        app.window_event(window_event(SDL_MOUSEBUTTONDOWN, id));  // right again
        calls();
        app.window_event(window_change(change, id));
        // The same change is sent twice to check that the release happens only once. The second
        // change produces just its window_event line.
        app.window_event(window_change(change, id));
        EXPECT_EQ(calls(), (std::vector<std::string>{
                               focus_lost_line,
                               "mouse_button 1 released",
                               focus_lost_line,
                           }));
    }
}

// previous_frame_time is pushed 2 s into the past, so the first redraw's elapsed time is over the
// cap.
TEST_F(AppTest, FramesPassClampedTimesAndTheCloseRequestEndsEverything) {
    StartupRecord r = record();
    r.previous_frame_time -= 2s;  // a stall before the first frame
    App app(std::move(r));
    app.resumed();
    calls();

    // No redraw is pending until about_to_wait asks for one, and taking the request then reports
    // true.
    EXPECT_FALSE(app.take_redraw_request());
    app.about_to_wait();
    EXPECT_TRUE(app.take_redraw_request());
    app.redraw_requested();
    request_size(500, 400);
    app.redraw_requested();
    std::vector<std::string> frames = calls();
    ASSERT_EQ(frames.size(), 3u);
    // The 2 s stall is clamped to 100'000'000 ns. The second redraw follows at once, so its time
    // is expected to be below the cap.
    EXPECT_EQ(frames[0], "update 100000000");
    EXPECT_EQ(frames[1].rfind("update ", 0), 0u);
    EXPECT_LT(std::stoull(frames[1].substr(7)), 100'000'000u);
    // The size request written between the two redraws is taken during the second one, after that
    // redraw's update.
    EXPECT_EQ(frames[2], "take_window_size_request 500x400");

    const uint32_t id = app.window()->id();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // SDL_QUIT is forwarded as a window_event, and then the runtime is destroyed. That leaves
    // runtime_host empty and exit_requested set.
    app.window_event(quit);
    EXPECT_TRUE(app.exit_requested());
    EXPECT_FALSE(app.runtime_host());
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"window_event " + std::to_string(SDL_QUIT), "destroy"}));
    // The runtime library is closed, and later events go nowhere.
    void* handle = dlopen(test::fake_runtime("recording").c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD returns null for a library that is not loaded, so this shows the library itself
    // was unloaded and not only the host dropped.
    EXPECT_EQ(handle, nullptr);
    app.window_event(window_event(SDL_KEYDOWN, id));
    app.redraw_requested();
    EXPECT_TRUE(calls().empty());
    // The window goes with the record; the runtime released its reference.
    EXPECT_EQ(app.window()->reference_count(), 2u);
}

TEST_F(AppTest, WindowCloseEventIsACloseRequestToo) {
    App app(record());
    app.resumed();
    calls();
    // SDL_WINDOWEVENT_CLOSE for the App's own window ends things the same way SDL_QUIT does, with
    // destroy as the last runtime call.
    app.window_event(window_change(SDL_WINDOWEVENT_CLOSE, app.window()->id()));
    EXPECT_TRUE(app.exit_requested());
    EXPECT_EQ(calls().back(), "destroy");
}

TEST_F(AppTest, ResizeWithoutARuntimeIsKeptForTheNextOne) {
    App app(record());
    app.resumed();
    app.runtime_host().reset();  // as after a failed runtime swap
    SDL_SetWindowSize(app.window()->sdl_window(), 640, 360);
    // On SIZE_CHANGED the App reads the new size from the window and keeps it, even though no
    // runtime is there to receive it.
    app.window_event(window_change(SDL_WINDOWEVENT_SIZE_CHANGED, app.window()->id()));
    EXPECT_EQ(app.width(), 640u);
    EXPECT_EQ(app.height(), 360u);
    app.redraw_requested();  // no runtime: no update, no crash
    EXPECT_FALSE(app.exit_requested());
}

TEST_F(AppTest, FailedHotReloadCheckIsLoggedAndTheHostGoesOn) {
    StartupRecord r = record();
    r.hot_reload_active = true;
    r.project_paths.engine_source_directory_path = dir_.path();
    int checks = 0;
    // The injected check takes the place of the real hot-reload check and fails every time. Each
    // failure is expected to be logged under hot_reload while updates go on.
    App app(std::move(r), [&](App&) -> Status {
        ++checks;
        return fail("zunt_launcher build hot-reload failed");
    });
    app.resumed();
    calls();
    app.redraw_requested();
    app.redraw_requested();
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(calls().size(), 2u) << "both frames were updated";
    EXPECT_NE(log_.find("hot_reload"), std::string::npos) << log_;
    EXPECT_NE(log_.find("Hot reload failed: zunt_launcher build hot-reload failed"),
              std::string::npos)
        << log_;
    EXPECT_FALSE(app.exit_requested());
}

TEST_F(AppTest, WindowCreationFailuresStopTheProgram) {
    // The threadsafe style re-executes the test binary for each EXPECT_EXIT instead of forking the
    // current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The version_2 library reports an engine ABI version the host does not accept, and startup
    // exits with code 1.
    EXPECT_EXIT(
        {
            App app(record("version_2"));
            app.resumed();
        },
        ::testing::ExitedWithCode(1),
        "Failed to load runtime: Engine ABI version mismatch runtime 2 host 1");
    // As the expected message shows, the recording runtime fails create for a config path inside a
    // fail_create folder.
    EXPECT_EXIT(
        {
            StartupRecord r = record();
            r.project_paths.config_file_path = dir_ / "fail_create" / "config.ini";
            App app(std::move(r));
            app.resumed();
        },
        ::testing::ExitedWithCode(1),
        "RuntimeHost.create failed: engine create failed: recorded failure");
    // hot_reload_active with no engine_source_directory_path is expected to end the program with
    // code 1.
    EXPECT_EXIT(
        {
            StartupRecord r = record();
            r.hot_reload_active = true;
            App app(std::move(r));
            app.resumed();
        },
        ::testing::ExitedWithCode(1), "engine_source_directory_path missing for hot reload");
}

TEST_F(AppTest, AGameLibraryInAFolderOthersCanWriteStopsStartUpInEitherMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path data = dir_ / "game" / "target" / "debug" / "data";
    // An empty file is enough, because the refusal depends on the folder's permissions, not on the
    // library's contents.
    test::write_file(data / "libzunt_game.so", "");
    // Adding others-write without a sticky bit turns data into a folder that code must not be
    // loaded from.
    fs::permissions(data, fs::perms::others_write, fs::perm_options::add);
    // Both the in-process and the shared-library mode are expected to refuse the game library.
    for (const bool in_process : {true, false}) {
        SCOPED_TRACE(in_process ? "in-process" : "shared library");
        EXPECT_EXIT(
            {
                StartupRecord r = record();
                r.runtime_in_process = in_process;
                App app(std::move(r));
                app.resumed();
            },
            ::testing::ExitedWithCode(1),
            // (The test runs again in the child, in a temporary folder of its own.)
            "Error: Refusing game library /.*/data/libzunt_game\\.so: /.*/data is writable by "
            "every "
            "user and has no sticky bit");
    }
    // Removes others-write again so the data folder goes back to its earlier permissions.
    fs::permissions(data, fs::perms::others_write, fs::perm_options::remove);
}

}  // namespace
}  // namespace zunt::native
