// The ears of the scene: the first enabled listener with a transform, in
// entity order.
#pragma once

namespace zunt {

struct AudioListenerComponent {
    bool enabled = true;
};

}  // namespace zunt
