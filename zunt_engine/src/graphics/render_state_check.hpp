// The render settings checked once a frame, before any pass reads them: a
// value that no pass can use (NaN or infinity anywhere, which blacks out
// what it touches; a zero light direction; a non-positive ambient-occlusion
// radius, intensity or power or near-field cut, which the passes would
// replace) is replaced by the field's initial value, with one warning under
// "rendering" naming the field. The warning comes again only after the game
// has set a usable value of its own in between.
#pragma once

#include <bitset>
#include <cstddef>

#include "ecs/components/render_state_component.hpp"

namespace zunt {

class RenderStateCheck {
  public:
    // Mends `state` in place; returns how many fields were replaced.
    size_t mend(RenderStateComponent& state);

    // Fields checked: the scalar settings, the two colours and the three
    // lights' direction, colour and intensity.
    static constexpr size_t kFields = 32;

  private:
    // By field: warned about, and not given a usable value of the game's
    // own since.
    std::bitset<kFields> warned_;
};

}  // namespace zunt
