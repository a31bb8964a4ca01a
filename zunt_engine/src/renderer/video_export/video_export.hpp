// Video export: the frames of an RGBA8 render target copied into a ring of
// five read-back buffers, mapped asynchronously, unpadded on the main thread
// and handed, three at most waiting, to the encoder thread (video_encoder.hpp)
// that pipes them into FFmpeg.
//
// Per frame while an export runs, the renderer calls, in this order:
// `capture_video_frame` before finishing the frame's command encoder, then
// `video_export_after_submit` after submitting it. Frames reach FFmpeg in
// capture order, whatever order the mappings complete in.
//
// Everything here runs on the main thread but the mapping callbacks (which
// only send a MapMessage) and the encoder thread (which never touches the
// renderer).
//
// Sections: records; the request's checks; start; per frame; finish.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error.hpp"
#include "extent.hpp"
#include "handles.hpp"
#include "renderer/video_export/channel.hpp"
#include "renderer/video_export/video_encoder.hpp"
#include "renderer/video_export/video_export_config.hpp"
#include "webgpu/gpu_handle.hpp"
#include "webgpu/webgpu_api.h"

namespace zunt {

// --- Records ----------------------------------------------------------------

inline constexpr size_t kVideoExportSlots = 5;
inline constexpr size_t kVideoExportQueuedFrames = 3;

enum class ReadbackState {
    Free,           // idle and unmapped
    PendingSubmit,  // a copy into the buffer is recorded, not yet submitted
    Mapping,        // submitted; the read mapping is requested
    Ready,          // mapped; the pixels can be read
};

struct ReadbackSlot {
    ReadbackState state = ReadbackState::Free;
    uint64_t frame = 0;  // the frame the copy holds (not for Free)
    // "video_export_readback_<index>": padded row * height bytes, MAP_READ |
    // COPY_DST.
    gpu::Buffer buffer;
};

// A read-back completion.
struct MapMessage {
    std::optional<std::string> error;  // "map_async failed: ..." when it failed
    uint64_t slot = 0;
    uint64_t frame = 0;
};

// The encoder thread and where it leaves its outcome; the outcome stays empty
// when the worker ended by an exception.
struct VideoEncoderThread {
    std::thread thread;
    std::shared_ptr<std::optional<VideoEncoderResult>> outcome;
    // Set by the worker's thread as it ends.
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    // Set to end FFmpeg at once (the request's cancel).
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// Encoder threads of exports that ended without finishing: they end by
// themselves once their frame channel is gone. Code of the library that
// started them runs on them, so the owner (the renderer) joins them all
// before it goes.
class RetiredVideoEncoders {
  public:
    RetiredVideoEncoders() = default;
    RetiredVideoEncoders(const RetiredVideoEncoders&) = delete;
    RetiredVideoEncoders& operator=(const RetiredVideoEncoders&) = delete;
    ~RetiredVideoEncoders() { join_all(); }

    void add(std::thread thread);
    void join_all();
    size_t count() const { return threads_.size(); }

  private:
    std::vector<std::thread> threads_;
};

// One running export. Dropping it closes both channels and releases the
// buffers; a still-running encoder thread then sees its channel closed,
// closes FFmpeg's input, waits for FFmpeg and ends, and is handed to
// `retired` to be joined
// later (or joined at once when there is no keeper).
struct ActiveVideoExport {
    ActiveVideoExport() = default;
    ActiveVideoExport(ActiveVideoExport&&) = default;
    ActiveVideoExport& operator=(ActiveVideoExport&&) = delete;
    ~ActiveVideoExport();

    Sender<MapMessage> map_sender;  // cloned into every mapping callback
    Receiver<MapMessage> map_receiver;
    Sender<EncoderMessage> frame_sender;  // bounded to kVideoExportQueuedFrames
    std::array<ReadbackSlot, kVideoExportSlots> slots;
    RendererTextureHandle source;
    uint64_t cursor = 0;           // where the search for a free slot starts
    uint64_t frames_captured = 0;  // also the number of the next copy
    uint64_t frames_sent = 0;      // also the number of the next frame to send
    std::optional<VideoEncoderThread> encoder;
    uint32_t width = 0;
    uint32_t height = 0;
    float fps = 0.0f;
    uint32_t padded_row = 0;  // width * 4 rounded up to 256
    RetiredVideoEncoders* retired = nullptr;
};

// What the per-frame steps need of the renderer's GPU objects.
struct VideoExportGpu {
    const gpu::Instance& instance;
    const gpu::Device& device;
    const gpu::Queue& queue;
};

// --- The request's checks -----------------------------------------------------

// The checks of a request, in order; the first that fails gives its message.
// `source_size` is the source texture's size, none when the handle names no
// live texture.
Status check_video_export_request(bool already_active, std::optional<Extent2D> source_size,
                                  const VideoExportConfig& config);

// width * 4 rounded up to a multiple of 256; `width` has passed the checks.
uint32_t video_export_padded_row(uint32_t width);

// A format's name as errors show it ("Rgba16Float").
std::string texture_format_name(WGPUTextureFormat format);

// --- Start ------------------------------------------------------------------

// The ring of five free slots and both channels, without the encoder thread;
// the frame channel's receiving end goes to `frames`. The config has passed
// the checks.
ActiveVideoExport make_video_export_ring(const gpu::Device& device, RendererTextureHandle source,
                                         const VideoExportConfig& config,
                                         Receiver<EncoderMessage>& frames);

// The checked config's export: the ring, the "starting encoder" line, the
// encoder thread. Fails when the thread cannot be started.
Result<ActiveVideoExport> start_video_export(const gpu::Device& device,
                                             RendererTextureHandle source, VideoExportConfig config,
                                             RetiredVideoEncoders* retired);

// --- Per frame --------------------------------------------------------------

// Records the copy of `source` (the export's source texture) into a free
// slot. A failure ends the export: the caller drops it.
Status capture_video_frame(ActiveVideoExport& video, const VideoExportGpu& gpu,
                           const gpu::Texture& source, const gpu::CommandEncoder& encoder);

// After the frame's submission: requests the mappings of the copies made in
// it, polls without waiting and sends what is ready.
Status video_export_after_submit(ActiveVideoExport& video, const VideoExportGpu& gpu);

// Takes the completions that came and sends, in frame order, every frame
// that is ready. A frame the encoder can no longer take means its worker has
// stopped: its thread is joined and the worker's own error follows the
// message.
Status drain_ready_frames(ActiveVideoExport& video);

// --- Finish -----------------------------------------------------------------

// Sends every captured frame, ends the stream asking for exactly those
// frames, waits for the encoder thread and checks the file. While it waits,
// `quit_requested` (when given) is asked every few milliseconds: once it
// says yes, FFmpeg is ended at once and the export fails. The export is
// consumed whatever the outcome.
Result<std::filesystem::path> finish_video_export(ActiveVideoExport video,
                                                  const VideoExportGpu& gpu,
                                                  const std::function<bool()>& quit_requested = {});

}  // namespace zunt
