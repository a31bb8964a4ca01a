#include "dag/node.hpp"

#include <fmt/format.h>

#include "build_context.hpp"

namespace zunt::assets {

bool refuse_over_budget(std::string_view node, std::uint64_t points) {
    if (points <= kMaxNodePoints)
        return false;
    build_note(
        fmt::format("[{}] {} points asked for, more than the {} a node may make; none made\n", node,
                    points, kMaxNodePoints));
    return true;
}

}  // namespace zunt::assets
