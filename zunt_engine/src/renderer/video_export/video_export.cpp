// Sections: records; the request's checks; start; per frame; finish.
#include "renderer/video_export/video_export.hpp"

#include <pthread.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

using Clock = std::chrono::steady_clock;

// Waits longer than this are reported as stalls or backpressure.
constexpr double kReportedWaitMs = 2.0;

// Gives fractional milliseconds, so waits shorter than one millisecond still compare correctly
// against kReportedWaitMs.
double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The fps as messages show it: the shortest digits that read back as the
// same f32, written out in plain decimal (0.00001, never 1e-05).
std::string fps_text(float fps) {
    // NaN and the infinities are handled first because their to_chars text has no 'e' for the
    // steps below to split on.
    if (std::isnan(fps)) {
        return "NaN";
    }
    if (std::isinf(fps)) {
        return fps < 0.0f ? "-inf" : "inf";
    }
    // "-d.ddde-XX" first: the digits and where the decimal point goes.
    std::array<char, 64> buffer{};
    // Scientific format with no precision gives the shortest digits that read back as the same
    // float: 29.97f gives "2.997e+01".
    const std::to_chars_result written = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                                       fps, std::chars_format::scientific);
    const std::string_view scientific(buffer.data(), written.ptr - buffer.data());
    const size_t e = scientific.find('e');
    std::string text;
    std::string digits;
    // The leading minus goes into text and the mantissa's digits are gathered without the point:
    // "2.997" gives digits "2997".
    for (const char c : scientific.substr(0, e)) {
        if (c == '-') {
            text += c;
        } else if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e + 1);
    // from_chars does not accept a leading '+' for integers, so it is skipped; a '-' is parsed as
    // the sign.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    // For "2.997e+01", point is 1 + 1 = 2.
    const int point = exponent + 1;  // digits before the decimal point
    const auto count = static_cast<int>(digits.size());
    // For 1e-05, point is -4, giving "0." followed by four zeros and then "1": "0.00001".
    if (point <= 0) {
        text += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= count) {
        text += digits + std::string(static_cast<size_t>(point - count), '0');
    } else {
        text += digits.substr(0, static_cast<size_t>(point)) + "." +
                digits.substr(static_cast<size_t>(point));
    }
    return text;
}

}  // namespace

// --- Records ----------------------------------------------------------------

void RetiredVideoEncoders::add(std::thread thread) {
    // A thread that is not joinable (default-built, already joined or moved from) is not kept, so
    // join_all only ever joins threads that can be joined.
    if (thread.joinable()) {
        threads_.push_back(std::move(thread));
    }
}

// Blocks until every retired worker has returned, then empties the list so that a second call does
// nothing.
void RetiredVideoEncoders::join_all() {
    for (std::thread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
}

ActiveVideoExport::~ActiveVideoExport() {
    // The channels close first, so that the encoder thread sees its end and
    // late mapping callbacks find no receiver.
    frame_sender.close();
    map_receiver.close();
    map_sender.close();
    for (ReadbackSlot& slot : slots) {
        slot.buffer.reset();
    }
    // With a RetiredVideoEncoders record, the thread is handed over to be joined later instead of
    // blocking this destructor until the worker and FFmpeg finish. Without one, the destructor
    // waits here. An export with no encoder, or whose thread was already joined, does neither.
    if (encoder && encoder->thread.joinable()) {
        if (retired != nullptr) {
            retired->add(std::move(encoder->thread));
        } else {
            encoder->thread.join();
        }
    }
}

// --- The request's checks -----------------------------------------------------

Status check_video_export_request(bool already_active, std::optional<Extent2D> source_size,
                                  const VideoExportConfig& config) {
    const uint32_t w = config.width;
    const uint32_t h = config.height;
    // The order of the checks decides which message is reported when several fail. For example, a
    // 0x0 config with a 0x0 source passes the size comparison and is caught by the zero check that
    // follows.
    if (already_active) {
        return fail("Video export already active");
    }
    if (!source_size) {
        return fail("Video export source missing");
    }
    // The configured size must equal the source exactly; capture_video_frame checks each frame's
    // texture against the same size again.
    if (source_size->width != w || source_size->height != h) {
        return fail(fmt::format("Video export target is {}x{}, expected {}x{}", source_size->width,
                                source_size->height, w, h));
    }
    if (w == 0 || h == 0) {
        return fail("Video export dimensions must be non-zero");
    }
    // A positive fps too small to show in FFmpeg's eight decimals would be
    // handed over as 0 (which FFmpeg refuses) and make the passes' frame
    // time infinite.
    if (!std::isfinite(config.fps) || !(config.fps > 0.0f) ||
        ffmpeg_framerate_text(config.fps) == "0.00000000") {
        return fail(fmt::format("Invalid video export FPS: {}", fps_text(config.fps)));
    }
    if (w % 2 != 0 || h % 2 != 0) {
        return fail(fmt::format(
            "Video export dimensions must be even for yuv420p output, got {}x{}", w, h));
    }
    if (config.output_path.empty()) {
        return fail("Video export output path is empty");
    }
    // The row is computed in 64 bits so width * 4 cannot wrap: a width of 1,073,741,824 gives
    // 4,294,967,296, which is above UINT32_MAX.
    const uint64_t row = uint64_t{w} * 4;
    if (row > UINT32_MAX) {
        return fail("Video export row size overflow");
    }
    // This keeps the 32-bit width * 4 + 255 in video_export_padded_row from wrapping; that
    // function relies on this check having passed.
    if (row + 255 > UINT32_MAX) {
        return fail("Video export padded row size overflow");
    }
    return {};
}

// Rounds the RGBA8 row up to the 256-byte multiple that WebGPU requires for bytesPerRow in
// texture-to-buffer copies. Width 1000 gives 4000 + 255 = 4255, which the mask brings down to
// 4096.
uint32_t video_export_padded_row(uint32_t width) {
    return (width * 4 + 255) & ~uint32_t{255};
}

// Gives names for error messages only; formats not listed appear as their hex value.
std::string texture_format_name(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_R8Unorm:
            return "R8Unorm";
        case WGPUTextureFormat_R16Float:
            return "R16Float";
        case WGPUTextureFormat_RG8Unorm:
            return "Rg8Unorm";
        case WGPUTextureFormat_R32Float:
            return "R32Float";
        case WGPUTextureFormat_RG16Float:
            return "Rg16Float";
        case WGPUTextureFormat_RGBA8Unorm:
            return "Rgba8Unorm";
        case WGPUTextureFormat_RGBA8UnormSrgb:
            return "Rgba8UnormSrgb";
        case WGPUTextureFormat_RGBA8Snorm:
            return "Rgba8Snorm";
        case WGPUTextureFormat_RGBA8Uint:
            return "Rgba8Uint";
        case WGPUTextureFormat_RGBA8Sint:
            return "Rgba8Sint";
        case WGPUTextureFormat_BGRA8Unorm:
            return "Bgra8Unorm";
        case WGPUTextureFormat_BGRA8UnormSrgb:
            return "Bgra8UnormSrgb";
        case WGPUTextureFormat_RGB10A2Unorm:
            return "Rgb10a2Unorm";
        case WGPUTextureFormat_RG11B10Ufloat:
            return "Rg11b10Ufloat";
        case WGPUTextureFormat_RG32Float:
            return "Rg32Float";
        case WGPUTextureFormat_RGBA16Float:
            return "Rgba16Float";
        case WGPUTextureFormat_RGBA32Float:
            return "Rgba32Float";
        case WGPUTextureFormat_Depth16Unorm:
            return "Depth16Unorm";
        case WGPUTextureFormat_Depth24Plus:
            return "Depth24Plus";
        case WGPUTextureFormat_Depth32Float:
            return "Depth32Float";
        default:
            return fmt::format("format 0x{:X}", static_cast<uint32_t>(format));
    }
}

// --- Start ------------------------------------------------------------------

ActiveVideoExport make_video_export_ring(const gpu::Device& device, RendererTextureHandle source,
                                         const VideoExportConfig& config,
                                         Receiver<EncoderMessage>& frames) {
    // Sets up the slots and both channels; start_video_export adds the encoder thread and the
    // retired record afterwards.
    ActiveVideoExport video;
    video.source = source;
    video.width = config.width;
    video.height = config.height;
    video.fps = config.fps;
    video.padded_row = video_export_padded_row(config.width);
    // Each slot holds one whole frame at the padded row pitch: 1920x1080 gives 7680 * 1080 =
    // 8,294,400 bytes.
    const uint64_t size = uint64_t{video.padded_row} * config.height;
    for (size_t i = 0; i < kVideoExportSlots; ++i) {
        const std::string label = fmt::format("video_export_readback_{}", i);
        WGPUBufferDescriptor descriptor{};
        descriptor.label = gpu::to_wgpu(label);
        descriptor.size = size;
        // CopyDst lets the recorded copy fill the buffer; MapRead lets the CPU map it afterwards
        // to read the frame.
        descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
        descriptor.mappedAtCreation = 0;
        video.slots[i].buffer = gpu::create_buffer(device, descriptor);
    }
    // The map channel is unbounded, so a mapping callback's send never waits while it runs inside
    // event processing.
    auto [map_sender, map_receiver] = make_channel<MapMessage>();
    video.map_sender = std::move(map_sender);
    video.map_receiver = std::move(map_receiver);
    // The frame channel is bounded. Once kVideoExportQueuedFrames frames are queued, a send blocks
    // the capturing thread until the encoder takes one; drain_ready_frames reports that wait as
    // backpressure.
    auto [frame_sender, frame_receiver] = make_channel<EncoderMessage>(kVideoExportQueuedFrames);
    video.frame_sender = std::move(frame_sender);
    // The receiving end goes back through `frames` to become the worker's; the export itself keeps
    // only the sender.
    frames = std::move(frame_receiver);
    return video;
}

Result<ActiveVideoExport> start_video_export(const gpu::Device& device,
                                             RendererTextureHandle source, VideoExportConfig config,
                                             RetiredVideoEncoders* retired) {
    Receiver<EncoderMessage> frames;
    ActiveVideoExport video = make_video_export_ring(device, source, config, frames);
    video.retired = retired;
    fmt::print(stdout, "[video-export] starting encoder: {}x{} @ {} fps -> {}\n", config.width,
               config.height, fps_text(config.fps), config.output_path.string());
    std::fflush(stdout);

    VideoEncoderThread encoder;
    // config.output_path is moved into the request, so only config's width, height and fps are
    // read after this line.
    VideoEncoderRequest request{std::move(config.output_path), config.width, config.height,
                                config.fps};
    // The worker and finish_video_export share this flag, so a quit during finishing reaches
    // wait_for_ffmpeg and ends FFmpeg.
    request.cancel = encoder.cancel;
    // The outcome stays empty until run_video_encoder returns, and stays empty if it throws;
    // finish_video_export reads that empty state as a panicked thread.
    auto outcome = std::make_shared<std::optional<VideoEncoderResult>>();
    try {
        // std::thread reports a failure to start as std::system_error, which the catch below turns
        // into the returned error.
        std::thread thread([request = std::move(request), frames = std::move(frames), outcome,
                            done = encoder.done]() mutable {
            try {
                *outcome = run_video_encoder(request, std::move(frames));
            } catch (...) {
                // The outcome stays empty: finishing reports a panicked thread.
            }
            // done is set whether or not the worker returned normally, so the polling loop in
            // finish_video_export ends either way.
            done->store(true);
        });
        // Named before begin returns, so the name shows from the start.
        // Linux takes at most 15 bytes of a name.
        char name[16] = {};
        // Copies 15 bytes and leaves name[15] zero, so the name is cut to what Linux keeps rather
        // than rejected as too long.
        std::memcpy(name, kVideoEncoderThreadName, sizeof(name) - 1);
        pthread_setname_np(thread.native_handle(), name);
        encoder.thread = std::move(thread);
        encoder.outcome = std::move(outcome);
        video.encoder = std::move(encoder);
    } catch (const std::system_error& error) {
        return fail(fmt::format("Could not start video encoder thread: {}", error.what()));
    }
    return video;
}

// --- Per frame --------------------------------------------------------------

namespace {

// Heap data passed through map_async's userdata. Its own Sender copy keeps the map channel's
// sender count above zero until the callback runs. slot and frame let drain_ready_frames match the
// reply to its slot.
struct MapCallbackData {
    Sender<MapMessage> sender;
    uint64_t slot = 0;
    uint64_t frame = 0;
};

std::string_view map_status_name(WGPUMapAsyncStatus status) {
    switch (status) {
        case WGPUMapAsyncStatus_Success:
            return "Success";
        case WGPUMapAsyncStatus_CallbackCancelled:
            return "CallbackCancelled";
        case WGPUMapAsyncStatus_Error:
            return "Error";
        case WGPUMapAsyncStatus_Aborted:
            return "Aborted";
    }
    return "Unknown";
}

// Runs inside the GPU library's event processing; owns its data.
void on_video_frame_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1,
                           void*) {
    // Taking ownership frees the data, and with it this Sender copy, when the callback returns,
    // whatever the status.
    std::unique_ptr<MapCallbackData> data(static_cast<MapCallbackData*>(userdata1));
    // error starts empty and is filled in only for a mapping that did not succeed.
    MapMessage reply{std::nullopt, data->slot, data->frame};
    if (status != WGPUMapAsyncStatus_Success) {
        const std::string_view text = gpu::to_std(message);
        reply.error =
            fmt::format("map_async failed: {}", text.empty() ? map_status_name(status) : text);
    }
    // A receiver that is gone drops the message.
    data->sender.send(std::move(reply));
}

// Blocks until the GPU has done all submitted work, then runs the callbacks
// that became due.
Status wait_for_gpu(const VideoExportGpu& gpu) {
    // The wait's error is returned only after process_events has run, so callbacks made due by the
    // wait are still delivered.
    Status waited = gpu::wait_for_queue(gpu.instance, gpu.queue);
    gpu::process_events(gpu.instance);
    return context(std::move(waited), "Video export could not wait for the GPU");
}

// What tells whether a wait moved the export on.
struct Progress {
    // Compared before and after a GPU wait; equal values mean no slot changed state and no frame
    // was sent.
    std::array<ReadbackState, kVideoExportSlots> states;
    uint64_t frames_sent;
    bool operator==(const Progress&) const = default;
};

Progress progress_of(const ActiveVideoExport& video) {
    Progress progress{{}, video.frames_sent};
    for (size_t i = 0; i < kVideoExportSlots; ++i) {
        progress.states[i] = video.slots[i].state;
    }
    return progress;
}

// After the GPU went idle and nothing changed, a mapping that was asked for
// will never complete: waiting again would wait forever.
Status fail_if_stuck(const ActiveVideoExport& video, const Progress& before) {
    if (progress_of(video) != before) {
        return {};
    }
    // A slot still Mapping after the GPU went idle will never get its callback. If no slot is
    // Mapping, the frame numbered frames_sent is in no slot that could become Ready.
    for (const ReadbackSlot& slot : video.slots) {
        if (slot.state == ReadbackState::Mapping) {
            return fail(fmt::format(
                "Video export read-back of frame {} never completed after the GPU went idle",
                slot.frame));
        }
    }
    return fail(fmt::format("Video export frame {} can never be sent: no slot holds it",
                            video.frames_sent));
}

// Steps 4 to 6 of the capture: the index of a free slot, waiting for the GPU
// while the ring is full.
Result<size_t> find_free_slot(ActiveVideoExport& video, const VideoExportGpu& gpu) {
    // Each pass first turns completed mappings into sent frames, which can free slots before any
    // wait.
    while (true) {
        if (Status drained = drain_ready_frames(video); !drained) {
            return std::unexpected(std::move(drained.error()));
        }
        // The search starts at cursor, the slot after the last one captured, so slots are reused
        // in rotation: with cursor 2, the order is 2, 3, … wrapping to 0, 1.
        for (uint64_t k = 0; k < kVideoExportSlots; ++k) {
            const size_t slot = static_cast<size_t>((video.cursor + k) % kVideoExportSlots);
            if (video.slots[slot].state == ReadbackState::Free) {
                return slot;
            }
        }
        // Only Mapping and Ready slots can become Free by waiting; a ring made up entirely of
        // PendingSubmit slots never frees one.
        bool in_flight = false;
        for (const ReadbackSlot& slot : video.slots) {
            in_flight = in_flight || slot.state == ReadbackState::Mapping ||
                        slot.state == ReadbackState::Ready;
        }
        if (!in_flight) {
            return fail(
                "Video export readback ring is full, but no slot is mapping. after_submit() was "
                "probably not called after the previous queue submission.");
        }
        // The snapshot is taken before waiting so that fail_if_stuck can tell whether the wait
        // changed anything.
        const Progress before = progress_of(video);
        const Clock::time_point start = Clock::now();
        if (Status waited = wait_for_gpu(gpu); !waited) {
            return std::unexpected(std::move(waited.error()));
        }
        const double waited_ms = milliseconds_since(start);
        if (waited_ms > kReportedWaitMs) {
            fmt::print(stderr, "[export] GPU/readback stall: {:.2f} ms\n", waited_ms);
        }
        if (Status drained = drain_ready_frames(video); !drained) {
            return std::unexpected(std::move(drained.error()));
        }
        if (Status moving = fail_if_stuck(video, before); !moving) {
            return std::unexpected(std::move(moving.error()));
        }
    }
}

}  // namespace

Status capture_video_frame(ActiveVideoExport& video, const VideoExportGpu& gpu,
                           const gpu::Texture& source, const gpu::CommandEncoder& encoder) {
    // The texture is checked on every frame against the size and format the ring's buffers and the
    // encoder's rgba input were set up for.
    const uint32_t sw = wgpuTextureGetWidth(source.get());
    const uint32_t sh = wgpuTextureGetHeight(source.get());
    if (sw != video.width || sh != video.height) {
        return fail(fmt::format("Video export source size mismatch: expected {}x{}, got {}x{}",
                                video.width, video.height, sw, sh));
    }
    const WGPUTextureFormat format = wgpuTextureGetFormat(source.get());
    if (format != WGPUTextureFormat_RGBA8Unorm && format != WGPUTextureFormat_RGBA8UnormSrgb) {
        return fail("Video export currently expects an RGBA8 final_output texture, got " +
                    texture_format_name(format));
    }
    // This may block on the GPU and send earlier frames to the encoder before a slot becomes free.
    Result<size_t> slot = find_free_slot(video, gpu);
    if (!slot) {
        return std::unexpected(std::move(slot.error()));
    }

    WGPUTexelCopyTextureInfo from{};
    from.texture = source.get();
    from.mipLevel = 0;
    from.origin = WGPUOrigin3D{0, 0, 0};
    from.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo to{};
    to.buffer = video.slots[*slot].buffer.get();
    to.layout.offset = 0;
    // bytesPerRow is the 256-aligned padded row; the padding is dropped when drain_ready_frames
    // packs the frame.
    to.layout.bytesPerRow = video.padded_row;
    to.layout.rowsPerImage = video.height;
    const WGPUExtent3D extent{video.width, video.height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &from, &to, &extent);

    // The copy is only recorded in the command encoder and runs after the caller's queue submit.
    // The slot therefore waits in PendingSubmit until video_export_after_submit maps it.
    video.slots[*slot].state = ReadbackState::PendingSubmit;
    // Frames are numbered in capture order; drain_ready_frames sends them in that order whatever
    // order their mappings complete in.
    video.slots[*slot].frame = video.frames_captured;
    ++video.frames_captured;
    video.cursor = (*slot + 1) % kVideoExportSlots;
    return {};
}

// Must follow every queue submit that carries captured copies: it starts mapping each
// PendingSubmit slot, then sends whatever frames are ready.
Status video_export_after_submit(ActiveVideoExport& video, const VideoExportGpu& gpu) {
    const size_t size = size_t{video.padded_row} * video.height;
    for (size_t i = 0; i < kVideoExportSlots; ++i) {
        ReadbackSlot& slot = video.slots[i];
        if (slot.state != ReadbackState::PendingSubmit) {
            continue;
        }
        // Set before map_async so that a callback delivered by the process_events below finds the
        // slot Mapping.
        slot.state = ReadbackState::Mapping;
        WGPUBufferMapCallbackInfo callback{};
        // With AllowProcessEvents, callbacks fire only during process_events or a wait, here or in
        // wait_for_gpu, and never on their own.
        callback.mode = WGPUCallbackMode_AllowProcessEvents;
        callback.callback = on_video_frame_mapped;
        // on_video_frame_mapped takes ownership of this allocation and frees it.
        callback.userdata1 = new MapCallbackData{video.map_sender, i, slot.frame};
        wgpuBufferMapAsync(slot.buffer.get(), WGPUMapMode_Read, 0, size, callback);
    }
    gpu::process_events(gpu.instance);
    return drain_ready_frames(video);
}

namespace {

// The frame channel's receiving end is gone only when the worker has
// returned (or is about to): waits for its thread and gives the worker's own
// error, which says why, or nothing when it left none.
std::optional<std::string> join_stopped_encoder(ActiveVideoExport& video) {
    // With no encoder or no outcome, there is no worker to join and no reason to report.
    if (!video.encoder || !video.encoder->outcome) {
        return std::nullopt;
    }
    if (video.encoder->thread.joinable()) {
        video.encoder->thread.join();
    }
    const std::optional<VideoEncoderResult>& outcome = *video.encoder->outcome;
    // A success, or a worker that threw, leaves no error text.
    if (!outcome || *outcome) {
        return std::nullopt;
    }
    return outcome->error();
}

}  // namespace

Status drain_ready_frames(ActiveVideoExport& video) {
    while (true) {
        std::optional<MapMessage> message;
        // The first pass applies every mapping reply already queued, without blocking.
        const ReceiveStatus status = video.map_receiver.try_receive(message);
        if (status == ReceiveStatus::Empty) {
            break;
        }
        // Disconnected means every Sender has closed, including video.map_sender.
        if (status == ReceiveStatus::Disconnected) {
            return fail("Video export map callback channel disconnected");
        }
        if (message->slot >= kVideoExportSlots) {
            return fail(
                fmt::format("Video export map callback referenced invalid slot {}", message->slot));
        }
        ReadbackSlot& slot = video.slots[message->slot];
        // A reply is applied only to a slot still Mapping the same frame; anything else is
        // reported as an error rather than applied.
        if (slot.state != ReadbackState::Mapping) {
            return fail(
                fmt::format("Video export received a map callback for slot {} that is not Mapping",
                            message->slot));
        }
        if (slot.frame != message->frame) {
            return fail(fmt::format(
                "Video export stale map callback: slot {} expected frame {}, callback was for "
                "frame {}",
                message->slot, slot.frame, message->frame));
        }
        if (message->error) {
            return fail(
                fmt::format("Failed to map video frame {}: {}", message->frame, *message->error));
        }
        slot.state = ReadbackState::Ready;
    }

    // The second pass sends Ready frames strictly in frame order: a Ready frame 5 waits while
    // frame 4, numbered frames_sent, is still Mapping.
    while (true) {
        ReadbackSlot* next = nullptr;
        for (ReadbackSlot& slot : video.slots) {
            if (slot.state == ReadbackState::Ready && slot.frame == video.frames_sent) {
                next = &slot;
                break;
            }
        }
        if (next == nullptr) {
            return {};
        }
        const uint64_t row = uint64_t{video.width} * 4;
        uint64_t frame_size = 0;
        if (__builtin_mul_overflow(row, uint64_t{video.height}, &frame_size)) {
            return fail("Packed video frame size overflow");
        }
        // The same size that video_export_after_submit mapped, padding included.
        const size_t mapped_size = size_t{video.padded_row} * video.height;
        const auto* mapped = static_cast<const uint8_t*>(
            wgpuBufferGetConstMappedRange(next->buffer.get(), 0, mapped_size));
        if (mapped == nullptr) {
            return fail(fmt::format("Video export frame {} is not readable in its mapped buffer",
                                    video.frames_sent));
        }
        std::vector<uint8_t> frame(frame_size);
        for (uint64_t y = 0; y < video.height; ++y) {
            uint64_t row_end = 0;
            if (__builtin_add_overflow(y * video.padded_row, row, &row_end)) {
                return fail("Video readback row end overflow");
            }
            // Copies each row without its padding: with width 1000, that is 4000 bytes from every
            // 4096-byte padded row.
            std::memcpy(frame.data() + y * row, mapped + y * video.padded_row, row);
        }
        // The bytes are already copied out, so the buffer is unmapped and the slot freed before
        // the send, which can block.
        wgpuBufferUnmap(next->buffer.get());
        next->state = ReadbackState::Free;

        const Clock::time_point start = Clock::now();
        // Blocks while the bounded channel is full; fails only once the worker's receiver has
        // closed.
        if (!video.frame_sender.send(EncoderMessage(std::move(frame)))) {
            std::string text = fmt::format(
                "Video encoder worker stopped while sending frame {}: sending on a closed channel",
                video.frames_sent);
            // The worker's own error, such as FFmpeg failing to start, is appended after its
            // thread is joined.
            if (std::optional<std::string> reason = join_stopped_encoder(video)) {
                text += ": " + *reason;
            }
            return fail(std::move(text));
        }
        const double waited_ms = milliseconds_since(start);
        if (waited_ms > kReportedWaitMs) {
            fmt::print(stderr, "[export] FFmpeg backpressure: {:.2f} ms\n", waited_ms);
        }
        // Counted only after a successful send, so a failure message names the frame that was not
        // delivered.
        ++video.frames_sent;
    }
}

// --- Finish -----------------------------------------------------------------

Result<std::filesystem::path> finish_video_export(ActiveVideoExport video,
                                                  const VideoExportGpu& gpu,
                                                  const std::function<bool()>& quit_requested) {
    // A PendingSubmit copy would never be mapped, so the loop below could never reach its frame.
    for (const ReadbackSlot& slot : video.slots) {
        if (slot.state == ReadbackState::PendingSubmit) {
            return fail(
                "Video export finish() called while a readback copy is still PendingSubmit. Call "
                "after_submit() after queue.submit() before finalizing the export.");
        }
    }
    // Each round must change something; otherwise fail_if_stuck ends the loop with an error
    // instead of waiting forever.
    while (video.frames_sent < video.frames_captured) {
        const Progress before = progress_of(video);
        if (Status waited = wait_for_gpu(gpu); !waited) {
            return std::unexpected(std::move(waited.error()));
        }
        if (Status drained = drain_ready_frames(video); !drained) {
            return std::unexpected(std::move(drained.error()));
        }
        if (video.frames_sent < video.frames_captured) {
            if (Status moving = fail_if_stuck(video, before); !moving) {
                return std::unexpected(std::move(moving.error()));
            }
        }
    }
    // Finish carries frames_captured, so the worker accepts the clip only if exactly that many
    // frames reached FFmpeg. A false result means the worker's receiver is gone.
    const bool finish_sent =
        video.frame_sender.send(EncoderMessage(FinishEncoding{video.frames_captured}));
    // A thread that is no longer joinable was joined by a frame that found
    // the worker gone; its outcome is there to read.
    if (!video.encoder || !video.encoder->outcome ||
        !(video.encoder->thread.joinable() || video.encoder->outcome->has_value())) {
        return fail(finish_sent ? "Video encoder thread was already taken"
                                : "Video encoder worker disappeared while finalizing: sending on a "
                                  "closed channel");
    }
    // Moved out so that the destructor of video later finds no thread to join or retire.
    VideoEncoderThread encoder = std::move(*video.encoder);
    video.encoder.reset();
    if (encoder.thread.joinable()) {
        // FFmpeg finishes the file; a quit asked for meanwhile ends it.
        while (quit_requested && !encoder.done->load()) {
            if (quit_requested()) {
                // Setting cancel makes wait_for_ffmpeg kill FFmpeg; the join below still waits for
                // the worker to return.
                encoder.cancel->store(true);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        encoder.thread.join();
    }
    // A worker that ended before Finish came (FFmpeg missing, for one) left
    // its reason, which says more than the closed channel.
    if (!finish_sent && !(*encoder.outcome && !**encoder.outcome)) {
        return fail(
            "Video encoder worker disappeared while finalizing: sending on a closed channel");
    }
    if (!*encoder.outcome) {
        return fail("Video encoder thread panicked");
    }
    if (!**encoder.outcome) {
        return fail(std::move((*encoder.outcome)->error()));
    }
    // Three dereferences reach the path: the shared pointer, then the optional, then the expected.
    const std::filesystem::path path = std::move(***encoder.outcome);

    std::error_code error;
    // Checked again here at the final path, after the worker has renamed the partial file onto it.
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return fail(fmt::format("FFmpeg completed but video output '{}' is unavailable: {}",
                                path.string(), os_error_text(error.value())));
    }
    if (size == 0) {
        return fail(fmt::format("FFmpeg produced an empty video file: {}", path.string()));
    }
    // frames_sent equals frames_captured here, since the loop above ran until they matched.
    fmt::print(stdout, "[video-export] encoded {} frames -> {}\n", video.frames_sent,
               path.string());
    std::fflush(stdout);
    return path;
}

}  // namespace zunt
