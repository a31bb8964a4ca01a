// Adapter and device set-up, the back-end choice, owners, error scopes and
// callbacks, buffer mapping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu_test_support.hpp"
#include "webgpu/gpu.hpp"
#include "webgpu/gpu_backend.hpp"

namespace zunt::gpu {
namespace {

using testing_support::GpuTest;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    // The old value is copied into a string, because a later setenv may invalidate the pointer
    // getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        // A null value means the variable is removed for the test rather than set.
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // The variable is restored if it existed before, and removed otherwise, so later tests see
        // the process environment unchanged.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(GpuTest, AdapterIsTheSoftwareVulkanAdapter) {
    // The fixture's adapter must be a CPU-type Vulkan adapter with a non-empty device name.
    Result<AdapterInfo> info = get_adapter_info(gpu.adapter);
    ASSERT_TRUE(info.has_value()) << info.error()->display();
    EXPECT_EQ(info->backend, WGPUBackendType_Vulkan);
    EXPECT_EQ(info->adapter_type, WGPUAdapterType_CPU);
    EXPECT_FALSE(info->device.empty());
    Result<WGPULimits> limits = get_device_limits(gpu.device);
    ASSERT_TRUE(limits.has_value());
    EXPECT_GE(limits->maxTextureDimension2D, 8192u);
    // An exact value of 256 is required, so buffers bound at uniform offsets in these tests must
    // keep that stride.
    EXPECT_EQ(limits->minUniformBufferOffsetAlignment, 256u);

    std::string features;
    for (WGPUFeatureName feature : get_adapter_features(gpu.adapter)) {
        // Feature values are printed in hex, since they are raw enum numbers.
        features += fmt::format(" {:#x}", static_cast<uint32_t>(feature));
    }
    std::string summary = fmt::format(
        "vendor \"{}\", architecture \"{}\", device \"{}\", description \"{}\", "
        "back-end {}, type {}, vendor id {:#x}, device id {:#x}; features:{}",
        info->vendor, info->architecture, info->device, info->description,
        backend_type_name(info->backend), adapter_type_name(info->adapter_type), info->vendor_id,
        info->device_id, features);
    // The summary goes both into the test's recorded properties and to stdout, so every run shows
    // which adapter was used.
    RecordProperty("adapter", summary);
    std::printf("adapter: %s\n", summary.c_str());
}

TEST(GpuBackend, ValuesAreComparedExactly) {
    struct Case {
        std::optional<std::string_view> value;
        WGPUBackendType expected;
    };
    // Parsing is case-sensitive and does no trimming; "D3D12" is refused because the accepted name
    // is "DX12", and both an empty value and an unset variable give Undefined.
    const Case cases[] = {
        {"VULKAN", WGPUBackendType_Vulkan},
        {"METAL", WGPUBackendType_Metal},
        {"DX12", WGPUBackendType_D3D12},
        {"GL", WGPUBackendType_OpenGL},
        {"BROWSER_WEBGPU", WGPUBackendType_WebGPU},
        {"metal", WGPUBackendType_Undefined},
        {"Vulkan", WGPUBackendType_Undefined},
        {" VULKAN", WGPUBackendType_Undefined},
        {"VULKAN ", WGPUBackendType_Undefined},
        {"D3D12", WGPUBackendType_Undefined},
        {"", WGPUBackendType_Undefined},
        {std::nullopt, WGPUBackendType_Undefined},
    };
    for (const Case& c : cases) {
        // The failing input is streamed as "(unset)" when it is nullopt, so the failure shows
        // which case broke.
        EXPECT_EQ(parse_gpu_backend(c.value), c.expected)
            << (c.value ? std::string(*c.value) : std::string("(unset)"));
    }
}

TEST(GpuBackend, EnvironmentNamesTheVariableInTheRequest) {
    {
        ScopedEnv env(kGpuBackendVariable, "METAL");
        AdapterRequest request = adapter_request_from_environment();
        EXPECT_EQ(request.backend, WGPUBackendType_Metal);
        // backend_source records the variable and its value exactly as set, ready for error
        // messages.
        EXPECT_EQ(request.backend_source, "ZUNT_GPU_BACKEND=METAL");
    }
    {
        ScopedEnv env(kGpuBackendVariable, "metal");
        AdapterRequest request = adapter_request_from_environment();
        EXPECT_EQ(request.backend, WGPUBackendType_Undefined);
        // An unrecognised value leaves both the back-end and its source empty, as if the variable
        // were unset.
        EXPECT_EQ(request.backend_source, "");
    }
    {
        ScopedEnv env(kGpuBackendVariable, nullptr);
        EXPECT_EQ(adapter_request_from_environment().backend, WGPUBackendType_Undefined);
    }
}

TEST(GpuBackend, AnUnavailableBackEndGivesAClearError) {
    testing_support::prepare_gpu_test_process();
    Result<Instance> instance = create_instance();
    ASSERT_TRUE(instance.has_value());
    // On this test machine neither Metal nor DX12 is available, so asking for either must fail.
    for (const char* name : {"METAL", "DX12"}) {
        ScopedEnv env(kGpuBackendVariable, name);
        Result<Adapter> adapter = request_adapter(*instance, adapter_request_from_environment());
        ASSERT_FALSE(adapter.has_value()) << name;
        const std::string text = adapter.error()->display();
        // The error must say that no adapter exists on the requested back-end and name the
        // variable that chose it.
        EXPECT_NE(text.find("No GPU adapter on the "), std::string::npos) << text;
        EXPECT_NE(text.find(fmt::format("(chosen by ZUNT_GPU_BACKEND={})", name)),
                  std::string::npos)
            << text;
    }
    // The same instance then still finds the Vulkan adapter, so the earlier refusals leave it
    // usable.
    ScopedEnv env(kGpuBackendVariable, "VULKAN");
    Result<Adapter> vulkan = request_adapter(*instance, adapter_request_from_environment());
    ASSERT_TRUE(vulkan.has_value()) << vulkan.error()->display();
    EXPECT_EQ(get_adapter_info(*vulkan)->backend, WGPUBackendType_Vulkan);
}

TEST(GpuDevice, AFeatureTheAdapterLacksFailsTheRequestWithTheLibrarysMessage) {
    testing_support::prepare_gpu_test_process();
    Result<Instance> instance = create_instance();
    ASSERT_TRUE(instance.has_value());
    Result<Adapter> adapter = request_adapter(*instance, AdapterRequest{});
    ASSERT_TRUE(adapter.has_value()) << adapter.error()->display();
    std::optional<WGPUFeatureName> missing;
    // The loop scans feature values from DepthClipControl through CoreFeaturesAndLimits and keeps
    // the first one the adapter lacks.
    for (uint32_t value = WGPUFeatureName_DepthClipControl;
         value <= WGPUFeatureName_CoreFeaturesAndLimits; ++value) {
        if (wgpuAdapterHasFeature(adapter->get(), static_cast<WGPUFeatureName>(value)) == 0) {
            missing = static_cast<WGPUFeatureName>(value);
            break;
        }
    }
    if (!missing) {
        // With nothing missing there is no feature to request, so the test is skipped rather than
        // passed.
        GTEST_SKIP() << "the adapter offers every optional feature";
    }
    std::optional<WGPUDeviceLostReason> lost;
    DeviceRequest request;
    request.required_features = {*missing};
    request.callbacks.device_lost = [&](WGPUDeviceLostReason reason, std::string_view) {
        lost = reason;
    };
    // Requesting the missing feature must fail with the library's message and also fire
    // device_lost with FailedCreation.
    Result<Device> device = request_device(*instance, *adapter, std::move(request));
    ASSERT_FALSE(device.has_value());
    EXPECT_FALSE(device.error()->display().empty());
    EXPECT_EQ(lost, WGPUDeviceLostReason_FailedCreation);
}

TEST(GpuDevice, ReleasingTheLastReferenceReportsDestroyed) {
    testing_support::prepare_gpu_test_process();
    std::vector<WGPUDeviceLostReason> reasons;
    DeviceRequest request;
    request.callbacks.device_lost = [&](WGPUDeviceLostReason reason, std::string_view) {
        reasons.push_back(reason);
    };
    Result<GpuContext> gpu = open_headless_gpu(AdapterRequest{}, std::move(request));
    ASSERT_TRUE(gpu.has_value()) << gpu.error()->display();
    // share adds a second reference to the same device.
    Device second = gpu->device.share();
    gpu->queue.reset();
    gpu->device.reset();
    // Dropping the context's own references must not fire device_lost while the shared copy still
    // holds the device.
    EXPECT_TRUE(reasons.empty()) << "a shared device is still alive";
    second.reset();
    // Releasing the last reference fires the callback exactly once, with Destroyed.
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], WGPUDeviceLostReason_Destroyed);
}

TEST_F(GpuTest, OwnersMoveShareAndRelease) {
    WGPUBufferDescriptor descriptor{};
    descriptor.label = to_wgpu("owned");
    descriptor.usage = WGPUBufferUsage_CopyDst;
    descriptor.size = 64;
    Buffer first = create_buffer(gpu.device, descriptor);
    ASSERT_TRUE(first);
    WGPUBuffer raw = first.get();

    Buffer moved = std::move(first);
    // A move leaves the source empty and the target holding the same handle.
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(moved.get(), raw);

    Buffer shared = moved.share();
    EXPECT_EQ(shared.get(), raw);
    moved.reset();
    EXPECT_FALSE(moved);
    // Still alive through the second owner.
    EXPECT_EQ(wgpuBufferGetSize(shared.get()), 64u);

    // detach hands out the raw handle with its reference, and constructing a Buffer from it takes
    // that reference over.
    Buffer adopted{shared.detach()};
    EXPECT_FALSE(shared);
    EXPECT_EQ(adopted.get(), raw);
    // Sharing an empty owner gives another empty owner.
    EXPECT_FALSE(Buffer{}.share());
}

TEST_F(GpuTest, ErrorScopesTurnErrorsIntoBoxedErrorsWithTheLibrarysMessage) {
    WGPUBufferDescriptor descriptor{};
    descriptor.label = to_wgpu("bad_usage");
    // Mapping for reading excludes every usage but CopyDst.
    descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Uniform;
    descriptor.size = 16;
    // capture_errors runs the lambda inside an error scope and turns what the scope reports into a
    // GpuError.
    Result<Buffer> buffer = capture_errors(gpu.instance, gpu.device,
                                           [&] { return create_buffer(gpu.device, descriptor); });
    ASSERT_FALSE(buffer.has_value());
    auto* error = dynamic_cast<const GpuError*>(buffer.error().get());
    ASSERT_NE(error, nullptr) << buffer.error()->display();
    EXPECT_EQ(error->type(), WGPUErrorType_Validation);
    // The library's message includes the descriptor's label, which is how the failing object is
    // found.
    EXPECT_NE(error->message().find("bad_usage"), std::string::npos) << error->message();
    // display() is the error type's name followed by the library's message.
    EXPECT_EQ(error->display(), "Validation error: " + error->message());

    // With context added on the way up.
    Result<Buffer> with_context =
        context(capture_errors(gpu.instance, gpu.device,
                               [&] { return create_buffer(gpu.device, descriptor); }),
                "Creating the uniform buffer");
    ASSERT_FALSE(with_context.has_value());
    // rfind with start position 0 tests a prefix: context prepends its text and ": " to the inner
    // display.
    EXPECT_EQ(
        with_context.error()->display().rfind("Creating the uniform buffer: Validation error: ", 0),
        0u);

    // A clean scope reports nothing.
    descriptor.usage = WGPUBufferUsage_CopyDst;
    EXPECT_TRUE(capture_errors(gpu.instance, gpu.device, [&] {
                    return create_buffer(gpu.device, descriptor);
                }).has_value());
}

TEST_F(GpuTest, PoppingWithoutAScopeIsAnErrorNotACrash) {
    // Popping with no scope pushed is returned as a Status error mentioning "error scope".
    Status popped = pop_error_scope(gpu.instance, gpu.device);
    ASSERT_FALSE(popped.has_value());
    EXPECT_NE(popped.error()->display().find("error scope"), std::string::npos)
        << popped.error()->display();
}

TEST_F(GpuTest, ErrorsOutsideEveryScopeReachTheUncapturedCallback) {
    WGPUTextureDescriptor descriptor{};
    descriptor.label = to_wgpu("zero_sized");
    descriptor.usage = WGPUTextureUsage_TextureBinding;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.size = WGPUExtent3D{0, 0, 1};
    descriptor.format = WGPUTextureFormat_RGBA8Unorm;
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    // No scope is pushed here, so the zero-sized texture's validation error goes to the
    // uncaptured-error callback.
    Texture texture = create_texture(gpu.device, descriptor);
    // The callback is delivered only when the instance processes its events.
    process_events(gpu.instance);
    ASSERT_EQ(uncaptured.size(), 1u);
    // Uncaptured errors are recorded as "Validation: " followed by the library's message, which
    // includes the label.
    EXPECT_EQ(uncaptured[0].rfind("Validation: ", 0), 0u) << uncaptured[0];
    EXPECT_NE(uncaptured[0].find("zero_sized"), std::string::npos) << uncaptured[0];
    uncaptured.clear();  // expected here: not a test failure
}

// Extension records hung on the wrong descriptor, or with a tag the library
// does not know, are reported as errors; nothing crashes.
TEST_F(GpuTest, AWrongStructChainGivesAnErrorNotACrash) {
    WGPUShaderSourceWGSL wgsl{};
    wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
    wgsl.code = to_wgpu("@fragment fn main() {}");

    // A shader source chained onto a texture descriptor.
    WGPUTextureDescriptor texture_descriptor{};
    // The WGSL shader source is hung on a texture descriptor instead of a shader module
    // descriptor.
    texture_descriptor.nextInChain = &wgsl.chain;
    texture_descriptor.label = to_wgpu("chained_texture");
    texture_descriptor.usage = WGPUTextureUsage_TextureBinding;
    texture_descriptor.dimension = WGPUTextureDimension_2D;
    texture_descriptor.size = WGPUExtent3D{4, 4, 1};
    texture_descriptor.format = WGPUTextureFormat_RGBA8Unorm;
    texture_descriptor.mipLevelCount = 1;
    texture_descriptor.sampleCount = 1;
    Result<Texture> texture = capture_errors(
        gpu.instance, gpu.device, [&] { return create_texture(gpu.device, texture_descriptor); });
    ASSERT_FALSE(texture.has_value());
    EXPECT_NE(dynamic_cast<const GpuError*>(texture.error().get()), nullptr);

    // A tag the library does not know.
    WGPUChainedStruct unknown{};
    unknown.sType = static_cast<WGPUSType>(0x7FFF0001);
    // The same texture descriptor is reused with only the chain swapped out.
    texture_descriptor.nextInChain = &unknown;
    Result<Texture> unknown_texture = capture_errors(
        gpu.instance, gpu.device, [&] { return create_texture(gpu.device, texture_descriptor); });
    ASSERT_FALSE(unknown_texture.has_value());
    EXPECT_NE(dynamic_cast<const GpuError*>(unknown_texture.error().get()), nullptr);

    // A window-system record where the shader source belongs.
    WGPUSurfaceSourceXlibWindow xlib{};
    xlib.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
    WGPUShaderModuleDescriptor wrong_source{};
    wrong_source.nextInChain = &xlib.chain;
    wrong_source.label = to_wgpu("wrong_source");
    Result<ShaderModule> wrong_module = capture_errors(gpu.instance, gpu.device, [&] {
        // The raw creation call is wrapped directly in a ShaderModule owner, so the module is
        // released when the result goes.
        return ShaderModule(wgpuDeviceCreateShaderModule(gpu.device.get(), &wrong_source));
    });
    ASSERT_FALSE(wrong_module.has_value());
    EXPECT_NE(dynamic_cast<const GpuError*>(wrong_module.error().get()), nullptr);

    // A shader module with no source chained on at all.
    WGPUShaderModuleDescriptor module_descriptor{};
    module_descriptor.label = to_wgpu("no_source");
    Result<ShaderModule> module = capture_errors(gpu.instance, gpu.device, [&] {
        // A descriptor with an empty chain carries no shader code, and must still be reported as a
        // scoped GpuError.
        return ShaderModule(wgpuDeviceCreateShaderModule(gpu.device.get(), &module_descriptor));
    });
    ASSERT_FALSE(module.has_value());
    EXPECT_NE(dynamic_cast<const GpuError*>(module.error().get()), nullptr);
}

TEST_F(GpuTest, MappingReadsWhatTheQueueWrote) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) {
        // The product is cut to a byte, so the pattern varies; for example, i = 10 gives 317,
        // stored as 61.
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    WGPUBufferDescriptor staging_descriptor{};
    staging_descriptor.usage = WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
    // The buffers are 1024 bytes, but only 1000 are written and compared; the copy moves the whole
    // 1024.
    staging_descriptor.size = 1024;
    Buffer staging = create_buffer(gpu.device, staging_descriptor);
    wgpuQueueWriteBuffer(gpu.queue.get(), staging.get(), 0, data.data(), 1000);

    WGPUBufferDescriptor readback_descriptor{};
    readback_descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    readback_descriptor.size = 1024;
    Buffer readback = create_buffer(gpu.device, readback_descriptor);
    CommandEncoder encoder = create_command_encoder(gpu.device, "map_encoder");
    wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), staging.get(), 0, readback.get(), 0, 1024);
    submit(gpu.queue, finish_command_encoder(encoder, "map_commands"));
    // The copy must have finished on the queue before the readback buffer is mapped.
    ASSERT_TRUE(wait_for_queue(gpu.instance, gpu.queue).has_value());

    Result<std::vector<uint8_t>> bytes = read_buffer(gpu.instance, readback, 0, 1000);
    ASSERT_TRUE(bytes.has_value()) << bytes.error()->display();
    EXPECT_TRUE(*bytes == data);

    // A range beyond the end is refused with a message, and the buffer stays usable.
    push_error_scopes(gpu.device);
    // Offset 512 plus size 1024 ends at 1536, past the 1024-byte buffer.
    Status beyond = map_buffer(gpu.instance, readback, WGPUMapMode_Read, 512, 1024);
    Status scoped = pop_error_scopes(gpu.instance, gpu.device);
    ASSERT_FALSE(beyond.has_value());
    EXPECT_NE(beyond.error()->display().find("Mapping the buffer failed: "), std::string::npos);
    // The scopes must also report an error, so the refusal is seen both by map_buffer and by the
    // device.
    EXPECT_FALSE(scoped.has_value());
    // A later valid read succeeds, so the failed mapping left the buffer unmapped and usable.
    EXPECT_TRUE(read_buffer(gpu.instance, readback, 0, 16).has_value());
}

}  // namespace
}  // namespace zunt::gpu
