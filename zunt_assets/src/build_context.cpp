/*
 * Keeps each thread's allowed build thread count and note buffer in thread-local variables.
 * BuildContextScope saves both and restores them, so nested scopes unwind in order, and a thread
 * with no scope reports 0 and writes its notes to standard error.
 */
#include "build_context.hpp"

#include <cstdio>

namespace zunt::assets {

namespace {

thread_local unsigned current_threads = 0;
thread_local std::string* current_notes = nullptr;

}  // namespace

unsigned build_threads() {
    return current_threads;
}

void build_note(std::string_view text) {
    if (current_notes != nullptr) {
        current_notes->append(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

BuildContextScope::BuildContextScope(unsigned threads, std::string* notes)
    : previous_threads_(current_threads), previous_notes_(current_notes) {
    current_threads = threads;
    current_notes = notes;
}

BuildContextScope::~BuildContextScope() {
    current_threads = previous_threads_;
    current_notes = previous_notes_;
}

}  // namespace zunt::assets
