// Compiling render pipelines side by side. Each pipeline takes the library
// milliseconds to compile (its shader translation and the driver's own
// compilation); made one after another, a chain of passes waits for the sum.
//
// While a PipelineBatch is open on a thread, every create_render_pipeline
// call made on that thread for the batch's device is validated at once and
// compiled on the library's worker threads; the call returns a RenderPipeline
// that is complete once the batch has waited. `wait` waits for all of them
// and reports the first failure, in creation order, as the synchronous call
// would have reported it through an error scope.
//
//   gpu::PipelineBatch batch(instance, device);
//   ... create pipelines (through any code) ...
//   Status all_made = batch.wait();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "error.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt::gpu {

// Shared by the RenderPipeline being compiled and the batch that made it.
// Its callback runs inside a wait (WaitAnyOnly), so the record is always
// alive then: releasing it waits for a compilation still running.
struct PendingRenderPipeline {
    PendingRenderPipeline() = default;
    PendingRenderPipeline(const PendingRenderPipeline&) = delete;
    PendingRenderPipeline& operator=(const PendingRenderPipeline&) = delete;
    ~PendingRenderPipeline();

    // Blocks until the callback has run (at once when it has).
    void finish();

    Instance instance;
    std::string label;
    WGPUFuture future{};
    bool done = false;
    WGPUCreatePipelineAsyncStatus status = WGPUCreatePipelineAsyncStatus_CallbackCancelled;
    std::string message;
    // Owned; null unless the status is Success.
    WGPURenderPipeline pipeline = nullptr;
};

class PipelineBatch {
  public:
    // Opens the batch on the calling thread. Batches nest: the one opened
    // last takes the thread's pipelines until it closes (wait or
    // destruction), and close in the reverse order of opening.
    PipelineBatch(const Instance& instance, const Device& device);
    ~PipelineBatch();
    PipelineBatch(const PipelineBatch&) = delete;
    PipelineBatch& operator=(const PipelineBatch&) = delete;

    // Closes the batch and waits for every pipeline it started. The first
    // failure in creation order: a GpuError with the library's message and
    // the context "Pipeline \"<label>\"" ("Unlabelled pipeline" without one).
    Status wait();

    // The batch open on this thread for `device`, or null.
    static PipelineBatch* current(WGPUDevice device);

    // Starts the compilation; the pipeline is complete after wait().
    RenderPipeline start(const WGPURenderPipelineDescriptor& descriptor);

  private:
    void close();

    Instance instance_;
    WGPUDevice device_ = nullptr;
    bool open_ = false;
    // The batch that was open before this one.
    PipelineBatch* previous_ = nullptr;
    std::vector<std::shared_ptr<PendingRenderPipeline>> pending_;
};

}  // namespace zunt::gpu
