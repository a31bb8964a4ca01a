#include "last_error.hpp"

#include <cstdlib>
#include <cstring>

namespace zunt::runtime {
namespace {

// A plain pointer, not a std::string: a thread-local with a destructor would
// keep this library mapped after dlclose. The text of the thread that closes
// the library (the host's main thread) is freed by `free_last_error`; a text
// left by another thread that has ended is lost with it.
thread_local char* t_last_error = nullptr;

// Runs when the library is closed, or at exit when linked into the host.
__attribute__((destructor)) void free_last_error() {
    std::free(t_last_error);
    t_last_error = nullptr;
}

}  // namespace

void set_last_error(std::string_view message) {
    if (message.find('\0') != std::string_view::npos) {
        message = "error";
    }
    char* copy = static_cast<char*>(std::malloc(message.size() + 1));
    if (copy == nullptr) {
        return;  // keep the previous text rather than lose the C string
    }
    std::memcpy(copy, message.data(), message.size());
    copy[message.size()] = '\0';
    std::free(t_last_error);
    t_last_error = copy;
}

const char* last_error() {
    return t_last_error == nullptr ? "" : t_last_error;
}

}  // namespace zunt::runtime
