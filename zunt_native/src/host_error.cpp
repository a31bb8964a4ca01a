/*
 * Builds the texts of chained errors: a debug form that nests each cause inside its parent's
 * parentheses, and a display line that joins every level's text.
 */
#include "host_error.hpp"

#include "debug_text.hpp"

namespace zunt::native {

std::string ChainedError::debug() const {
    std::string text = "ChainedError(" + zunt::quoted(text_);
    if (cause_) {
        text += ", " + cause_->debug();
    }
    text += ")";
    return text;
}

BoxedError chain_error(std::string text, BoxedError cause) {
    return std::make_unique<ChainedError>(std::move(text), std::move(cause));
}

std::string format_error_chain(const Error& error) {
    std::string text = error.display();
    // Follows source() until it returns null, giving "outer: middle: inner" with the outermost
    // text first.
    for (const Error* cause = error.source(); cause != nullptr; cause = cause->source()) {
        text += ": ";
        text += cause->display();
    }
    return text;
}

std::string format_fatal_error_line(const Error& error) {
    return "Error: " + format_error_chain(error) + "\n";
}

}  // namespace zunt::native
