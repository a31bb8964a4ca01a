/*
 * Lets render pipelines compile on the library's worker threads while a PipelineBatch is open on
 * this thread. start issues an asynchronous creation whose WaitAnyOnly callback fills a shared
 * PendingRenderPipeline record; each RenderPipeline made from it and the batch's own list share
 * that record. Whoever needs the pipeline calls finish, which blocks in wait_for_future until the
 * callback has run. wait closes the batch, finishes every record and reports the first failure.
 * Batches nest per thread through previous_.
 */
#include "webgpu/pipeline_batch.hpp"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "webgpu/gpu.hpp"
#include "webgpu/gpu_error.hpp"

namespace zunt::gpu {
namespace {

// The open batch of this thread. A plain pointer: nothing to destroy at
// thread exit, so a library holding this stays unloadable.
thread_local PipelineBatch* open_batch = nullptr;

void on_pipeline_made(WGPUCreatePipelineAsyncStatus status, WGPURenderPipeline pipeline,
                      WGPUStringView message, void* userdata1, void*) {
    // userdata1 is the record's raw pointer. It stays valid because the record's destructor calls
    // finish, which waits for this callback before the memory is freed.
    auto* pending = static_cast<PendingRenderPipeline*>(userdata1);
    pending->done = true;
    pending->status = status;
    pending->pipeline = pipeline;
    pending->message = std::string(to_std(message));
}

std::string what_of(const std::string& label) {
    return label.empty() ? std::string("Unlabelled pipeline")
                         : fmt::format("Pipeline \"{}\"", label);
}

}  // namespace

// --- PendingRenderPipeline --------------------------------------------------

PendingRenderPipeline::~PendingRenderPipeline() {
    finish();
    // Releases the pipeline reference the callback stored. It stays null when creation failed or
    // the wait gave up.
    if (pipeline != nullptr) {
        wgpuRenderPipelineRelease(pipeline);
    }
}

void PendingRenderPipeline::finish() {
    if (done || !instance) {
        return;
    }
    if (Status waited = wait_for_future(instance, future, what_of(label)); !waited) {
        // Only a broken instance gets here; the callback has not run, so
        // nothing refers to this record any more once the instance is gone.
        std::fprintf(stderr, "%s\n", waited.error()->display().c_str());
        done = true;
    }
}

// --- RenderPipeline ---------------------------------------------------------

WGPURenderPipeline RenderPipeline::finished() const {
    pending_->finish();
    return pending_->pipeline;
}

RenderPipeline RenderPipeline::share() const {
    if (pending_) {
        finished();
        return RenderPipeline(pending_);
    }
    if (raw_ != nullptr) {
        wgpuRenderPipelineAddRef(raw_);
    }
    return RenderPipeline(raw_);
}

WGPURenderPipeline RenderPipeline::detach() {
    if (pending_) {
        // The record keeps its own reference and releases it in its destructor, so detaching adds
        // one for the caller. Other RenderPipelines sharing the record stay valid.
        WGPURenderPipeline raw = finished();
        if (raw != nullptr) {
            wgpuRenderPipelineAddRef(raw);
        }
        pending_.reset();
        return raw;
    }
    return std::exchange(raw_, nullptr);
}

void RenderPipeline::reset() noexcept {
    pending_.reset();
    if (raw_ != nullptr) {
        wgpuRenderPipelineRelease(std::exchange(raw_, nullptr));
    }
}

// --- PipelineBatch ----------------------------------------------------------

PipelineBatch::PipelineBatch(const Instance& instance, const Device& device)
    : instance_(instance.share()), device_(device.get()) {
    if (instance_ && device_ != nullptr) {
        previous_ = std::exchange(open_batch, this);
        open_ = true;
    }
}

PipelineBatch::~PipelineBatch() {
    close();
    // The pipelines' records wait for themselves when their last owner goes.
}

void PipelineBatch::close() {
    if (open_) {
        open_batch = previous_;
        open_ = false;
    }
}

PipelineBatch* PipelineBatch::current(WGPUDevice device) {
    // Walks from the innermost open batch outward. A nested batch for another device therefore
    // does not hide an outer batch for this device.
    for (PipelineBatch* batch = open_batch; batch != nullptr; batch = batch->previous_) {
        if (batch->device_ == device) {
            return batch;
        }
    }
    return nullptr;
}

RenderPipeline PipelineBatch::start(const WGPURenderPipelineDescriptor& descriptor) {
    auto pending = std::make_shared<PendingRenderPipeline>();
    pending->instance = instance_.share();
    pending->label = std::string(to_std(descriptor.label));
    WGPUCreateRenderPipelineAsyncCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = on_pipeline_made;
    callback.userdata1 = pending.get();
    pending->future = wgpuDeviceCreateRenderPipelineAsync(device_, &descriptor, callback);
    pending_.push_back(pending);
    return RenderPipeline(std::move(pending));
}

Status PipelineBatch::wait() {
    close();
    Status first;
    for (const std::shared_ptr<PendingRenderPipeline>& pending : pending_) {
        pending->finish();
        // Once `first` holds an error, later records are still finished but not reported.
        // Successful records are skipped.
        if (!first || pending->status == WGPUCreatePipelineAsyncStatus_Success) {
            continue;
        }
        const WGPUErrorType type = pending->status == WGPUCreatePipelineAsyncStatus_ValidationError
                                       ? WGPUErrorType_Validation
                                       : WGPUErrorType_Internal;
        // Any status other than ValidationError is reported as an Internal error. The pipeline's
        // label is added as context.
        first = context(Status(std::unexpected(to_boxed_error(GpuError(type, pending->message)))),
                        what_of(pending->label));
    }
    pending_.clear();
    return first;
}

}  // namespace zunt::gpu
