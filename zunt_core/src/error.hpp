// Boxed errors and the error-context convention.
//
// Every fallible operation returns `Result<T>`: the value, or a `BoxedError`
// (an owned pointer to a polymorphic `Error`). Callers add context on the way
// up with `context(result, ctx)`, which folds both texts into one text error
// "ctx: inner". Nothing here throws.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zunt {

class EngineError;
class RendererError;

class Error {
public:
    virtual ~Error() = default;
    // What users see: log lines and the runtime's last-error text.
    virtual std::string display() const = 0;
    // The developer's view: variant names and quoted payloads.
    virtual std::string debug() const = 0;
    // The error that caused this one, or null.
    virtual const Error* source() const { return nullptr; }
    // Typed views without dynamic_cast, which is unreliable for objects made by
    // another shared library's copy of this code.
    virtual const EngineError* as_engine_error() const { return nullptr; }
    virtual const RendererError* as_renderer_error() const { return nullptr; }
};

using BoxedError = std::unique_ptr<Error>;

template <class T>
using Result = std::expected<T, BoxedError>;
using Status = Result<void>;

// An error that is only a text.
class TextError final : public Error {
public:
    explicit TextError(std::string text) : text_(std::move(text)) {}
    std::string display() const override { return text_; }
    std::string debug() const override;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

BoxedError make_text_error(std::string text);

// Anything that converts into a boxed error: an error object, a boxed error,
// or a text.
inline BoxedError to_boxed_error(BoxedError error) { return error; }
inline BoxedError to_boxed_error(std::string text) { return make_text_error(std::move(text)); }
inline BoxedError to_boxed_error(std::string_view text) { return make_text_error(std::string(text)); }
inline BoxedError to_boxed_error(const char* text) { return make_text_error(std::string(text)); }
template <class E>
    requires std::is_base_of_v<Error, std::remove_cvref_t<E>>
BoxedError to_boxed_error(E&& error) {
    return std::make_unique<std::remove_cvref_t<E>>(std::forward<E>(error));
}

// `return fail("text");` or `return fail(EngineError::...);` in a function
// returning a Result.
template <class E>
std::unexpected<BoxedError> fail(E&& error) {
    return std::unexpected(to_boxed_error(std::forward<E>(error)));
}

// The text error "<ctx>: <inner>"; both errors are released.
BoxedError with_context(BoxedError inner, BoxedError ctx);

// Passes a success through unchanged; on failure replaces the error with the
// context text, ": " and the wrapped error's text.
template <class T, class C>
Result<T> context(Result<T>&& result, C&& ctx) {
    if (result) {
        return std::move(result);
    }
    return std::unexpected(
        with_context(std::move(result.error()), to_boxed_error(std::forward<C>(ctx))));
}

// Writes the message and a line feed to standard error and ends the process
// with status 1. For violated invariants only; nothing catches it.
[[noreturn]] void fatal_stop(std::string_view message);

// Errors of the core containers. Its only producer is the version-limited slot
// map constructor.
class CoreError final : public Error {
public:
    enum class Kind : uint8_t { NotMultipleOf2 = 0, Other = 1 };

    static CoreError NotMultipleOf2() { return CoreError(Kind::NotMultipleOf2); }
    static CoreError Other() { return CoreError(Kind::Other); }

    Kind kind() const { return kind_; }
    // CoreError has no text of its own: display() is the debug text, the
    // variant name.
    std::string display() const override { return debug(); }
    std::string debug() const override;

private:
    explicit CoreError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

}  // namespace zunt
