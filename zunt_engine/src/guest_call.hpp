// Calls into game code. A game runs as a guest of the engine: an exception
// thrown out of its code must not unwind through the engine and the C table
// into the host, which would end the process. Each call is made here, and an
// exception becomes an error naming what was called.
#pragma once

#include <cxxabi.h>

#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"

namespace zunt {

// The exception being handled, as text: "<type>: <what()>" for a
// std::exception, "<type>" for anything else. Only inside a catch block.
std::string current_exception_text();

// The error for the exception being handled, thrown out of `who` (a system's
// name, "start", "the custom_ui callback", ...): "<who> threw <text>".
BoxedError thrown_by(std::string_view who);

// Runs `call` (returning Status); an exception thrown out of it becomes the
// error of thrown_by(who).
template <class F>
Status call_guest(std::string_view who, F&& call) {
    try {
        return std::forward<F>(call)();
    } catch (abi::__forced_unwind&) {
        throw;  // a thread being cancelled: not the game's to stop
    } catch (...) {
        return std::unexpected(thrown_by(who));
    }
}

}  // namespace zunt
