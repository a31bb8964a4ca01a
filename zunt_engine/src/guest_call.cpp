/*
 * Turns the exception being handled into text (its demangled type name, plus what() for a
 * std::exception) and wraps that in an error naming the guest call that threw it.
 */
#include "guest_call.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace zunt {
namespace {

std::string current_exception_type() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        return "an unknown exception";
    }
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    // Falls back to the mangled name when demangling fails.
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
}

}  // namespace

std::string current_exception_text() {
    std::string type = current_exception_type();
    try {
        // Rethrows the handled exception only so the catch clauses can tell a std::exception
        // apart.
        throw;
    } catch (const std::exception& exception) {
        return type + ": " + exception.what();
    } catch (...) {
        return type + " (not a std::exception)";
    }
}

BoxedError thrown_by(std::string_view who) {
    return make_text_error(std::string(who) + " threw " + current_exception_text());
}

}  // namespace zunt
