// The C table against real game libraries and a real (hidden) window, with the
// recording renderer in place of the GPU one (the GPU one where a test says
// so). Needs an X server.
#include <dlfcn.h>
#include <malloc.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api.hpp"
#include "engine_test_support.hpp"
#include "gpu_test_support.hpp"
#include "graphics/renderer.hpp"
#include "runtime.hpp"
#include "window/window.hpp"

#ifndef ZUNT_TEST_LIBRARY_DIR
#error "ZUNT_TEST_LIBRARY_DIR must name the folder of the test game libraries"
#endif

namespace zunt::runtime {
namespace {

namespace fs = std::filesystem;

// Tests the engine's C function table end to end through get_zunt_engine_api_v1: create, destroy,
// update, input, resize, size requests and game reloads, all against real libraries from
// ZUNT_TEST_LIBRARY_DIR. The fixture makes a temporary folder with a config.ini whose first line
// points the test game at a journal file. The game writes lines such as start, shutdown, released
// and unloaded there, so tests can read back the order of its lifecycle. args_for fills a
// CreateArgs from strings kept in the fixture. recording_factory stands in for the renderer
// factory, noting the configured window size and failing on demand. is_loaded and is_mapped check
// whether a library is still present.
const fs::path kLibraries = ZUNT_TEST_LIBRARY_DIR;

// For example, "test_game" gives <library dir>/libtest_game.so, the same spelling the expected
// error messages use.
std::string library(std::string_view name) {
    return (kLibraries / ("lib" + std::string(name) + ".so")).string();
}

bool is_loaded(const std::string& path) {
    // RTLD_NOLOAD never loads the library; it returns a handle only if the library is already
    // loaded. That handle adds a reference, which the dlclose below gives back so the check leaves
    // no trace.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

// Looks for the path in the process's memory map instead of asking the loader, so it also catches
// a file that was mapped without being left loaded. It never calls dlopen on the file itself.
bool is_mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(path) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A missing file gives an empty list, which is how tests see that the game never wrote to its
// journal.
std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// What the renderer factory was given, per engine built.
struct RendererCall {
    // Empty when config.ini has no integer under the key the factory looked up.
    std::optional<int64_t> width;
    std::optional<int64_t> height;
};

class RuntimeTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skips before mkdtemp, so dir_ stays empty and TearDown has nothing to remove.
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no DISPLAY: the runtime's tests need an X server (xvfb-run -a ctest)";
        }
        gpu::testing_support::prepare_gpu_test_process();
        char pattern[] = "/tmp/zunt_runtime_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        platform::WindowSettings settings;
        settings.title = "runtime test";
        settings.width = 320;
        settings.height = 180;
        settings.visible = false;
        Result<platform::WindowRef> window = platform::Window::create(settings);
        ASSERT_TRUE(window) << window.error()->display();
        window_ = std::move(*window);
        // An empty config still gets the journal line, so every test's game writes to the
        // fixture's journal.
        write_config("");
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        if (!dir_.empty()) {
            fs::remove_all(dir_, ignored);
        }
    }

    // config.ini with the journal line in front of `text`.
    void write_config(const std::string& text) {
        // Opening the stream truncates the file, so each call replaces the whole configuration
        // rather than adding to it.
        std::ofstream(config_path()) << "TEST_JOURNAL = " << journal_path().string() << "\n"
                                     << text;
    }
    fs::path config_path() const { return dir_ / "config.ini"; }
    fs::path journal_path() const { return dir_ / "journal.txt"; }
    std::vector<std::string> journal() const { return read_lines(journal_path()); }

    // A record for `game` with a new window reference; the strings live in
    // the fixture.
    CreateArgs args_for(const std::string& game) {
        // The strings are stored in fixture members so the c_str pointers in the record stay valid
        // after this returns. A later call overwrites them, so only the latest record's pointers
        // remain usable.
        game_path_ = game;
        resources_path_ = dir_.string();
        config_text_ = config_path().string();
        CreateArgs args;
        // share() takes a new reference to the window, and detach() hands it to the record. That
        // is why the reference count is 2 while a runtime holds it and back to 1 once creation
        // fails or destroy runs.
        args.window_ptr = window_.share().detach();
        args.game_dylib_path = game_path_.c_str();
        args.resources_path = resources_path_.c_str();
        args.config_path = config_text_.c_str();
        args.width = 1280;
        args.height = 720;
        return args;
    }

    RendererFactory recording_factory() {
        // The shared GPU argument is left untouched here, since the recording renderer needs no
        // device.
        return [this](platform::WindowRef, EngineConfig config,
                      std::shared_ptr<RendererGpu>&) -> Result<std::unique_ptr<ZuntRenderer>> {
            RendererCall call;
            if (auto width = config.get_int("WINDOW_WIDTH")) {
                call.width = *width;
            }
            if (auto height = config.get_int("WINDOW_HEIGHT")) {
                call.height = *height;
            }
            // The call is recorded before the optional failure, so tests see the size that was
            // offered even when building the renderer fails.
            renderer_calls_.push_back(call);
            if (renderer_error_) {
                return fail(*renderer_error_);
            }
            return std::make_unique<testing::RecordingRenderer>(testing::make_journal());
        };
    }

    // Creates through the table's contract with the recording renderer.
    Runtime* create_ok(const std::string& game) {
        CreateArgs args = args_for(game);
        Runtime* runtime = nullptr;
        // On failure, the EXPECT records the last error and a null runtime is returned, so callers
        // stop with ASSERT_NE.
        EXPECT_EQ(create_with_renderer_factory(&args, &runtime, recording_factory()), 0)
            << api_.last_error_utf8();
        return runtime;
    }
    // Expects creation to fail and returns the last error.
    std::string create_error(CreateArgs args) {
        // A non-null sentinel that is never dereferenced, used to detect whether a failing create
        // writes to out_engine at all.
        Runtime* runtime = reinterpret_cast<Runtime*>(0x1);
        EXPECT_EQ(create_with_renderer_factory(&args, &runtime, recording_factory()), 1);
        EXPECT_EQ(runtime, reinterpret_cast<Runtime*>(0x1)) << "nothing is written on failure";
        return api_.last_error_utf8();
    }

    // The table is fetched once. LayoutAndEntries shows that each call returns the same pointer.
    const API& api_ = *get_zunt_engine_api_v1();
    fs::path dir_;
    platform::WindowRef window_;
    std::string game_path_, resources_path_, config_text_;
    std::vector<RendererCall> renderer_calls_;
    std::optional<std::string> renderer_error_;
};

TEST(RuntimeTable, LayoutAndEntries) {
    const API* api = get_zunt_engine_api_v1();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api, get_zunt_engine_api_v1());
    // The table's declared size, 128 bytes, and abi_version 1 are what a host compares before
    // using the entries.
    EXPECT_EQ(api->size, 128u);
    EXPECT_TRUE(has_create_with_gpu(*api));
    EXPECT_EQ(api->abi_version, 1u);
    EXPECT_EQ(api->reserved, nullptr);
}

// A runtime library's own logger takes config.ini's levels as the host reads
// them: quotes dropped, keys under a section not seen.
TEST(RuntimeLogLevels, ReadAsTheHostReadsThem) {
    // The fallback whenever config.ini yields no top-level LOG_LEVELS the way the host reads it.
    const std::string defaults = logging::get_default_log_levels();
    struct Case {
        const char* config;
        std::string levels;
    };
    // The cases show that a key under [dev] is ignored, that the lower-case log_levels_release key
    // takes precedence over LOG_LEVELS, and that one line without "=" discards even the valid line
    // before it.
    const Case cases[] = {
        {"LOG_LEVELS = \"engine: debug\"\n", "engine: debug"},
        {"[dev]\nLOG_LEVELS = engine: debug\n", defaults},
        {"LOG_LEVELS = engine: warn\n[dev]\nLOG_LEVELS = engine: debug\n", "engine: warn"},
        {"LOG_LEVELS = engine: warn\nlog_levels_release = rendering: error\n", "rendering: error"},
        {"", defaults},
        {"LOG_LEVELS = engine: debug\nno value here\n", defaults},  // the host stops on it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(library_log_levels(c.config), c.levels) << c.config;
    }
}

TEST(RuntimeTable, LastErrorIsEmptyOnAThreadThatNeverFailed) {
    std::string seen = "unset";
    // The new thread made no calls that could fail, so it must see an empty string, not "unset"
    // and not another thread's earlier error.
    std::thread([&] { seen = get_zunt_engine_api_v1()->last_error_utf8(); }).join();
    EXPECT_EQ(seen, "");
}

TEST(RuntimeTable, CallsWithNullRuntimeDoNothingOrFail) {
    const API& api = *get_zunt_engine_api_v1();
    Runtime* out = nullptr;
    EXPECT_EQ(api.create(nullptr, &out), 1);
    EXPECT_STREQ(api.last_error_utf8(), "create: args or out_engine is null");
    CreateArgs args;
    EXPECT_EQ(api.create(&args, nullptr), 1);
    EXPECT_STREQ(api.last_error_utf8(), "create: args or out_engine is null");
    // A default CreateArgs has a null window_ptr. That check comes after the null checks on the
    // arguments, and out stays untouched.
    EXPECT_EQ(api.create(&args, &out), 1);
    EXPECT_STREQ(api.last_error_utf8(), "create: window_ptr is null");
    EXPECT_EQ(out, nullptr);

    // Each entry called with a null runtime returns without effect. Only reload_game reports it as
    // an error.
    api.destroy(nullptr);
    api.update(nullptr, 16'000'000);
    api.resize(nullptr, 640, 480);
    api.window_event(nullptr, nullptr);
    api.key_event(nullptr, nullptr);
    api.mouse_button(nullptr, 0, true);
    api.mouse_delta(nullptr, 1.0, 2.0);
    api.cursor_position(nullptr, 1.0, 2.0);
    api.mouse_wheel_line(nullptr, 1.0f, 2.0f);
    uint32_t width = 7;
    uint32_t height = 9;
    // The request query fails and leaves the output variables as they were, so 7 is still there
    // afterwards.
    EXPECT_FALSE(api.take_window_size_request(nullptr, &width, &height));
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(api.reload_game(nullptr, "libgame.so"), 1);
    EXPECT_STREQ(api.last_error_utf8(), "reload_game: engine is null");
    // A successful call leaves the last error as it was.
    EXPECT_STREQ(api.last_error_utf8(), "reload_game: engine is null");
}

TEST_F(RuntimeTableTest, CreateFailuresNameTheirCauseAndReleaseTheWindow) {
    const std::string missing = (dir_ / "libmissing.so").string();
    struct Case {
        std::string name;
        std::function<void(CreateArgs&)> change;
        std::string error;
    };
    // Each case breaks one field of an otherwise valid record. The indexes in the UTF-8 errors
    // count bytes: "/tmp/" is five bytes, so the bad byte is at index 5, and "res" puts the cut
    // sequence at index 3.
    const std::vector<Case> cases = {
        {"null game path", [](CreateArgs& a) { a.game_dylib_path = nullptr; }, "null cstr"},
        {"null resources path", [](CreateArgs& a) { a.resources_path = nullptr; }, "null cstr"},
        {"null config path", [](CreateArgs& a) { a.config_path = nullptr; }, "null cstr"},
        {"game path not UTF-8", [](CreateArgs& a) { a.game_dylib_path = "/tmp/\xFF.so"; },
         "invalid utf-8 sequence of 1 bytes from index 5"},
        {"resources path cut short", [](CreateArgs& a) { a.resources_path = "res\xE2\x82"; },
         "incomplete utf-8 byte sequence from index 3"},
        {"missing library", [&](CreateArgs& a) { a.game_dylib_path = missing.c_str(); },
         "Failed to load game dynamic library at " + missing + ": " + missing +
             ": cannot open shared object file: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreateArgs args = args_for(library("test_game"));
        c.change(args);
        EXPECT_EQ(create_error(args), c.error);
        // Checked on every case: the window reference the record carried was released even though
        // creation failed.
        EXPECT_EQ(window_->reference_count(), 1u) << "the record's reference was released";
    }
    // Every one of these failures happens before the renderer factory is reached.
    EXPECT_TRUE(renderer_calls_.empty());
}

TEST_F(RuntimeTableTest, BrokenGameLibrariesFailClearly) {
    struct Case {
        std::string kind;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"null_block", "get_game in " + library("broken_null_block") + " returned null"},
        {"null_object", "get_game in " + library("broken_null_object") +
                            " returned a game object with a null object"},
        {"null_operations", "get_game in " + library("broken_null_operations") +
                                " returned a game object with a null operations table"},
        {"null_start", "get_game in " + library("broken_null_start") +
                           " returned a game object with a null start operation"},
        {"no_get_game", "Missing symbol get_game: " + library("broken_no_get_game") +
                            ": undefined symbol: get_game. A game library defines it with "
                            "ZUNT_EXPORT_GAME(YourGame) in one of its source files "
                            "(zunt_game_api.hpp)"},
        // Resolved at load: the missing symbol is an error now, not a crash
        // in the middle of a frame.
        {"undefined_symbol", "Failed to load game dynamic library at " +
                                 library("broken_undefined_symbol") + ": " +
                                 library("broken_undefined_symbol") +
                                 ": undefined symbol: zunt_test_symbol_nobody_defines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each kind names its own broken library, for example null_start gives
        // libbroken_null_start.so.
        const std::string path = library("broken_" + c.kind);
        EXPECT_EQ(create_error(args_for(path)), c.error);
        // After a failure the library must be closed again, whether the failure came from dlopen,
        // from dlsym or from checking what get_game returned.
        EXPECT_FALSE(is_loaded(path)) << "the library was closed again";
        EXPECT_EQ(window_->reference_count(), 1u);
    }
}

// Cut short, the library would stop the process with SIGBUS inside the
// loader; it is refused with the usual message instead.
TEST_F(RuntimeTableTest, ATruncatedGameLibraryIsRefusedBeforeLoading) {
    const fs::path cut = dir_ / "libtruncated.so";
    fs::copy_file(library("test_game"), cut);
    // Cut to 4096 bytes like the library check's own test, so only the segments are missing.
    fs::resize_file(cut, 4096);
    const std::string error = create_error(args_for(cut.string()));
    EXPECT_EQ(error.rfind("Failed to load game dynamic library at " + cut.string() +
                              ": not a loadable shared library for this machine: segment ",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find("the file is truncated or corrupt"), std::string::npos) << error;
    // The refusal comes before dlopen, so the cut file never appears in the process's memory map.
    EXPECT_FALSE(is_mapped(cut.string()));
    EXPECT_EQ(window_->reference_count(), 1u);
}

TEST_F(RuntimeTableTest, RendererAndGameStartFailuresReachTheLastError) {
    // The factory fails after recording its call, so the library is loaded and the game object
    // exists when the renderer fails.
    renderer_error_ = "Failed to create surface";
    EXPECT_EQ(create_error(args_for(library("test_game"))), "Failed to create surface");
    // The game object went with the failed renderer, before the library
    // (releasing it afterwards would call into unmapped code).
    EXPECT_TRUE(journal().empty()) << "the game never started";
    EXPECT_FALSE(is_loaded(library("test_game")));

    renderer_error_.reset();
    fs::remove(journal_path());
    // The test game reads TEST_START_ERROR and fails its start with that text. The expected error
    // carries the same bytes after "error: ".
    write_config("TEST_START_ERROR = no level \xE2\x9C\x97\n");
    const std::string error = create_error(args_for(library("test_game")));
    EXPECT_NE(error.find("Game"), std::string::npos) << error;
    EXPECT_NE(error.find("error: no level \xE2\x9C\x97"), std::string::npos) << error;
    // A game whose start failed is released and its library unloaded without a shutdown line.
    EXPECT_EQ(journal(), (std::vector<std::string>{"start", "released", "unloaded"}));
    EXPECT_EQ(window_->reference_count(), 1u);
}

TEST_F(RuntimeTableTest, WindowSizeFromConfigWinsOverTheRecordWhenValid) {
    struct Case {
        std::string config;
        int64_t width;
        int64_t height;
    };
    // The cases show that each dimension is judged on its own: a value that is not a number, that
    // is below 1 or that is above 8192 falls back to the record's 1280 or 720, while 8192 is kept.
    const std::vector<Case> cases = {
        {"", 1280, 720},
        {"WINDOW_WIDTH = 1024\n", 1024, 720},
        {"WINDOW_WIDTH = 1024\nWINDOW_HEIGHT = 600\n", 1024, 600},
        {"WINDOW_WIDTH = wide\n", 1280, 720},
        {"WINDOW_WIDTH = -1\nWINDOW_HEIGHT = 0\n", 1280, 720},
        {"WINDOW_WIDTH = 8193\nWINDOW_HEIGHT = 8192\n", 1280, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        write_config(c.config);
        // Cleared for each case so the check below sees exactly the one factory call this creation
        // made.
        renderer_calls_.clear();
        Runtime* runtime = create_ok(library("test_game"));
        ASSERT_NE(runtime, nullptr);
        ASSERT_EQ(renderer_calls_.size(), 1u);
        EXPECT_EQ(renderer_calls_[0].width, c.width);
        EXPECT_EQ(renderer_calls_[0].height, c.height);
        // The configuration holds the size the renderer was given, including the record's value
        // when the file's value was refused.
        EXPECT_EQ(*runtime->config().get_int("WINDOW_WIDTH"), c.width);
        // The engine itself starts at the window's real size.
        EXPECT_EQ(runtime->engine()->window_size(), (Extent2D{1280, 720}));
        api_.destroy(runtime);
    }
    // A configuration file that cannot be read is an empty configuration.
    fs::remove(config_path());
    renderer_calls_.clear();
    Runtime* runtime = create_ok(library("test_game"));
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(renderer_calls_[0].width, 1280);
    // Two entries and no TEST_JOURNAL line, so the game writes no journal in this run.
    EXPECT_EQ(runtime->config().size(), 2u);
    api_.destroy(runtime);
    // So is one that never ends: it is read no further than the host reads it.
    fs::create_symlink("/dev/zero", config_path());
    runtime = create_ok(library("test_game"));
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(runtime->config().size(), 2u);
    api_.destroy(runtime);
}

TEST_F(RuntimeTableTest, DestroyShutsDownReleasesAndUnloadsTheGame) {
    const std::string path = library("test_game");
    Runtime* runtime = create_ok(path);
    ASSERT_NE(runtime, nullptr);
    EXPECT_TRUE(is_loaded(path));
    // Two references: the fixture's own and the one the runtime took over from the record.
    EXPECT_EQ(window_->reference_count(), 2u);
    api_.update(runtime, 16'000'000);
    api_.update(runtime, 16'000'000);
    api_.destroy(runtime);

    // The second journal line is compared with itself, so only its "presented " prefix is checked
    // below. The number after shutdown matches the frames run: 2 here after two updates, and
    // "shutdown 0" in the reload test, which makes no update before the game is shut down.
    EXPECT_EQ(journal(), (std::vector<std::string>{"start", journal()[1], "shutdown 2", "released",
                                                   "unloaded"}));
    EXPECT_EQ(journal()[1].rfind("presented ", 0), 0u);
    EXPECT_FALSE(is_loaded(path));
    // Checked both ways: no longer loaded and no longer mapped, so destroy really unloaded the
    // library.
    EXPECT_FALSE(is_mapped(path));
    EXPECT_EQ(window_->reference_count(), 1u);
}

TEST_F(RuntimeTableTest, UpdateSplitsNanosecondsIntoSecondsAndRemainder) {
    Runtime* runtime = create_ok(library("test_game"));
    ASSERT_NE(runtime, nullptr);
    struct Case {
        uint64_t nanoseconds;
        float milliseconds;
    };
    // 5.25 s does not fit 32 bits of nanoseconds: only a correct split gives
    // 5250 ms.
    for (const Case c : {Case{1'500'000'000, 1500.0f}, Case{5'250'000'000, 5250.0f},
                         Case{16'000'000, 16.0f}, Case{0, 0.0f}}) {
        api_.update(runtime, c.nanoseconds);
        EXPECT_FLOAT_EQ(runtime->engine()->frame_time_ms(), c.milliseconds) << c.nanoseconds;
    }
    api_.destroy(runtime);
}

TEST_F(RuntimeTableTest, MouseButtonCodesAndInputCalls) {
    Runtime* runtime = create_ok(library("test_game"));
    ASSERT_NE(runtime, nullptr);
    InputQueue& queue = runtime->engine()->input_queue();
    struct Case {
        uint32_t code;
        bool pressed;
        MouseButton button;
        uint16_t other;
    };
    // Codes 0 to 4 map to named buttons. From 5 on, the cases expect Other with button_number
    // equal to code - 5 kept to 16 bits: 7 gives 2, and 70'005 gives 70'000 - 65'536 = 4'464.
    const Case cases[] = {
        {0, true, MouseButton::Left, 0},    {1, true, MouseButton::Right, 0},
        {2, false, MouseButton::Middle, 0}, {3, true, MouseButton::Back, 0},
        {4, true, MouseButton::Forward, 0}, {5, true, MouseButton::Other, 0},
        {7, true, MouseButton::Other, 2},   {70'005, false, MouseButton::Other, 4'464},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Cleared for each case, so each call must add exactly one event.
        queue.clear();
        api_.mouse_button(runtime, c.code, c.pressed);
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_EQ(queue[0].kind, InputEventKind::MouseButton);
        EXPECT_EQ(static_cast<MouseButton>(queue[0].code), c.button);
        EXPECT_EQ(queue[0].button_number, c.other);
        EXPECT_EQ(queue[0].state, c.pressed ? ElementState::Pressed : ElementState::Released);
    }

    queue.clear();
    api_.cursor_position(runtime, 10.5, 20.25);
    api_.mouse_delta(runtime, -3.0, 4.0);
    api_.mouse_wheel_line(runtime, 0.0f, -2.0f);
    // One event for each call, in the order the calls were made.
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].kind, InputEventKind::MousePosition);
    EXPECT_FLOAT_EQ(queue[0].f32.x, 10.5f);
    EXPECT_EQ(queue[1].kind, InputEventKind::MouseDelta);
    EXPECT_FLOAT_EQ(queue[1].f32.x, -3.0f);
    // Wheel lines come as a movement record.
    EXPECT_EQ(queue[2].kind, InputEventKind::MouseDelta);
    EXPECT_FLOAT_EQ(queue[2].f32.x, 0.0f);
    EXPECT_FLOAT_EQ(queue[2].f32.y, -2.0f);
    api_.destroy(runtime);
}

// Through a whole frame: scrolls reach the frame's mouse movement, added to
// each other and to any other movement of the frame (none is lost); the
// next frame starts at zero again.
TEST_F(RuntimeTableTest, WheelLinesReachTheInputComponentAsSummedMovement) {
    Runtime* runtime = create_ok(library("test_game"));
    ASSERT_NE(runtime, nullptr);
    // One frame first, so the input below falls between two updates and is consumed by the second
    // one.
    api_.update(runtime, 16'000'000);
    api_.mouse_delta(runtime, -3.0, 4.0);
    api_.mouse_wheel_line(runtime, 1.5f, -2.0f);
    api_.mouse_wheel_line(runtime, 0.0f, -1.0f);
    api_.update(runtime, 16'000'000);
    // The pointer is read again after a later update, so the test relies on the global component
    // staying at the same address across frames.
    const InputComponent* input = *runtime->engine()->get_global_component<InputComponent>();
    // (-3, 4) + (1.5, -2) + (0, -1) = (-1.5, 1.0): the wheel lines are added into the movement,
    // while wheel_lines and wheel_pixels stay zero.
    EXPECT_EQ(input->mouse_delta, glm::vec2(-1.5f, 1.0f));
    EXPECT_EQ(input->wheel_lines, glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(input->wheel_pixels, glm::vec2(0.0f, 0.0f));

    api_.update(runtime, 16'000'000);
    EXPECT_EQ(input->mouse_delta, glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(input->wheel_lines, glm::vec2(0.0f, 0.0f));
    api_.destroy(runtime);
}

TEST_F(RuntimeTableTest, TakeWindowSizeRequest) {
    // The test game reads these keys and asks for a 640x480 window when it starts.
    write_config("TEST_REQUEST_WIDTH = 640\nTEST_REQUEST_HEIGHT = 480\n");
    Runtime* runtime = create_ok(library("test_game"));
    ASSERT_NE(runtime, nullptr);
    uint32_t width = 0;
    uint32_t height = 0;
    // A null output pointer on either side fails without consuming the request.
    EXPECT_FALSE(api_.take_window_size_request(runtime, &width, nullptr));
    EXPECT_FALSE(api_.take_window_size_request(runtime, nullptr, &height));
    // The request stayed.
    EXPECT_TRUE(api_.take_window_size_request(runtime, &width, &height));
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    // A request is handed out once; after that there is none until the game asks again.
    EXPECT_FALSE(api_.take_window_size_request(runtime, &width, &height));
    api_.destroy(runtime);
}

// After the window was resized, a reloaded game's renderer is built at the
// window's size, not at the size the window was created with; a minimised
// window's zero size keeps the last real one.
TEST_F(RuntimeTableTest, ReloadedRendererStartsAtTheWindowsCurrentSize) {
    write_config("WINDOW_WIDTH = 1024\nWINDOW_HEIGHT = 600\n");
    const std::string game = library("test_game");
    Runtime* runtime = create_ok(game);
    ASSERT_NE(runtime, nullptr);
    struct Step {
        uint32_t width;
        uint32_t height;
        int64_t renderer_width;
        int64_t renderer_height;
    };
    // The configured 1024x600 is the fallback whenever the window size is unusable, meaning either
    // dimension is 0 or above 8192. The engine's own window size, checked below, still takes every
    // value as given.
    const Step steps[] = {
        {1280, 720, 1280, 720},                     // the creation record's size, no resize yet
        {800, 500, 800, 500},   {0, 0, 1024, 600},  // minimised: the configured size
        {1600, 0, 1024, 600},                       // half a size is no size either
        {8193, 900, 1024, 600},                     // larger than any window
        {333, 222, 333, 222},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.width << "x" << step.height);
        // Only the first step has width 1280, and it skips the resize so the renderer sees the
        // size the window had at creation.
        if (step.width != 1280) {
            api_.resize(runtime, step.width, step.height);
        }
        renderer_calls_.clear();
        ASSERT_EQ(api_.reload_game(runtime, game.c_str()), 0) << api_.last_error_utf8();
        ASSERT_EQ(renderer_calls_.size(), 1u);
        EXPECT_EQ(renderer_calls_[0].width, step.renderer_width);
        EXPECT_EQ(renderer_calls_[0].height, step.renderer_height);
        EXPECT_EQ(runtime->engine()->window_size(), (Extent2D{step.width, step.height}));
    }
    // Reloads never reread config.ini, so the value read at creation is still there after all the
    // steps.
    EXPECT_EQ(*runtime->config().get_int("WINDOW_WIDTH"), 1024);
    api_.destroy(runtime);
}

TEST_F(RuntimeTableTest, ReloadGameToABrokenLibraryThenBack) {
    const std::string game = library("test_game");
    Runtime* runtime = create_ok(game);
    ASSERT_NE(runtime, nullptr);
    // This resize is the last one the engine sees before the broken reload drops it.
    api_.resize(runtime, 800, 600);

    // A bad path fails before anything changes.
    EXPECT_EQ(api_.reload_game(runtime, nullptr), 1);
    EXPECT_STREQ(api_.last_error_utf8(), "null cstr");
    EXPECT_NE(runtime->engine(), nullptr);
    EXPECT_EQ(api_.reload_game(runtime, ""), 1);
    // Both failures come before the running game is touched, so the engine is still there after
    // each of them.
    EXPECT_STREQ(api_.last_error_utf8(), "Failed to load game dynamic library: the path is empty");
    EXPECT_NE(runtime->engine(), nullptr);

    const std::string broken = library("broken_no_get_game");
    EXPECT_EQ(api_.reload_game(runtime, broken.c_str()), 1);
    EXPECT_EQ(std::string(api_.last_error_utf8()).rfind("Missing symbol get_game: ", 0), 0u)
        << api_.last_error_utf8();
    // A library without get_game is refused only after the old game was shut down and its library
    // unloaded, so the runtime is left with neither.
    EXPECT_EQ(runtime->engine(), nullptr);
    EXPECT_FALSE(runtime->has_game_library());
    EXPECT_FALSE(is_loaded(game)) << "the old library was closed";
    EXPECT_EQ(journal(), (std::vector<std::string>{"start", "shutdown 0", "released", "unloaded"}));

    // Without an engine every call does nothing; a resize is kept.
    api_.update(runtime, 16'000'000);
    api_.mouse_button(runtime, 0, true);
    api_.resize(runtime, 1024, 768);
    uint32_t width = 0;
    uint32_t height = 0;
    // Without an engine there is no game to ask for a size, so nothing is handed out.
    EXPECT_FALSE(api_.take_window_size_request(runtime, &width, &height));

    // A library whose engine cannot be built stays loaded without an engine.
    renderer_error_ = "no adapter";
    EXPECT_EQ(api_.reload_game(runtime, game.c_str()), 1);
    EXPECT_STREQ(api_.last_error_utf8(), "no adapter");
    EXPECT_EQ(runtime->engine(), nullptr);
    // The library was loaded and then kept, because it was the engine build that failed, not the
    // library.
    EXPECT_TRUE(runtime->has_game_library());

    renderer_error_.reset();
    // The old journal is removed so only the new game's lines could land in it. None are checked
    // here.
    fs::remove(journal_path());
    EXPECT_EQ(api_.reload_game(runtime, game.c_str()), 0) << api_.last_error_utf8();
    ASSERT_NE(runtime->engine(), nullptr);
    // The resize made while the runtime had no engine is the size the new engine starts at.
    EXPECT_EQ(runtime->engine()->window_size(), (Extent2D{1024, 768}));
    // The configuration was read once, at creation; the renderer starts at
    // the window's size.
    EXPECT_EQ(*runtime->config().get_int("WINDOW_WIDTH"), 1280);
    EXPECT_EQ(renderer_calls_.back().width, 1024);
    EXPECT_EQ(renderer_calls_.back().height, 768);
    api_.update(runtime, 16'000'000);
    api_.destroy(runtime);
    EXPECT_FALSE(is_loaded(game));
}

// Game reloads keep the GPU instance, adapter, surface and device (a new
// device each reload costs the software driver code memory it never gives
// back); each new engine's renderer is built with them, and destroy releases
// them. With the real renderer; that a renderer built so draws is shown by the
// host's test of runtimes made again.
TEST_F(RuntimeTableTest, GameReloadsKeepTheGpuDeviceAndDestroyReleasesIt) {
    const std::string game = library("test_game");
    CreateArgs args = args_for(game);
    args.width = 320;
    args.height = 180;
    Runtime* runtime = nullptr;
    // default_renderer_factory builds the real renderer and fills the runtime's shared GPU
    // objects, which the loop compares.
    ASSERT_EQ(create_with_renderer_factory(&args, &runtime, default_renderer_factory()), 0)
        << api_.last_error_utf8();
    const std::shared_ptr<RendererGpu> gpu = runtime->gpu();
    ASSERT_NE(gpu, nullptr);
    // Pass 0 checks the engine built at creation, and pass 1 checks the engine after one reload,
    // against the same GPU object.
    for (int reload = 0; reload < 2; ++reload) {
        SCOPED_TRACE(::testing::Message() << "reload " << reload);
        if (reload > 0) {
            ASSERT_EQ(api_.reload_game(runtime, game.c_str()), 0) << api_.last_error_utf8();
        }
        EXPECT_EQ(runtime->gpu(), gpu);
        auto* renderer = dynamic_cast<Renderer*>(&runtime->engine()->renderer());
        ASSERT_NE(renderer, nullptr);
        // The renderer's device and instance are the very objects held by the runtime's shared
        // GPU, not copies made for each engine.
        EXPECT_EQ(renderer->get_device().get(), gpu->device.get());
        EXPECT_EQ(renderer->instance().get(), gpu->instance.get());
    }
    api_.destroy(runtime);
    // Only this test's own copy is left, so nothing else kept the GPU objects alive after destroy.
    EXPECT_EQ(gpu.use_count(), 1) << "destroy released the runtime's references";
}

// How many arenas the allocator has, from its own report.
int malloc_arena_count() {
    char* text = nullptr;
    size_t size = 0;
    // open_memstream allocates `text` itself and sets it when the stream is closed, so it is read
    // only after fclose and then released with free.
    std::FILE* report = open_memstream(&text, &size);
    if (report == nullptr) {
        return -1;
    }
    malloc_info(0, report);
    std::fclose(report);
    int count = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) {
        ++count;
    }
    std::free(text);
    return count;
}

// Reloads replace the engine's threads; what they allocate must not pile up
// in arenas of their own (a fresh process, so that no earlier test's threads
// made arenas first).
TEST_F(RuntimeTableTest, ThreadsStartedAfterCreateShareOneMallocArena) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps arenas of its own";
#endif
    // The threadsafe style runs the statement in a freshly started copy of the test binary, which
    // is the fresh process the test needs. SetUp runs again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Runtime* runtime = create_ok(library("test_game"));
            // Threads that allocate at the same time, as a GPU device's do.
            constexpr int kThreads = 16;
            std::atomic<int> holding{0};
            std::vector<std::thread> threads;
            for (int index = 0; index < kThreads; ++index) {
                // Each thread holds its 64 KiB block until all 16 hold one, so the allocations
                // overlap in time instead of running one after another.
                threads.emplace_back([&holding] {
                    void* block = std::malloc(64 << 10);
                    ++holding;
                    while (holding.load() < kThreads) {
                        std::this_thread::yield();
                    }
                    std::free(block);
                });
            }
            for (std::thread& thread : threads) {
                // Joined before destroy, so every extra thread has finished allocating before the
                // count is taken.
                thread.join();
            }
            api_.destroy(runtime);
            std::fprintf(stderr, "malloc arenas: %d\n", malloc_arena_count());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "malloc arenas: 1\n");
}

}  // namespace
}  // namespace zunt::runtime
