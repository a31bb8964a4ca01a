#include "ecs/components/input_component.hpp"

#include <fmt/format.h>

namespace zunt {

Result<PlayerId> PlayerId::try_from(uint8_t value) {
    if (value >= kMaxPlayers) {
        return fail(fmt::format("Invalid PlayerId value: {}", value));
    }
    return PlayerId{value};
}

}  // namespace zunt
