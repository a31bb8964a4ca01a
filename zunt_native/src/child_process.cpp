#include "child_process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include <fmt/format.h>

#include "child_spawn.hpp"

extern char** environ;

namespace zunt::native {

std::string ChildExit::describe() const {
    if (exit_code) {
        return fmt::format("exit status {}", *exit_code);
    }
    return fmt::format("killed by signal {} ({})", signal, ::strsignal(signal));
}

std::expected<ChildExit, std::error_code> run_inheriting_streams(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extra_env) {
    std::vector<std::string> env_strings;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        bool replaced = false;
        for (const auto& [name, value] : extra_env) {
            if (variable.size() > name.size() && variable.starts_with(name) &&
                variable[name.size()] == '=') {
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            env_strings.emplace_back(variable);
        }
    }
    for (const auto& [name, value] : extra_env) {
        env_strings.push_back(name + "=" + value);
    }

    const std::vector<char*> argv = spawn_argv(program, args);
    std::vector<char*> envp;
    for (std::string& variable : env_strings) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int started =
        ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (started != 0) {
        return std::unexpected(std::error_code(started, std::generic_category()));
    }
    const std::expected<int, int> status = wait_for_child(pid);
    if (!status) {
        return std::unexpected(std::error_code(status.error(), std::generic_category()));
    }
    ChildExit exit;
    if (WIFEXITED(*status)) {
        exit.exit_code = WEXITSTATUS(*status);
    } else if (WIFSIGNALED(*status)) {
        exit.signal = WTERMSIG(*status);
    }
    return exit;
}

}  // namespace zunt::native
