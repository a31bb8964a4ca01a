// Move-only owners of WebGPU objects.
//
// `gpu::Handle<WGPUTexture>` (alias `gpu::Texture`) owns one reference to a
// texture: the destructor releases it, a move leaves the source empty, copies
// do not exist, `get()` hands out the raw handle for C calls. A second owner
// of the same object is made explicitly with `share()` (one more reference).
//
//   gpu::Texture texture{wgpuDeviceCreateTexture(device.get(), &desc)};
//   wgpuQueueWriteTexture(queue.get(), ...);
#pragma once

#include <memory>
#include <utility>

#include "webgpu/webgpu_api.h"

namespace zunt::gpu {

// How to add and drop a reference for each handle type.
template <class Raw>
struct HandleTraits;

#define ZUNT_GPU_HANDLE_TRAITS(Name)                                      \
    template <>                                                           \
    struct HandleTraits<WGPU##Name> {                                     \
        static void add_ref(WGPU##Name raw) { wgpu##Name##AddRef(raw); }  \
        static void release(WGPU##Name raw) { wgpu##Name##Release(raw); } \
    }

ZUNT_GPU_HANDLE_TRAITS(Instance);
ZUNT_GPU_HANDLE_TRAITS(Adapter);
ZUNT_GPU_HANDLE_TRAITS(Device);
ZUNT_GPU_HANDLE_TRAITS(Queue);
ZUNT_GPU_HANDLE_TRAITS(Surface);
ZUNT_GPU_HANDLE_TRAITS(Buffer);
ZUNT_GPU_HANDLE_TRAITS(Texture);
ZUNT_GPU_HANDLE_TRAITS(TextureView);
ZUNT_GPU_HANDLE_TRAITS(Sampler);
ZUNT_GPU_HANDLE_TRAITS(BindGroupLayout);
ZUNT_GPU_HANDLE_TRAITS(BindGroup);
ZUNT_GPU_HANDLE_TRAITS(PipelineLayout);
ZUNT_GPU_HANDLE_TRAITS(ShaderModule);
ZUNT_GPU_HANDLE_TRAITS(RenderPipeline);
ZUNT_GPU_HANDLE_TRAITS(CommandEncoder);
ZUNT_GPU_HANDLE_TRAITS(CommandBuffer);
ZUNT_GPU_HANDLE_TRAITS(RenderPassEncoder);

#undef ZUNT_GPU_HANDLE_TRAITS

template <class Raw>
class Handle {
  public:
    Handle() = default;
    // Takes over one reference: what every create call returns.
    explicit Handle(Raw raw) noexcept : raw_(raw) {}
    ~Handle() { reset(); }

    Handle(Handle&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            raw_ = std::exchange(other.raw_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    Raw get() const noexcept { return raw_; }
    explicit operator bool() const noexcept { return raw_ != nullptr; }

    // Another owner of the same object (adds one reference); empty stays empty.
    [[nodiscard]] Handle share() const {
        if (raw_ != nullptr) {
            HandleTraits<Raw>::add_ref(raw_);
        }
        return Handle(raw_);
    }

    // One more owner of an object held elsewhere (adds one reference).
    [[nodiscard]] static Handle borrow(Raw raw) {
        if (raw != nullptr) {
            HandleTraits<Raw>::add_ref(raw);
        }
        return Handle(raw);
    }

    // Gives the reference to the caller without releasing it; leaves this empty.
    [[nodiscard]] Raw detach() noexcept { return std::exchange(raw_, nullptr); }

    // Releases the reference now; leaves this empty.
    void reset() noexcept {
        if (raw_ != nullptr) {
            HandleTraits<Raw>::release(std::exchange(raw_, nullptr));
        }
    }

  private:
    Raw raw_ = nullptr;
};

using Instance = Handle<WGPUInstance>;
using Adapter = Handle<WGPUAdapter>;
using Device = Handle<WGPUDevice>;
using Queue = Handle<WGPUQueue>;
using Surface = Handle<WGPUSurface>;
using Buffer = Handle<WGPUBuffer>;
using Texture = Handle<WGPUTexture>;
using TextureView = Handle<WGPUTextureView>;
using Sampler = Handle<WGPUSampler>;
using BindGroupLayout = Handle<WGPUBindGroupLayout>;
using BindGroup = Handle<WGPUBindGroup>;
using PipelineLayout = Handle<WGPUPipelineLayout>;
using ShaderModule = Handle<WGPUShaderModule>;
using CommandEncoder = Handle<WGPUCommandEncoder>;
using CommandBuffer = Handle<WGPUCommandBuffer>;
using RenderPassEncoder = Handle<WGPURenderPassEncoder>;

// A render pipeline being compiled on the library's worker threads
// (pipeline_batch.hpp).
struct PendingRenderPipeline;

// The owner of one render pipeline, like Handle, except that it may hold a
// pipeline still being compiled for an open PipelineBatch: `get()` then
// waits for that compilation first (normally the batch has waited already).
// A pipeline whose compilation failed is null; the batch reports the error.
class RenderPipeline {
  public:
    RenderPipeline() = default;
    explicit RenderPipeline(WGPURenderPipeline raw) noexcept : raw_(raw) {}
    explicit RenderPipeline(std::shared_ptr<PendingRenderPipeline> pending) noexcept
        : pending_(std::move(pending)) {}
    ~RenderPipeline() { reset(); }

    RenderPipeline(RenderPipeline&& other) noexcept
        : raw_(std::exchange(other.raw_, nullptr)), pending_(std::move(other.pending_)) {}
    RenderPipeline& operator=(RenderPipeline&& other) noexcept {
        if (this != &other) {
            reset();
            raw_ = std::exchange(other.raw_, nullptr);
            pending_ = std::move(other.pending_);
        }
        return *this;
    }
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    WGPURenderPipeline get() const { return pending_ ? finished() : raw_; }
    explicit operator bool() const { return get() != nullptr; }

    // Another owner of the same pipeline; empty (or failed) gives empty.
    [[nodiscard]] RenderPipeline share() const;
    // Gives one reference to the caller; leaves this empty.
    [[nodiscard]] WGPURenderPipeline detach();
    void reset() noexcept;

  private:
    // Waits for the pending compilation; its pipeline or null.
    WGPURenderPipeline finished() const;

    WGPURenderPipeline raw_ = nullptr;
    std::shared_ptr<PendingRenderPipeline> pending_;
};
}  // namespace zunt::gpu
