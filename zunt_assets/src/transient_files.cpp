#include "transient_files.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace zunt::assets {

namespace {

struct Transients {
    std::mutex mutex;
    std::set<std::filesystem::path> paths;
};

Transients& transients() {
    // Never destroyed: the signal thread may still use it while the process
    // exits.
    static Transients* const instance = new Transients;
    return *instance;
}

sigset_t termination_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

[[noreturn]] void remove_all_and_die(int signal_number) {
    Transients& t = transients();
    // Held until the process ends: no file is renamed into place and no new
    // one made from here on.
    t.mutex.lock();
    // Other threads go on until the process ends, and may still take a
    // finished file out of a stage while it is removed: a removal that
    // tripped over that is made again.
    for (const std::filesystem::path& path : t.paths) {
        std::error_code error;
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::filesystem::remove_all(path, error);
            if (!std::filesystem::exists(path, error) && !error)
                break;
        }
    }
    ::signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

}  // namespace

bool make_transient(const std::filesystem::path& path, const std::function<bool()>& make) {
    Transients& t = transients();
    const std::lock_guard lock(t.mutex);
    if (!make())
        return false;
    t.paths.insert(path);
    return true;
}

void settle_transient(const std::filesystem::path& path, const std::function<void()>& settle) {
    Transients& t = transients();
    const std::lock_guard lock(t.mutex);
    settle();
    // The path and whatever was recorded beneath it, which sorts right after
    // it.
    auto it = t.paths.lower_bound(path);
    while (it != t.paths.end() &&
           std::mismatch(path.begin(), path.end(), it->begin(), it->end()).first == path.end())
        it = t.paths.erase(it);
}

void remove_transient_files_on_signals() {
    const sigset_t set = termination_signals();
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    try {
        std::thread([set] {
            int signal_number = 0;
            while (::sigwait(&set, &signal_number) != 0) {
            }
            remove_all_and_die(signal_number);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to wait: the signals end the process as before.
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

}  // namespace zunt::assets
