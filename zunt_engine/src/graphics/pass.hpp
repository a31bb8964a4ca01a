// A render pass of the frame's pass chain, and the record every pass's draw
// receives.
#pragma once

#include <string>

#include "ecs/component_storage.hpp"
#include "error.hpp"
#include "handles.hpp"
#include "webgpu/gpu_handle.hpp"

namespace zunt {

class ResourceManager;
class Scene;
class ZuntRenderer;

struct PassFrame {
    // The active camera's entity; passes read its camera and transform.
    EntityHandle camera;
    const ResourceManager& resources;
    const Scene& scene;
    const GlobalComponents& global_components;
    // The previous frame's duration, or 1000 / fps while a video export runs.
    float frame_time_ms = 0.0f;
};

class Pass {
  public:
    virtual ~Pass() = default;

    // The pass's timer record name and the label of its GPU objects.
    virtual std::string get_label() const = 0;
    // Creates the pass's pipelines, layouts, samplers, buffers and private
    // targets.
    virtual Status init(ZuntRenderer& renderer) = 0;
    // Records the pass's work into the frame's encoder.
    virtual Status draw(const gpu::CommandEncoder& encoder, ZuntRenderer& renderer,
                        const gpu::Texture& surface_texture, const gpu::TextureView& surface_view,
                        const PassFrame& frame) = 0;
};

}  // namespace zunt
