#include "error.hpp"

#include "debug_text.hpp"

namespace zunt {

std::string TextError::debug() const { return quoted(text_); }

BoxedError make_text_error(std::string text) { return std::make_unique<TextError>(std::move(text)); }

BoxedError with_context(BoxedError inner, BoxedError ctx) {
    std::string text = ctx->display();
    text += ": ";
    text += inner->display();
    return make_text_error(std::move(text));
}

}  // namespace zunt
