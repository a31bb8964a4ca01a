// Starting the host (or another program built here) from an end-to-end test,
// and waiting for it to end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace zunt::testing {

// Starts `program` in `cwd` with `env` (which wins over anything passed on)
// plus a fresh shader cache under `cwd`, this process's DISPLAY, XAUTHORITY,
// sanitizer options and PATH; stdout and stderr go to `output`. Under ASan
// `keep_driver_preload` (unless null) is preloaded, so that the software
// Vulkan driver stays mapped to the end and the leak checker can name (and
// the suppressions match) what it keeps; zunt_native itself does that, a
// stand-in host may not. `args` follow the program's name. The process id,
// or -1 when it could not start.
inline pid_t spawn_with_environment(const std::string& program, const std::filesystem::path& cwd,
                                    const std::filesystem::path& output,
                                    std::map<std::string, std::string> env,
                                    [[maybe_unused]] const char* keep_driver_preload,
                                    std::vector<std::string> args = {}) {
    env.emplace("MESA_SHADER_CACHE_DIR", (cwd / "mesa-shader-cache").string());
    for (const char* name :
         {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "PATH"}) {
        if (const char* value = std::getenv(name)) {
            env.emplace(name, value);
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    if (keep_driver_preload != nullptr) {
        env["LD_PRELOAD"] = keep_driver_preload;
        env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"] + ":verify_asan_link_order=0";
    }
#endif
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) {
        entries.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string path = program;
    std::vector<char*> argv{path.data()};
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// The exit status, or -1 for a process that ended by a signal, could not be
// waited for, or had to be killed after `limit`.
inline int wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zunt::testing
