/*
 * Remembers, for each copy of this code, the last text said under each note key, in one map made
 * on first use and guarded by a mutex; is_new_startup_note checks and records it, and
 * forget_startup_notes empties it.
 */
#include "startup_notes.hpp"

#include <map>
#include <mutex>
#include <string>

namespace zunt {

namespace {

struct StartupNotes {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> said;
};

StartupNotes& notes() {
    static StartupNotes instance;
    return instance;
}

}  // namespace

bool is_new_startup_note(std::string_view key, std::string_view text) {
    StartupNotes& all = notes();
    const std::lock_guard lock(all.mutex);
    auto& said = all.said;
    auto [entry, inserted] = said.try_emplace(std::string(key), std::string(text));
    if (inserted) {
        return true;
    }
    // A repeated, unchanged text is not new.
    if (entry->second == text) {
        return false;
    }
    entry->second = std::string(text);
    return true;
}

void forget_startup_notes() {
    StartupNotes& all = notes();
    const std::lock_guard lock(all.mutex);
    all.said.clear();
}

}  // namespace zunt
