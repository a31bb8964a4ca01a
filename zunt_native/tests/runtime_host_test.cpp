// Loading the runtime: the linked table, runtime libraries and the checks on
// their tables; creating a runtime; applying the game's window-size request.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gpu_test_support.hpp"
#include "host_error.hpp"
#include "log.hpp"
#include "runtime_host.hpp"
#include "test_support.hpp"

#if !defined(ZUNT_TEST_FAKE_RUNTIME_DIR) || !defined(ZUNT_TEST_RUNTIME_LIBRARY) || \
    !defined(ZUNT_TEST_GAME_LIBRARY)
#error \
    "ZUNT_TEST_FAKE_RUNTIME_DIR, ZUNT_TEST_RUNTIME_LIBRARY and ZUNT_TEST_GAME_LIBRARY must be set"
#endif

namespace zunt::native {
namespace {

namespace fs = std::filesystem;

bool is_loaded(const fs::path& path) {
    // RTLD_NOLOAD returns a handle only for a library already in the process and never loads one.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    // Closing gives back the reference the check itself took, so the library's count is left as it
    // was found.
    dlclose(handle);
    return true;
}

// Builds a window that is never shown; a creation error comes back inside the Result.
Result<platform::WindowRef> hidden_window(const char* title, uint32_t width, uint32_t height) {
    platform::WindowSettings settings;
    settings.title = title;
    settings.width = width;
    settings.height = height;
    settings.visible = false;
    return platform::Window::create(settings);
}

std::string load_error(const fs::path& path) {
    // in_process false makes the host actually open the file at path.
    Result<RuntimeHost> host = RuntimeHost::load(path, /*in_process=*/false);
    if (host) {
        // A library that unexpectedly loads yields "(loaded)", which fails the comparison with a
        // readable message instead of crashing.
        return "(loaded)";
    }
    return format_error_chain(*host.error());
}

TEST(RuntimeHost, InProcessUsesTheLinkedTable) {
    // In process the path is never opened, so a path that does not exist still loads.
    Result<RuntimeHost> host = RuntimeHost::load("/nowhere/libzunt_runtime.so", true);
    ASSERT_TRUE(host) << host.error()->display();
    // The table is the one linked into this test binary, and no runtime exists until create
    // succeeds.
    EXPECT_EQ(host->table(), get_zunt_engine_api_v1());
    EXPECT_FALSE(host->has_library());
    EXPECT_EQ(host->runtime(), nullptr);
}

TEST(RuntimeHost, BadRuntimeLibrariesAreRefusedAndClosed) {
    const fs::path missing = test::kFakes / "libnothing_here.so";
    struct Case {
        fs::path path;
        std::string error;
    };
    const Case cases[] = {
        {missing, "Failed to load runtime dynamic library at " + missing.string() + ": " +
                      missing.string() +
                      ": cannot open shared object file: No such file or directory"},
        {test::fake_runtime("no_symbol"),
         "Missing symbol get_zunt_engine_api_v1: " + test::fake_runtime("no_symbol").string() +
             ": undefined symbol: get_zunt_engine_api_v1"},
        {test::fake_runtime("null_table"), "zunt_engine get_zunt_engine_api_v1 returned null"},
        {test::fake_runtime("version_2"), "Engine ABI version mismatch runtime 2 host 1"},
        {test::fake_runtime("short_table"), "Engine API table is 112 bytes, the host needs at least 120"},
        {test::fake_runtime("null_entry"), "Engine API table entry reload_game is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(load_error(c.path), c.error);
        // After a refusal the library must not remain loaded in the process.
        EXPECT_FALSE(is_loaded(c.path));
    }
}

TEST(RuntimeHost, LibraryStaysOpenUntilReleased) {
    const fs::path path = test::fake_runtime("recording");
    Result<RuntimeHost> host = RuntimeHost::load(path, false);
    ASSERT_TRUE(host) << host.error()->display();
    EXPECT_TRUE(is_loaded(path));
    // Moving the host must keep the library open; only release closes it.
    RuntimeHost moved = std::move(*host);
    EXPECT_TRUE(is_loaded(path));
    moved.release();
    EXPECT_FALSE(is_loaded(path));
}

TEST(RuntimeHost, CreateFailureCarriesTheRuntimesLastError) {
    test::TempDir dir;
    // The path contains "fail_create", which makes the recording runtime refuse create, so the
    // folder never has to exist.
    const std::string config = (dir / "fail_create" / "config.ini").string();
    Result<RuntimeHost> host = RuntimeHost::load(test::fake_runtime("recording"), false);
    ASSERT_TRUE(host);
    runtime::CreateArgs args;
    args.config_path = config.c_str();
    Status created = host->create(args);
    ASSERT_FALSE(created);
    // Invalid UTF-8 in the runtime's text is replaced.
    EXPECT_EQ(created.error()->display(), "engine create failed: recorded failure \xEF\xBF\xBD");
    // A failed create leaves no runtime behind.
    EXPECT_EQ(host->runtime(), nullptr);

    // The linked runtime's own texts come through the same way.
    Result<RuntimeHost> linked = RuntimeHost::load("", true);
    ASSERT_TRUE(linked);
    Status refused = linked->create(runtime::CreateArgs{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error()->display(), "engine create failed: create: window_ptr is null");
}

// What a runtime swap does: the runtime is destroyed and its library closed,
// then a runtime is made again from a fresh load, and reloads its game. Each
// engine draws with the GPU device the host keeps (a new device each swap
// costs the software driver code memory it never gives back), and the last
// one draws: its screenshot is taken.
TEST(RuntimeHost, RuntimesMadeAgainDrawWithTheDeviceTheHostKeeps) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no DISPLAY: window tests need an X server (xvfb-run -a ctest)";
    }
    gpu::testing_support::prepare_gpu_test_process();
    test::TempDir dir;
    const fs::path journal = dir / "journal.txt";
    const fs::path screenshot = dir / "frame.png";
    const std::string config = (dir / "config.ini").string();
    // The journal file named here is read at the end for its "device" lines; TEST_JOURNAL_DEVICE =
    // true is part of that setup.
    std::ofstream(config) << "TEST_JOURNAL = " << journal.string()
                          << "\nTEST_JOURNAL_DEVICE = true\nLOG_LEVELS = default: warning\n";
    Result<platform::WindowRef> window = hidden_window("kept device test", 320, 180);
    ASSERT_TRUE(window) << window.error()->display();
    const std::shared_ptr<RendererGpu> gpu = open_host_gpu(*window);
    ASSERT_NE(gpu, nullptr);
    char device_line[64];
    // This is the expected journal line, built from the address of the host's device with %p.
    std::snprintf(device_line, sizeof device_line, "device %p",
                  static_cast<void*>(gpu->device.get()));

    ::setenv("ZUNT_SCREENSHOT", screenshot.c_str(), 1);
    ::setenv("ZUNT_SCREENSHOT_FRAME", "2", 1);
    const std::string game = ZUNT_TEST_GAME_LIBRARY;
    const std::string resources = dir.path().string();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(::testing::Message() << "runtime " << run);
        Result<RuntimeHost> host = RuntimeHost::load(ZUNT_TEST_RUNTIME_LIBRARY, false);
        ASSERT_TRUE(host) << host.error()->display();
        runtime::CreateArgs args;
        // Each runtime receives its own reference to the same window, detached from a share of it.
        args.window_ptr = window->share().detach();
        args.game_dylib_path = game.c_str();
        args.resources_path = resources.c_str();
        args.config_path = config.c_str();
        args.width = 320;
        args.height = 180;
        // The host's GPU is handed to create, so both runs are given the same device.
        ASSERT_TRUE(host->create(args, gpu.get()));
        if (run == 1) {
            // And a game reload in it.
            ASSERT_EQ(host->table()->reload_game(host->runtime(), game.c_str()), 0)
                << host->table()->last_error_utf8();
            for (int frame = 0; frame < 6; ++frame) {
                host->table()->update(host->runtime(), 16'000'000);
            }
        }
        // release destroys the runtime and closes its library, so the next run loads it fresh.
        host->release();
        EXPECT_FALSE(is_loaded(ZUNT_TEST_RUNTIME_LIBRARY));
    }
    EXPECT_TRUE(fs::exists(screenshot)) << "the reloaded game drew";
    ::unsetenv("ZUNT_SCREENSHOT");
    ::unsetenv("ZUNT_SCREENSHOT_FRAME");

    std::vector<std::string> devices;
    std::ifstream lines(journal);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("device ")) {
            devices.push_back(line);
        }
    }
    // The journal must hold exactly three device lines, each naming the host's device. Any other
    // address would mean an engine drew with a device of its own.
    EXPECT_EQ(devices, (std::vector<std::string>{device_line, device_line, device_line}));
}

class WindowSizeRequestTest : public ::testing::Test {
  protected:
    // Setup order is window, runtime, then logger. Because the logger comes after create, log_
    // holds only what the requests produce.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no DISPLAY: window tests need an X server (xvfb-run -a ctest)";
        }
        Result<platform::WindowRef> window = hidden_window("size request test", 320, 200);
        ASSERT_TRUE(window) << window.error()->display();
        window_ = std::move(*window);

        Result<RuntimeHost> host = RuntimeHost::load(test::fake_runtime("recording"), false);
        ASSERT_TRUE(host);
        host_.emplace(std::move(*host));
        config_ = (dir_ / "config.ini").string();
        runtime::CreateArgs args;
        args.window_ptr = window_.share().detach();
        // The config sits at dir_/config.ini, so the recording runtime's folder is dir_, which is
        // where request() writes request.txt.
        args.config_path = config_.c_str();
        ASSERT_TRUE(host_->create(args));

        // Log lines at warning level and above are appended to log_, each stamped with a fixed
        // time.
        logging::install_logger_for_test(
            "default: warning", false, [this](std::string_view line) { log_ += line; },
            [] { return std::tm{}; });
    }
    // The logger's callback captures this, so it is removed before the fixture is destroyed.
    void TearDown() override { logging::remove_logger_for_test(); }

    void request(uint32_t width, uint32_t height) {
        // Leaves one request for the recording runtime to hand over; apply_window_size_request
        // then resizes the window or refuses the request.
        std::ofstream(dir_ / "request.txt") << width << " " << height << "\n";
        apply_window_size_request(*host_->table(), host_->runtime(), *window_);
    }

    test::TempDir dir_;
    platform::WindowRef window_;
    std::optional<RuntimeHost> host_;
    std::string config_;
    std::string log_;
};

TEST_F(WindowSizeRequestTest, ValidRequestsResizeAndOthersAreRefused) {
    request(640, 480);
    EXPECT_EQ(window_->pixel_size().width, 640u);
    EXPECT_EQ(window_->pixel_size().height, 480u);
    EXPECT_TRUE(log_.empty()) << log_;

    for (auto [width, height] :
         {std::pair{0u, 480u}, {640u, 0u}, {8193u, 100u}, {100u, 4294967295u}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        log_.clear();
        request(width, height);
        EXPECT_EQ(window_->pixel_size().width, 640u);
        EXPECT_NE(
            log_.find("Refusing the game's window size request " + std::to_string(width) + "x" +
                      std::to_string(height) + ": width and height must lie in 1..8192"),
            std::string::npos)
            << log_;
    }
    // No request, or no runtime: nothing happens.
    apply_window_size_request(*host_->table(), host_->runtime(), *window_);
    // With a null runtime there is no one to ask, so the window keeps its size.
    apply_window_size_request(*host_->table(), nullptr, *window_);
    EXPECT_EQ(window_->pixel_size().width, 640u);
}

}  // namespace
}  // namespace zunt::native
