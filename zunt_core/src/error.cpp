#include "error.hpp"

#include "debug_text.hpp"

#include <cstdio>
#include <cstdlib>

namespace zunt {

std::string TextError::debug() const { return quoted(text_); }

BoxedError make_text_error(std::string text) { return std::make_unique<TextError>(std::move(text)); }

BoxedError with_context(BoxedError inner, BoxedError ctx) {
    std::string text = ctx->display();
    text += ": ";
    text += inner->display();
    return make_text_error(std::move(text));
}

void fatal_stop(std::string_view message) {
    std::fflush(stdout);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // No static destructors: other threads may still be running.
    std::_Exit(1);
}

std::string CoreError::debug() const {
    switch (kind_) {
        case Kind::NotMultipleOf2: return "NotMultipleOf2";
        case Kind::Other: return "Other";
    }
    return "Other";
}

}  // namespace zunt
