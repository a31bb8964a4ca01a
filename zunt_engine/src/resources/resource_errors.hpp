// The error of a resource whose GPU twin could not be built.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"
#include "style.hpp"

namespace zunt {

// "Initializing Resource <type> failed: <error>", the two names styled.
inline BoxedError initializing_resource_failed(std::string_view type_name, BoxedError error) {
    return with_context(
        std::move(error),
        make_text_error("Initializing " + ZuntStyle::general_object_style("Resource") + " " +
                        ZuntStyle::specific_object_style(type_name) + " failed"));
}

}  // namespace zunt
