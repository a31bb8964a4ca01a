// The host's error value: a text with an optional cause, so the program entry
// can print the outer text followed by every cause after ": ".
#pragma once

#include "error.hpp"

#include <string>
#include <utility>

namespace zunt::native {

// An error text over the error that caused it. `display()` is the outer text
// alone; the causes are reached through `source()`.
class ChainedError final : public Error {
  public:
    ChainedError(std::string text, BoxedError cause)
        : text_(std::move(text)), cause_(std::move(cause)) {}
    std::string display() const override { return text_; }
    std::string debug() const override;
    const Error* source() const override { return cause_.get(); }

  private:
    std::string text_;
    BoxedError cause_;
};

// A boxed error "text" caused by `cause`.
BoxedError chain_error(std::string text, BoxedError cause);

// Passes a success through; on failure wraps the error as the cause of `text`.
template <class T>
Result<T> with_cause(Result<T>&& result, std::string text) {
    if (result) {
        return std::move(result);
    }
    return std::unexpected(chain_error(std::move(text), std::move(result.error())));
}

// The outer text followed by each cause after ": ".
std::string format_error_chain(const Error& error);

// The line the program entry writes on failure, line feed included.
std::string format_fatal_error_line(const Error& error);

}  // namespace zunt::native
