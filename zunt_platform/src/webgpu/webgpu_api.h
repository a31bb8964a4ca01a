// The engine's declarations of the WebGPU C API: the part a renderer uses.
//
// The GPU library ships no header; these declarations are written for the
// exact build the project installs, and webgpu_api_checks.cpp holds every
// struct size, key offset and enum value against the layouts read off that
// library. Where the library differs from the published API text, the library
// wins (the instance descriptor, `wgpuSurfacePresent`, the limits record).
//
// Only engine code in zunt_platform and the renderer include this file; the
// engine's own headers keep to the owners in gpu.hpp.
//
// Sections:
//   1. Basic types, sentinel values and string views
//   2. Object handles
//   3. Enumerations
//   4. Flags
//   5. Callback signatures and callback records
//   6. Descriptors and records
//   7. Functions
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---------------------------------------------------------------------------
// 1. Basic types, sentinel values and string views

typedef uint64_t WGPUFlags;
// Declared as a 32-bit integer, not C++ bool, so each field of this type takes four bytes as the C
// records expect. Assigning a C++ bool stores 0 or 1.
typedef uint32_t WGPUBool;  // 0 or 1

// Sentinels that mean "not given" where zero would be a valid value.
inline constexpr uint32_t WGPU_ARRAY_LAYER_COUNT_UNDEFINED = UINT32_MAX;
// Fills the uint32_t bytesPerRow and rowsPerImage fields of WGPUTexelCopyBufferLayout when they
// are not given. All-ones is used because zero is a real stride.
inline constexpr uint32_t WGPU_COPY_STRIDE_UNDEFINED = UINT32_MAX;
// All-ones (4294967295) is chosen so that slice 0 of a 3D texture can still be named. Every other
// view must carry this value, not zero.
inline constexpr uint32_t WGPU_DEPTH_SLICE_UNDEFINED = UINT32_MAX;
// Fields of a requested WGPULimits left at this value ask for the default. Setting every field to
// the matching sentinel and then raising only the needed ones keeps the other limits at their
// defaults.
inline constexpr uint32_t WGPU_LIMIT_U32_UNDEFINED = UINT32_MAX;
// Only for the three uint64_t fields of WGPULimits (the two binding sizes and maxBufferSize).
// Putting the 32-bit sentinel there stores 4294967295, which is a real byte count, not "not
// given".
inline constexpr uint64_t WGPU_LIMIT_U64_UNDEFINED = UINT64_MAX;
// Put in WGPUTextureViewDescriptor.mipLevelCount, it takes every level from baseMipLevel on. For a
// texture with 5 levels and baseMipLevel 2, the view covers levels 2, 3 and 4.
inline constexpr uint32_t WGPU_MIP_LEVEL_COUNT_UNDEFINED = UINT32_MAX;
// Query indices are 32-bit, so this sentinel is all-ones like the other uint32_t sentinels above.
inline constexpr uint32_t WGPU_QUERY_SET_INDEX_UNDEFINED = UINT32_MAX;
// String view length meaning "the text ends at its first NUL".
inline constexpr size_t WGPU_STRLEN = SIZE_MAX;
// Map or bind "up to the end of the buffer".
inline constexpr size_t WGPU_WHOLE_MAP_SIZE = SIZE_MAX;
// Sized for the uint64_t offsets and sizes of binding, copy and set-buffer calls, while
// WGPU_WHOLE_MAP_SIZE fits the size_t parameters of mapping calls. On a 32-bit build, widening
// WGPU_WHOLE_MAP_SIZE into a uint64_t field gives 4294967295, a real size rather than "the rest".
inline constexpr uint64_t WGPU_WHOLE_SIZE = UINT64_MAX;

// UTF-8 text by pointer and length. {nullptr, WGPU_STRLEN} is "no text",
// {any, 0} the empty text. Texts handed out by the library carry an explicit
// length and need not end with a NUL.
typedef struct WGPUStringView {
    // With an explicit length, the text need not end with a NUL, so a view can point into the
    // middle of a larger buffer. The bytes must stay alive while the call that receives the view
    // runs.
    const char* data;
    // Counts UTF-8 bytes, not characters. For example, "é" has length 2, and {"main", 4} names the
    // same text as {"main", WGPU_STRLEN}.
    size_t length;
} WGPUStringView;

// ---------------------------------------------------------------------------
// 2. Object handles: reference-counted, released with wgpu<Type>Release.

typedef struct WGPUAdapterImpl* WGPUAdapter;
// Each handle points at its own incomplete struct, so passing a buffer where a texture is expected
// fails to compile. A null handle is the "no object" value in optional descriptor fields.
typedef struct WGPUBindGroupImpl* WGPUBindGroup;
typedef struct WGPUBindGroupLayoutImpl* WGPUBindGroupLayout;
typedef struct WGPUBufferImpl* WGPUBuffer;
typedef struct WGPUCommandBufferImpl* WGPUCommandBuffer;
typedef struct WGPUCommandEncoderImpl* WGPUCommandEncoder;
typedef struct WGPUDeviceImpl* WGPUDevice;
typedef struct WGPUInstanceImpl* WGPUInstance;
typedef struct WGPUPipelineLayoutImpl* WGPUPipelineLayout;
typedef struct WGPUQuerySetImpl* WGPUQuerySet;
typedef struct WGPUQueueImpl* WGPUQueue;
typedef struct WGPURenderPassEncoderImpl* WGPURenderPassEncoder;
typedef struct WGPURenderPipelineImpl* WGPURenderPipeline;
typedef struct WGPUSamplerImpl* WGPUSampler;
typedef struct WGPUShaderModuleImpl* WGPUShaderModule;
typedef struct WGPUSurfaceImpl* WGPUSurface;
typedef struct WGPUTextureImpl* WGPUTexture;
typedef struct WGPUTextureViewImpl* WGPUTextureView;

// ---------------------------------------------------------------------------
// 3. Enumerations (32-bit). Zero is "undefined" (take the default) where the
// API allows it.

enum WGPUAdapterType : uint32_t {
    // No enumerator is zero, so a zero-filled WGPUAdapterInfo holds no valid adapter type until
    // wgpuAdapterGetInfo fills it.
    WGPUAdapterType_DiscreteGPU = 0x1,
    WGPUAdapterType_IntegratedGPU = 0x2,
    WGPUAdapterType_CPU = 0x3,
    WGPUAdapterType_Unknown = 0x4,
};

enum WGPUAddressMode : uint32_t {
    // In a sampler descriptor, Undefined takes the default ClampToEdge. With Repeat, coordinate
    // 1.25 samples like 0.25; MirrorRepeat samples it like 0.75.
    WGPUAddressMode_Undefined = 0x0,
    WGPUAddressMode_ClampToEdge = 0x1,
    WGPUAddressMode_Repeat = 0x2,
    WGPUAddressMode_MirrorRepeat = 0x3,
};

// Read back in WGPUAdapterInfo.backendType and requested through
// WGPURequestAdapterOptions.backendType. Because Undefined is zero, a zero-filled options record
// asks for any back-end.
enum WGPUBackendType : uint32_t {
    WGPUBackendType_Undefined = 0x0,  // any back-end: the library chooses
    WGPUBackendType_Null = 0x1,       // draws nothing
    WGPUBackendType_WebGPU = 0x2,     // a browser's WebGPU
    WGPUBackendType_D3D11 = 0x3,
    WGPUBackendType_D3D12 = 0x4,
    WGPUBackendType_Metal = 0x5,
    WGPUBackendType_Vulkan = 0x6,
    WGPUBackendType_OpenGL = 0x7,
    WGPUBackendType_OpenGLES = 0x8,
};

// Factors multiply the source and destination terms of a WGPUBlendComponent. The usual alpha blend
// is SrcAlpha and OneMinusSrcAlpha with Add: source red 1 at alpha 0.25 over destination red 0
// gives 0.25*1 + 0.75*0 = 0.25. Constant and OneMinusConstant read the colour set by
// wgpuRenderPassEncoderSetBlendConstant.
enum WGPUBlendFactor : uint32_t {
    WGPUBlendFactor_Undefined = 0x0,
    WGPUBlendFactor_Zero = 0x1,
    WGPUBlendFactor_One = 0x2,
    WGPUBlendFactor_Src = 0x3,
    WGPUBlendFactor_OneMinusSrc = 0x4,
    WGPUBlendFactor_SrcAlpha = 0x5,
    WGPUBlendFactor_OneMinusSrcAlpha = 0x6,
    WGPUBlendFactor_Dst = 0x7,
    WGPUBlendFactor_OneMinusDst = 0x8,
    WGPUBlendFactor_DstAlpha = 0x9,
    WGPUBlendFactor_OneMinusDstAlpha = 0xA,
    WGPUBlendFactor_SrcAlphaSaturated = 0xB,
    WGPUBlendFactor_Constant = 0xC,
    WGPUBlendFactor_OneMinusConstant = 0xD,
};

// Subtract computes source term minus destination term, and ReverseSubtract the other way round.
// With both factors One, source 0.75 and destination 0.25 give 0.5 and -0.5, which a unorm target
// clamps to 0.
enum WGPUBlendOperation : uint32_t {
    WGPUBlendOperation_Undefined = 0x0,
    WGPUBlendOperation_Add = 0x1,
    WGPUBlendOperation_Subtract = 0x2,
    WGPUBlendOperation_ReverseSubtract = 0x3,
    WGPUBlendOperation_Min = 0x4,
    WGPUBlendOperation_Max = 0x5,
};

// BindingNotUsed (0) marks the unused kinds of a bind-group layout entry.
enum WGPUBufferBindingType : uint32_t {
    WGPUBufferBindingType_BindingNotUsed = 0x0,
    // Undefined (1), unlike BindingNotUsed (0), marks the entry as a buffer binding and takes the
    // default type, Uniform.
    WGPUBufferBindingType_Undefined = 0x1,
    WGPUBufferBindingType_Uniform = 0x2,
    WGPUBufferBindingType_Storage = 0x3,
    WGPUBufferBindingType_ReadOnlyStorage = 0x4,
};

// Returned by wgpuBufferGetMapState. A buffer is Pending between wgpuBufferMapAsync and its
// callback, and the mapped-range calls are meant for the Mapped state only.
enum WGPUBufferMapState : uint32_t {
    WGPUBufferMapState_Unmapped = 0x1,
    WGPUBufferMapState_Pending = 0x2,
    WGPUBufferMapState_Mapped = 0x3,
};

// When a callback may run: only inside wgpuInstanceWaitAny on its future;
// also inside wgpuInstanceProcessEvents; or also at any time on any thread.
enum WGPUCallbackMode : uint32_t {
    // With WaitAnyOnly, a callback whose future is never passed to wgpuInstanceWaitAny never runs,
    // so whatever its user pointers refer to must stay alive until that wait.
    // PendingRenderPipeline depends on this. With AllowSpontaneous, the callback can run on a
    // library thread, so the data it touches needs its own synchronisation.
    WGPUCallbackMode_WaitAnyOnly = 0x1,
    WGPUCallbackMode_AllowProcessEvents = 0x2,
    WGPUCallbackMode_AllowSpontaneous = 0x3,
};

// Less passes when the incoming value is smaller than the stored one. Depth 0.3 against a stored
// 0.5 passes; 0.5 against 0.5 fails and needs LessEqual.
enum WGPUCompareFunction : uint32_t {
    WGPUCompareFunction_Undefined = 0x0,
    WGPUCompareFunction_Never = 0x1,
    WGPUCompareFunction_Less = 0x2,
    WGPUCompareFunction_Equal = 0x3,
    WGPUCompareFunction_LessEqual = 0x4,
    WGPUCompareFunction_Greater = 0x5,
    WGPUCompareFunction_NotEqual = 0x6,
    WGPUCompareFunction_GreaterEqual = 0x7,
    WGPUCompareFunction_Always = 0x8,
};

// Compilation messages come only with Success.
enum WGPUCompilationInfoRequestStatus : uint32_t {
    WGPUCompilationInfoRequestStatus_Success = 0x1,
    WGPUCompilationInfoRequestStatus_CallbackCancelled = 0x2,
};

// Only Error messages mark the module as failed. Warning and Info messages still leave a usable
// module.
enum WGPUCompilationMessageType : uint32_t {
    WGPUCompilationMessageType_Error = 0x1,
    WGPUCompilationMessageType_Warning = 0x2,
    WGPUCompilationMessageType_Info = 0x3,
};

// Premultiplied expects colour already multiplied by alpha: red at half coverage is written as
// (0.5, 0, 0, 0.5). Opaque ignores the alpha channel when compositing.
enum WGPUCompositeAlphaMode : uint32_t {
    WGPUCompositeAlphaMode_Auto = 0x0,
    WGPUCompositeAlphaMode_Opaque = 0x1,
    WGPUCompositeAlphaMode_Premultiplied = 0x2,
    WGPUCompositeAlphaMode_Unpremultiplied = 0x3,
    WGPUCompositeAlphaMode_Inherit = 0x4,
};

// PendingRenderPipeline starts with CallbackCancelled, so a record whose callback has not run
// reads as a failure, not as Success. ValidationError and InternalError come with a message, and
// no pipeline.
enum WGPUCreatePipelineAsyncStatus : uint32_t {
    WGPUCreatePipelineAsyncStatus_Success = 0x1,
    WGPUCreatePipelineAsyncStatus_CallbackCancelled = 0x2,
    WGPUCreatePipelineAsyncStatus_ValidationError = 0x3,
    WGPUCreatePipelineAsyncStatus_InternalError = 0x4,
};

// Works with WGPUPrimitiveState.frontFace. With CCW, a triangle wound counter-clockwise on screen
// is front-facing, and Back culls the clockwise ones.
enum WGPUCullMode : uint32_t {
    WGPUCullMode_Undefined = 0x0,
    WGPUCullMode_None = 0x1,
    WGPUCullMode_Front = 0x2,
    WGPUCullMode_Back = 0x3,
};

// Destroyed also follows wgpuDeviceDestroy, which lets code that ends a device on purpose tell
// that case from Unknown. FailedCreation belongs to a device that was never usable.
enum WGPUDeviceLostReason : uint32_t {
    WGPUDeviceLostReason_Unknown = 0x1,
    WGPUDeviceLostReason_Destroyed = 0x2,  // also: its last reference was released
    WGPUDeviceLostReason_CallbackCancelled = 0x3,
    WGPUDeviceLostReason_FailedCreation = 0x4,
};

// Scopes form a stack per device. Each pop gives the first error its filter caught since the
// matching push. Errors of another kind pass to the next scope out, and with none left, to the
// uncaptured-error callback.
enum WGPUErrorFilter : uint32_t {
    WGPUErrorFilter_Validation = 0x1,
    WGPUErrorFilter_OutOfMemory = 0x2,
    WGPUErrorFilter_Internal = 0x3,
};

// NoError is 1, not 0, so a zero-filled WGPUErrorType holds no valid value and must not be read as
// "no error".
enum WGPUErrorType : uint32_t {
    WGPUErrorType_NoError = 0x1,
    WGPUErrorType_Validation = 0x2,
    WGPUErrorType_OutOfMemory = 0x3,
    WGPUErrorType_Internal = 0x4,
    WGPUErrorType_Unknown = 0x5,
};

// Compatibility asks for an adapter with fewer guarantees. Its extra limits travel in the record
// tagged WGPUSType_CompatibilityModeLimits, chained on WGPULimits.
enum WGPUFeatureLevel : uint32_t {
    WGPUFeatureLevel_Undefined = 0x0,  // Core
    WGPUFeatureLevel_Compatibility = 0x1,
    WGPUFeatureLevel_Core = 0x2,
};

// The optional device features (the library's own extensions start at
// 0x50000 and are not declared).
enum WGPUFeatureName : uint32_t {
    // A feature must be listed in WGPUDeviceDescriptor.requiredFeatures before the device may use
    // it, and wgpuAdapterHasFeature tells whether it can be asked for. For example, filtering
    // R32Float textures needs Float32Filterable.
    WGPUFeatureName_DepthClipControl = 0x1,
    WGPUFeatureName_Depth32FloatStencil8 = 0x2,
    WGPUFeatureName_TimestampQuery = 0x3,
    WGPUFeatureName_TextureCompressionBC = 0x4,
    WGPUFeatureName_TextureCompressionBCSliced3D = 0x5,
    WGPUFeatureName_TextureCompressionETC2 = 0x6,
    WGPUFeatureName_TextureCompressionASTC = 0x7,
    WGPUFeatureName_TextureCompressionASTCSliced3D = 0x8,
    WGPUFeatureName_IndirectFirstInstance = 0x9,
    WGPUFeatureName_ShaderF16 = 0xA,
    WGPUFeatureName_RG11B10UfloatRenderable = 0xB,
    WGPUFeatureName_BGRA8UnormStorage = 0xC,
    WGPUFeatureName_Float32Filterable = 0xD,
    WGPUFeatureName_Float32Blendable = 0xE,
    WGPUFeatureName_ClipDistances = 0xF,
    WGPUFeatureName_DualSourceBlending = 0x10,
    WGPUFeatureName_Subgroups = 0x11,
    WGPUFeatureName_CoreFeaturesAndLimits = 0x12,
};

// Linear needs a Filtering sampler binding and a filterable sample type.
enum WGPUFilterMode : uint32_t {
    WGPUFilterMode_Undefined = 0x0,
    WGPUFilterMode_Nearest = 0x1,
    WGPUFilterMode_Linear = 0x2,
};

// Undefined takes CCW; see WGPUCullMode for how the winding picks the faces culled.
enum WGPUFrontFace : uint32_t {
    WGPUFrontFace_Undefined = 0x0,
    WGPUFrontFace_CCW = 0x1,
    WGPUFrontFace_CW = 0x2,
};

// With a strip topology, the all-ones index (65535 for Uint16) restarts the strip, and
// stripIndexFormat must name the format the draws use. With a list topology, stripIndexFormat
// stays Undefined.
enum WGPUIndexFormat : uint32_t {
    WGPUIndexFormat_Undefined = 0x0,
    WGPUIndexFormat_Uint16 = 0x1,
    WGPUIndexFormat_Uint32 = 0x2,
};

// Clear writes the attachment's clear value when the pass begins, and Load keeps the earlier
// contents.
enum WGPULoadOp : uint32_t {
    WGPULoadOp_Undefined = 0x0,
    WGPULoadOp_Load = 0x1,
    WGPULoadOp_Clear = 0x2,
};

// Aborted is given when the buffer is unmapped or destroyed before the map finished. Error is
// given for an invalid request.
enum WGPUMapAsyncStatus : uint32_t {
    WGPUMapAsyncStatus_Success = 0x1,
    WGPUMapAsyncStatus_CallbackCancelled = 0x2,
    WGPUMapAsyncStatus_Error = 0x3,
    WGPUMapAsyncStatus_Aborted = 0x4,
};

// Chooses between mip levels as FilterMode chooses between texels: Nearest takes the closest
// level, Linear blends the two nearest.
enum WGPUMipmapFilterMode : uint32_t {
    WGPUMipmapFilterMode_Undefined = 0x0,
    WGPUMipmapFilterMode_Nearest = 0x1,
    WGPUMipmapFilterMode_Linear = 0x2,
};

// False is 0, so a zero-filled WGPUDepthStencilState has depthWriteEnabled explicitly False, not
// Undefined. Undefined suits only a state whose depth is not used.
enum WGPUOptionalBool : uint32_t {
    WGPUOptionalBool_False = 0x0,
    WGPUOptionalBool_True = 0x1,
    WGPUOptionalBool_Undefined = 0x2,
};

// The error type passed to the callback has meaning only with Success.
enum WGPUPopErrorScopeStatus : uint32_t {
    WGPUPopErrorScopeStatus_Success = 0x1,
    WGPUPopErrorScopeStatus_CallbackCancelled = 0x2,
    WGPUPopErrorScopeStatus_Error = 0x3,  // e.g. the scope stack was empty
};

// A hint placed in WGPURequestAdapterOptions.powerPreference; Undefined leaves the choice to the
// library.
enum WGPUPowerPreference : uint32_t {
    WGPUPowerPreference_Undefined = 0x0,
    WGPUPowerPreference_LowPower = 0x1,
    WGPUPowerPreference_HighPerformance = 0x2,
};

// Fifo waits for the display's refresh and queues frames. Immediate can tear. Mailbox replaces a
// queued frame with the newer one. Only entries listed in WGPUSurfaceCapabilities.presentModes may
// be configured.
enum WGPUPresentMode : uint32_t {
    WGPUPresentMode_Undefined = 0x0,
    WGPUPresentMode_Fifo = 0x1,
    WGPUPresentMode_FifoRelaxed = 0x2,
    WGPUPresentMode_Immediate = 0x3,
    WGPUPresentMode_Mailbox = 0x4,
};

// Vertex counts give different primitive counts per topology. Six vertices give two triangles as
// TriangleList (0-1-2, 3-4-5) but four as TriangleStrip (each vertex after the second closes one).
enum WGPUPrimitiveTopology : uint32_t {
    WGPUPrimitiveTopology_Undefined = 0x0,
    WGPUPrimitiveTopology_PointList = 0x1,
    WGPUPrimitiveTopology_LineList = 0x2,
    WGPUPrimitiveTopology_LineStrip = 0x3,
    WGPUPrimitiveTopology_TriangleList = 0x4,
    WGPUPrimitiveTopology_TriangleStrip = 0x5,
};

// Success means all work submitted before wgpuQueueOnSubmittedWorkDone was called has finished on
// the GPU.
enum WGPUQueueWorkDoneStatus : uint32_t {
    WGPUQueueWorkDoneStatus_Success = 0x1,
    WGPUQueueWorkDoneStatus_CallbackCancelled = 0x2,
    WGPUQueueWorkDoneStatus_Error = 0x3,
};

// Unavailable means no adapter meets the options. Only Success comes with an adapter.
enum WGPURequestAdapterStatus : uint32_t {
    WGPURequestAdapterStatus_Success = 0x1,
    WGPURequestAdapterStatus_CallbackCancelled = 0x2,
    WGPURequestAdapterStatus_Unavailable = 0x3,
    WGPURequestAdapterStatus_Error = 0x4,
};

// Only Success comes with a device. On Error, the message gives the reason, such as a requested
// limit or feature the adapter lacks.
enum WGPURequestDeviceStatus : uint32_t {
    WGPURequestDeviceStatus_Success = 0x1,
    WGPURequestDeviceStatus_CallbackCancelled = 0x2,
    WGPURequestDeviceStatus_Error = 0x3,
};

// Undefined (1) makes the entry a sampler binding of the default kind, Filtering. Comparison must
// be paired with samplers that set a compare function.
enum WGPUSamplerBindingType : uint32_t {
    WGPUSamplerBindingType_BindingNotUsed = 0x0,
    WGPUSamplerBindingType_Undefined = 0x1,
    WGPUSamplerBindingType_Filtering = 0x2,
    WGPUSamplerBindingType_NonFiltering = 0x3,
    WGPUSamplerBindingType_Comparison = 0x4,
};

// Returned by getters such as wgpuAdapterGetLimits. On Error, the record passed in should not be
// read.
enum WGPUStatus : uint32_t {
    WGPUStatus_Success = 0x1,
    WGPUStatus_Error = 0x2,
};

// The clamping and wrapping variants differ at the ends of the range. With an 8-bit stencil value
// of 255, IncrementClamp keeps 255 and IncrementWrap gives 0; at 0, DecrementWrap gives 255.
enum WGPUStencilOperation : uint32_t {
    WGPUStencilOperation_Undefined = 0x0,
    WGPUStencilOperation_Keep = 0x1,
    WGPUStencilOperation_Zero = 0x2,
    WGPUStencilOperation_Replace = 0x3,
    WGPUStencilOperation_Invert = 0x4,
    WGPUStencilOperation_IncrementClamp = 0x5,
    WGPUStencilOperation_DecrementClamp = 0x6,
    WGPUStencilOperation_IncrementWrap = 0x7,
    WGPUStencilOperation_DecrementWrap = 0x8,
};

// Undefined (1) makes the entry a storage-texture binding with the default access, WriteOnly.
enum WGPUStorageTextureAccess : uint32_t {
    WGPUStorageTextureAccess_BindingNotUsed = 0x0,
    WGPUStorageTextureAccess_Undefined = 0x1,
    WGPUStorageTextureAccess_WriteOnly = 0x2,
    WGPUStorageTextureAccess_ReadOnly = 0x3,
    WGPUStorageTextureAccess_ReadWrite = 0x4,
};

// Discard leaves the attachment's contents undefined after the pass. This suits depth that no
// later pass reads.
enum WGPUStoreOp : uint32_t {
    WGPUStoreOp_Undefined = 0x0,
    WGPUStoreOp_Store = 0x1,
    WGPUStoreOp_Discard = 0x2,
};

// Tags of chained records. 0xA and 0xB mean other things in this library
// than in the published text: never use them.
enum WGPUSType : uint32_t {
    WGPUSType_ShaderSourceSPIRV = 0x1,
    WGPUSType_ShaderSourceWGSL = 0x2,
    // The window-system tags. Each record's chain.sType must match its struct, because the library
    // reads the record's layout from the tag.
    WGPUSType_SurfaceSourceXlibWindow = 0x6,
    WGPUSType_SurfaceSourceWaylandSurface = 0x7,
    WGPUSType_SurfaceSourceXCBWindow = 0x9,
    WGPUSType_CompatibilityModeLimits = 0x20000,
};

// Both Success values come with a texture; Suboptimal asks for a reconfigure soon. Outdated,
// typically after a resize, needs wgpuSurfaceConfigure again, and Lost needs a new surface.
// Timeout means the frame can be skipped and tried again.
enum WGPUSurfaceGetCurrentTextureStatus : uint32_t {
    WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal = 0x1,
    WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal = 0x2,
    WGPUSurfaceGetCurrentTextureStatus_Timeout = 0x3,
    WGPUSurfaceGetCurrentTextureStatus_Outdated = 0x4,
    WGPUSurfaceGetCurrentTextureStatus_Lost = 0x5,
    WGPUSurfaceGetCurrentTextureStatus_Error = 0x6,
};

// Copies from or to a combined depth-stencil texture must name DepthOnly or StencilOnly; All fits
// single-aspect formats.
enum WGPUTextureAspect : uint32_t {
    WGPUTextureAspect_Undefined = 0x0,
    WGPUTextureAspect_All = 0x1,
    WGPUTextureAspect_StencilOnly = 0x2,
    WGPUTextureAspect_DepthOnly = 0x3,
};

// A 2D texture with depthOrArrayLayers 6 can be viewed as a cube through
// WGPUTextureViewDimension_Cube.
enum WGPUTextureDimension : uint32_t {
    WGPUTextureDimension_Undefined = 0x0,
    WGPUTextureDimension_1D = 0x1,
    WGPUTextureDimension_2D = 0x2,
    WGPUTextureDimension_3D = 0x3,
};

// Uncompressed formats, in this library's numbering (RGBA8Unorm 0x12,
// BGRA8Unorm 0x17, Depth32Float 0x2A).
enum WGPUTextureFormat : uint32_t {
    // Texel sizes set copy strides. RGBA8Unorm takes 4 bytes, so a 100-texel row is 400 bytes, and
    // RGBA32Float takes 16. The Srgb variants convert to linear on read and back on write.
    // Rendering to RG11B10Ufloat and storage use of BGRA8Unorm each need their feature.
    WGPUTextureFormat_Undefined = 0x0,
    WGPUTextureFormat_R8Unorm = 0x1,
    WGPUTextureFormat_R8Snorm = 0x2,
    WGPUTextureFormat_R8Uint = 0x3,
    WGPUTextureFormat_R8Sint = 0x4,
    WGPUTextureFormat_R16Uint = 0x5,
    WGPUTextureFormat_R16Sint = 0x6,
    WGPUTextureFormat_R16Float = 0x7,
    WGPUTextureFormat_RG8Unorm = 0x8,
    WGPUTextureFormat_RG8Snorm = 0x9,
    WGPUTextureFormat_RG8Uint = 0xA,
    WGPUTextureFormat_RG8Sint = 0xB,
    WGPUTextureFormat_R32Float = 0xC,
    WGPUTextureFormat_R32Uint = 0xD,
    WGPUTextureFormat_R32Sint = 0xE,
    WGPUTextureFormat_RG16Uint = 0xF,
    WGPUTextureFormat_RG16Sint = 0x10,
    WGPUTextureFormat_RG16Float = 0x11,
    WGPUTextureFormat_RGBA8Unorm = 0x12,
    WGPUTextureFormat_RGBA8UnormSrgb = 0x13,
    WGPUTextureFormat_RGBA8Snorm = 0x14,
    WGPUTextureFormat_RGBA8Uint = 0x15,
    WGPUTextureFormat_RGBA8Sint = 0x16,
    WGPUTextureFormat_BGRA8Unorm = 0x17,
    WGPUTextureFormat_BGRA8UnormSrgb = 0x18,
    WGPUTextureFormat_RGB10A2Uint = 0x19,
    WGPUTextureFormat_RGB10A2Unorm = 0x1A,
    WGPUTextureFormat_RG11B10Ufloat = 0x1B,
    WGPUTextureFormat_RGB9E5Ufloat = 0x1C,
    WGPUTextureFormat_RG32Float = 0x1D,
    WGPUTextureFormat_RG32Uint = 0x1E,
    WGPUTextureFormat_RG32Sint = 0x1F,
    WGPUTextureFormat_RGBA16Uint = 0x20,
    WGPUTextureFormat_RGBA16Sint = 0x21,
    WGPUTextureFormat_RGBA16Float = 0x22,
    WGPUTextureFormat_RGBA32Float = 0x23,
    WGPUTextureFormat_RGBA32Uint = 0x24,
    WGPUTextureFormat_RGBA32Sint = 0x25,
    WGPUTextureFormat_Stencil8 = 0x26,
    WGPUTextureFormat_Depth16Unorm = 0x27,
    WGPUTextureFormat_Depth24Plus = 0x28,
    WGPUTextureFormat_Depth24PlusStencil8 = 0x29,
    WGPUTextureFormat_Depth32Float = 0x2A,
    WGPUTextureFormat_Depth32FloatStencil8 = 0x2B,
};

// Undefined (1) makes the entry a texture binding with the default Float. UnfilterableFloat fits
// float formats sampled without filtering, and Depth fits depth textures.
enum WGPUTextureSampleType : uint32_t {
    WGPUTextureSampleType_BindingNotUsed = 0x0,
    WGPUTextureSampleType_Undefined = 0x1,
    WGPUTextureSampleType_Float = 0x2,
    WGPUTextureSampleType_UnfilterableFloat = 0x3,
    WGPUTextureSampleType_Depth = 0x4,
    WGPUTextureSampleType_Sint = 0x5,
    WGPUTextureSampleType_Uint = 0x6,
};

// Cube needs a 2D texture view of exactly 6 layers; CubeArray needs a multiple of 6.
enum WGPUTextureViewDimension : uint32_t {
    WGPUTextureViewDimension_Undefined = 0x0,
    WGPUTextureViewDimension_1D = 0x1,
    WGPUTextureViewDimension_2D = 0x2,
    WGPUTextureViewDimension_2DArray = 0x3,
    WGPUTextureViewDimension_Cube = 0x4,
    WGPUTextureViewDimension_CubeArray = 0x5,
    WGPUTextureViewDimension_3D = 0x6,
};

// Each format's byte size fixes attribute offsets. Float32x3 is 12 bytes, Float32x2 is 8, and
// Unorm8x4 is 4 bytes read as four floats in 0 to 1. Unorm10_10_10_2 packs four components into 4
// bytes.
enum WGPUVertexFormat : uint32_t {
    WGPUVertexFormat_Uint8 = 0x1,
    WGPUVertexFormat_Uint8x2 = 0x2,
    WGPUVertexFormat_Uint8x4 = 0x3,
    WGPUVertexFormat_Sint8 = 0x4,
    WGPUVertexFormat_Sint8x2 = 0x5,
    WGPUVertexFormat_Sint8x4 = 0x6,
    WGPUVertexFormat_Unorm8 = 0x7,
    WGPUVertexFormat_Unorm8x2 = 0x8,
    WGPUVertexFormat_Unorm8x4 = 0x9,
    WGPUVertexFormat_Snorm8 = 0xA,
    WGPUVertexFormat_Snorm8x2 = 0xB,
    WGPUVertexFormat_Snorm8x4 = 0xC,
    WGPUVertexFormat_Uint16 = 0xD,
    WGPUVertexFormat_Uint16x2 = 0xE,
    WGPUVertexFormat_Uint16x4 = 0xF,
    WGPUVertexFormat_Sint16 = 0x10,
    WGPUVertexFormat_Sint16x2 = 0x11,
    WGPUVertexFormat_Sint16x4 = 0x12,
    WGPUVertexFormat_Unorm16 = 0x13,
    WGPUVertexFormat_Unorm16x2 = 0x14,
    WGPUVertexFormat_Unorm16x4 = 0x15,
    WGPUVertexFormat_Snorm16 = 0x16,
    WGPUVertexFormat_Snorm16x2 = 0x17,
    WGPUVertexFormat_Snorm16x4 = 0x18,
    WGPUVertexFormat_Float16 = 0x19,
    WGPUVertexFormat_Float16x2 = 0x1A,
    WGPUVertexFormat_Float16x4 = 0x1B,
    WGPUVertexFormat_Float32 = 0x1C,
    WGPUVertexFormat_Float32x2 = 0x1D,
    WGPUVertexFormat_Float32x3 = 0x1E,
    WGPUVertexFormat_Float32x4 = 0x1F,
    WGPUVertexFormat_Uint32 = 0x20,
    WGPUVertexFormat_Uint32x2 = 0x21,
    WGPUVertexFormat_Uint32x3 = 0x22,
    WGPUVertexFormat_Uint32x4 = 0x23,
    WGPUVertexFormat_Sint32 = 0x24,
    WGPUVertexFormat_Sint32x2 = 0x25,
    WGPUVertexFormat_Sint32x3 = 0x26,
    WGPUVertexFormat_Sint32x4 = 0x27,
    WGPUVertexFormat_Unorm10_10_10_2 = 0x28,
    WGPUVertexFormat_Unorm8x4BGRA = 0x29,
};

// Vertex advances the buffer once per vertex, and Instance once per drawn instance. With stride 16
// and Instance, instance 3 reads bytes 48 to 63.
enum WGPUVertexStepMode : uint32_t {
    WGPUVertexStepMode_Undefined = 0x0,
    WGPUVertexStepMode_Vertex = 0x1,
    WGPUVertexStepMode_Instance = 0x2,
};

// A timeout of 0 checks and returns at once, giving TimedOut when none of the futures has
// finished.
enum WGPUWaitStatus : uint32_t {
    WGPUWaitStatus_Success = 0x1,  // at least one future completed
    WGPUWaitStatus_TimedOut = 0x2,
    WGPUWaitStatus_Error = 0x3,
};

// ---------------------------------------------------------------------------
// 4. Flags (64-bit masks)

typedef WGPUFlags WGPUBufferUsage;
// Masks combine with |. A vertex buffer filled through the queue is Vertex | CopyDst = 0x28.
// MapRead is allowed only together with CopyDst.
inline constexpr WGPUBufferUsage WGPUBufferUsage_None = 0x0;
inline constexpr WGPUBufferUsage WGPUBufferUsage_MapRead = 0x1;
inline constexpr WGPUBufferUsage WGPUBufferUsage_MapWrite = 0x2;
inline constexpr WGPUBufferUsage WGPUBufferUsage_CopySrc = 0x4;
inline constexpr WGPUBufferUsage WGPUBufferUsage_CopyDst = 0x8;
inline constexpr WGPUBufferUsage WGPUBufferUsage_Index = 0x10;
inline constexpr WGPUBufferUsage WGPUBufferUsage_Vertex = 0x20;
inline constexpr WGPUBufferUsage WGPUBufferUsage_Uniform = 0x40;
inline constexpr WGPUBufferUsage WGPUBufferUsage_Storage = 0x80;
inline constexpr WGPUBufferUsage WGPUBufferUsage_Indirect = 0x100;
inline constexpr WGPUBufferUsage WGPUBufferUsage_QueryResolve = 0x200;

typedef WGPUFlags WGPUColorWriteMask;
// All is 1+2+4+8. Since None is 0, a zero-filled WGPUColorTargetState writes no channel at all.
inline constexpr WGPUColorWriteMask WGPUColorWriteMask_None = 0x0;
inline constexpr WGPUColorWriteMask WGPUColorWriteMask_Red = 0x1;
inline constexpr WGPUColorWriteMask WGPUColorWriteMask_Green = 0x2;
inline constexpr WGPUColorWriteMask WGPUColorWriteMask_Blue = 0x4;
inline constexpr WGPUColorWriteMask WGPUColorWriteMask_Alpha = 0x8;
inline constexpr WGPUColorWriteMask WGPUColorWriteMask_All = 0xF;

typedef WGPUFlags WGPUMapMode;
// Read needs a buffer with MapRead usage, and Write one with MapWrite.
inline constexpr WGPUMapMode WGPUMapMode_None = 0x0;
inline constexpr WGPUMapMode WGPUMapMode_Read = 0x1;
inline constexpr WGPUMapMode WGPUMapMode_Write = 0x2;

typedef WGPUFlags WGPUShaderStage;
// Set in WGPUBindGroupLayoutEntry.visibility. A binding read by both render stages uses Vertex |
// Fragment = 0x3.
inline constexpr WGPUShaderStage WGPUShaderStage_None = 0x0;
inline constexpr WGPUShaderStage WGPUShaderStage_Vertex = 0x1;
inline constexpr WGPUShaderStage WGPUShaderStage_Fragment = 0x2;
inline constexpr WGPUShaderStage WGPUShaderStage_Compute = 0x4;

typedef WGPUFlags WGPUTextureUsage;
// A texture uploaded through the queue and then sampled uses TextureBinding | CopyDst = 0x6. A
// surface is usually configured with RenderAttachment.
inline constexpr WGPUTextureUsage WGPUTextureUsage_None = 0x0;
inline constexpr WGPUTextureUsage WGPUTextureUsage_CopySrc = 0x1;
inline constexpr WGPUTextureUsage WGPUTextureUsage_CopyDst = 0x2;
inline constexpr WGPUTextureUsage WGPUTextureUsage_TextureBinding = 0x4;
inline constexpr WGPUTextureUsage WGPUTextureUsage_StorageBinding = 0x8;
inline constexpr WGPUTextureUsage WGPUTextureUsage_RenderAttachment = 0x10;

// ---------------------------------------------------------------------------
// 5. Callback signatures and callback records. Every asynchronous call takes
// a callback record (mode, function, two user pointers) and returns a future
// to wait on. Texts passed to callbacks are valid for the call only; objects
// passed to the request callbacks come with one reference for the receiver.

struct WGPUCompilationInfo;

// The library passes both user pointers back unchanged. What they point at must outlive the
// callback; with WaitAnyOnly, that means until the wait that completes the future.
typedef void (*WGPUBufferMapCallback)(WGPUMapAsyncStatus status, WGPUStringView message,
                                      void* userdata1, void* userdata2);
// compilationInfo, like the texts it holds, is valid only during the call, so messages needed
// later must be copied out.
typedef void (*WGPUCompilationInfoCallback)(WGPUCompilationInfoRequestStatus status,
                                            const struct WGPUCompilationInfo* compilationInfo,
                                            void* userdata1, void* userdata2);
// `device` points at null once the device's last reference is gone or when
// its creation failed.
// `pipeline` is null unless the status is Success; the callee owns it.
typedef void (*WGPUCreateRenderPipelineAsyncCallback)(WGPUCreatePipelineAsyncStatus status,
                                                      WGPURenderPipeline pipeline,
                                                      WGPUStringView message, void* userdata1,
                                                      void* userdata2);
typedef void (*WGPUDeviceLostCallback)(const WGPUDevice* device, WGPUDeviceLostReason reason,
                                       WGPUStringView message, void* userdata1, void* userdata2);
// `type` is NoError when the scope caught nothing.
typedef void (*WGPUPopErrorScopeCallback)(WGPUPopErrorScopeStatus status, WGPUErrorType type,
                                          WGPUStringView message, void* userdata1, void* userdata2);
typedef void (*WGPUQueueWorkDoneCallback)(WGPUQueueWorkDoneStatus status, WGPUStringView message,
                                          void* userdata1, void* userdata2);
typedef void (*WGPURequestAdapterCallback)(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                           WGPUStringView message, void* userdata1,
                                           void* userdata2);
typedef void (*WGPURequestDeviceCallback)(WGPURequestDeviceStatus status, WGPUDevice device,
                                          WGPUStringView message, void* userdata1, void* userdata2);
// Receives errors raised outside every error scope, together with the device they came from.
typedef void (*WGPUUncapturedErrorCallback)(const WGPUDevice* device, WGPUErrorType type,
                                            WGPUStringView message, void* userdata1,
                                            void* userdata2);

// The header of every extension record hung on a `nextInChain` pointer.
typedef struct WGPUChainedStruct {
    // Records form a singly linked list ending with a null next. The library reads each sType to
    // learn the layout behind the pointer.
    struct WGPUChainedStruct* next;
    WGPUSType sType;
} WGPUChainedStruct;

typedef struct WGPUBufferMapCallbackInfo {
    WGPUChainedStruct* nextInChain;
    // No mode is zero (values start at 1), so a zero-filled callback record carries an invalid
    // mode.
    WGPUCallbackMode mode;
    WGPUBufferMapCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUBufferMapCallbackInfo;

typedef struct WGPUCompilationInfoCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUCompilationInfoCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUCompilationInfoCallbackInfo;

typedef struct WGPUCreateRenderPipelineAsyncCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUCreateRenderPipelineAsyncCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUCreateRenderPipelineAsyncCallbackInfo;

typedef struct WGPUDeviceLostCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUDeviceLostCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUDeviceLostCallbackInfo;

typedef struct WGPUPopErrorScopeCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUPopErrorScopeCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUPopErrorScopeCallbackInfo;

typedef struct WGPUQueueWorkDoneCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUQueueWorkDoneCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUQueueWorkDoneCallbackInfo;

typedef struct WGPURequestAdapterCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestAdapterCallback callback;
    void* userdata1;
    void* userdata2;
} WGPURequestAdapterCallbackInfo;

typedef struct WGPURequestDeviceCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestDeviceCallback callback;
    void* userdata1;
    void* userdata2;
} WGPURequestDeviceCallbackInfo;

// No mode: uncaptured errors are reported as they happen.
typedef struct WGPUUncapturedErrorCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUUncapturedErrorCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUUncapturedErrorCallbackInfo;

// ---------------------------------------------------------------------------
// 6. Descriptors and records, in dependency order.

typedef struct WGPUFuture {
    // Names one pending operation to wgpuInstanceWaitAny. Copies of the record name the same
    // operation.
    uint64_t id;
} WGPUFuture;

typedef struct WGPUFutureWaitInfo {
    // wgpuInstanceWaitAny takes an array of these. If 3 futures are passed and one has finished,
    // it returns Success with only that entry's completed set to 1.
    WGPUFuture future;
    WGPUBool completed;  // set by wgpuInstanceWaitAny
} WGPUFutureWaitInfo;

// This library's instance options: waiting with a timeout in
// wgpuInstanceWaitAny needs `timedWaitAnyEnable` = 1.
typedef struct WGPUInstanceCapabilities {
    WGPUChainedStruct* nextInChain;
    WGPUBool timedWaitAnyEnable;
    // Bounds how many futures one timed wgpuInstanceWaitAny call may take.
    size_t timedWaitAnyMaxCount;  // 0: the library's default
} WGPUInstanceCapabilities;

typedef struct WGPUInstanceDescriptor {
    WGPUChainedStruct* nextInChain;
    // Embedded by value rather than chained, so a zero-filled descriptor leaves timed waits off.
    WGPUInstanceCapabilities capabilities;
} WGPUInstanceDescriptor;

typedef struct WGPURequestAdapterOptions {
    WGPUChainedStruct* nextInChain;
    WGPUFeatureLevel featureLevel;
    WGPUPowerPreference powerPreference;
    // 1 asks for the library's fallback adapter only; 0 allows any adapter.
    WGPUBool forceFallbackAdapter;
    WGPUBackendType backendType;    // Undefined: any
    WGPUSurface compatibleSurface;  // may be null
} WGPURequestAdapterOptions;

// Texts owned by the library; give them back with wgpuAdapterInfoFreeMembers.
typedef struct WGPUAdapterInfo {
    WGPUChainedStruct* nextInChain;
    WGPUStringView vendor;
    WGPUStringView architecture;
    WGPUStringView device;
    WGPUStringView description;
    WGPUBackendType backendType;
    WGPUAdapterType adapterType;
    uint32_t vendorID;
    uint32_t deviceID;
    // Meaningful on devices with the Subgroups feature.
    uint32_t subgroupMinSize;
    uint32_t subgroupMaxSize;
} WGPUAdapterInfo;

// This library's limits record (152 bytes). Never extend it: compatibility
// limits come as a chained record.
typedef struct WGPULimits {
    // For a request, a limit better than the adapter's makes the device request fail; better is
    // higher for most fields and lower for the two alignments. wgpuAdapterGetLimits and
    // wgpuDeviceGetLimits fill every field.
    WGPUChainedStruct* nextInChain;
    uint32_t maxTextureDimension1D;
    uint32_t maxTextureDimension2D;
    uint32_t maxTextureDimension3D;
    uint32_t maxTextureArrayLayers;
    uint32_t maxBindGroups;
    uint32_t maxBindGroupsPlusVertexBuffers;
    uint32_t maxBindingsPerBindGroup;
    uint32_t maxDynamicUniformBuffersPerPipelineLayout;
    uint32_t maxDynamicStorageBuffersPerPipelineLayout;
    uint32_t maxSampledTexturesPerShaderStage;
    uint32_t maxSamplersPerShaderStage;
    uint32_t maxStorageBuffersPerShaderStage;
    uint32_t maxStorageTexturesPerShaderStage;
    uint32_t maxUniformBuffersPerShaderStage;
    uint64_t maxUniformBufferBindingSize;
    uint64_t maxStorageBufferBindingSize;
    // Dynamic offsets and uniform binding offsets must be multiples of this. With 256, a uniform
    // block is bound at offsets 0, 256, 512 and so on, even when it is 64 bytes long.
    uint32_t minUniformBufferOffsetAlignment;
    uint32_t minStorageBufferOffsetAlignment;
    uint32_t maxVertexBuffers;
    uint64_t maxBufferSize;
    uint32_t maxVertexAttributes;
    uint32_t maxVertexBufferArrayStride;
    uint32_t maxInterStageShaderVariables;
    uint32_t maxColorAttachments;
    uint32_t maxColorAttachmentBytesPerSample;
    uint32_t maxComputeWorkgroupStorageSize;
    uint32_t maxComputeInvocationsPerWorkgroup;
    uint32_t maxComputeWorkgroupSizeX;
    uint32_t maxComputeWorkgroupSizeY;
    uint32_t maxComputeWorkgroupSizeZ;
    uint32_t maxComputeWorkgroupsPerDimension;
    uint32_t maxImmediateSize;
} WGPULimits;

// A list owned by the library; give it back with wgpuSupportedFeaturesFreeMembers.
typedef struct WGPUSupportedFeatures {
    // Read features[0] to features[featureCount - 1]. The list stays valid until
    // wgpuSupportedFeaturesFreeMembers.
    size_t featureCount;
    const WGPUFeatureName* features;
} WGPUSupportedFeatures;

typedef struct WGPUQueueDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUQueueDescriptor;

typedef struct WGPUDeviceDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    // With a count of 0, the pointer may be null.
    size_t requiredFeatureCount;
    const WGPUFeatureName* requiredFeatures;
    const WGPULimits* requiredLimits;  // null: the default limits
    WGPUQueueDescriptor defaultQueue;
    // Held by value in the descriptor: the device-lost and uncaptured-error callbacks are fixed
    // when the device is created.
    WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
    WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
} WGPUDeviceDescriptor;

// Surfaces: a WGPUSurfaceDescriptor with a window-system record chained on.
typedef struct WGPUSurfaceDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUSurfaceDescriptor;

typedef struct WGPUSurfaceSourceXlibWindow {
    // Must stay the first member, so that &record.chain, set into
    // WGPUSurfaceDescriptor.nextInChain, also addresses the whole record.
    WGPUChainedStruct chain;  // sType SurfaceSourceXlibWindow
    void* display;            // the X11 Display*
    uint64_t window;          // the X11 Window
} WGPUSurfaceSourceXlibWindow;

// Lists owned by the library; give them back with
// wgpuSurfaceCapabilitiesFreeMembers.
typedef struct WGPUSurfaceCapabilities {
    WGPUChainedStruct* nextInChain;
    WGPUTextureUsage usages;
    size_t formatCount;
    // Only formats in this list may be set in WGPUSurfaceConfiguration.format.
    const WGPUTextureFormat* formats;
    size_t presentModeCount;
    const WGPUPresentMode* presentModes;
    size_t alphaModeCount;
    const WGPUCompositeAlphaMode* alphaModes;
} WGPUSurfaceCapabilities;

typedef struct WGPUSurfaceConfiguration {
    WGPUChainedStruct* nextInChain;
    WGPUDevice device;
    WGPUTextureFormat format;
    WGPUTextureUsage usage;
    // Should match the window's current size in pixels. A width or height of 0, as with a
    // minimised window, is invalid, so configuring then has to wait.
    uint32_t width;
    uint32_t height;
    size_t viewFormatCount;
    // Lists extra formats that views of the surface texture may use, such as the Srgb twin of the
    // surface format.
    const WGPUTextureFormat* viewFormats;
    WGPUCompositeAlphaMode alphaMode;
    WGPUPresentMode presentMode;
} WGPUSurfaceConfiguration;

// `texture` carries one reference for the receiver.
typedef struct WGPUSurfaceTexture {
    // Check status before using texture: it is set only for the two success statuses.
    WGPUChainedStruct* nextInChain;
    WGPUTexture texture;
    WGPUSurfaceGetCurrentTextureStatus status;
} WGPUSurfaceTexture;

typedef struct WGPUBufferDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUBufferUsage usage;
    // When mappedAtCreation is 1, the size must be a multiple of 4.
    uint64_t size;
    WGPUBool mappedAtCreation;
} WGPUBufferDescriptor;

typedef struct WGPUExtent3D {
    uint32_t width;
    uint32_t height;
    // 1 for a single 2D texture, 6 for one viewed as a cube, and the depth for a 3D texture.
    uint32_t depthOrArrayLayers;
} WGPUExtent3D;

typedef struct WGPUOrigin3D {
    uint32_t x;
    uint32_t y;
    uint32_t z;
} WGPUOrigin3D;

typedef struct WGPUTextureDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUTextureUsage usage;
    WGPUTextureDimension dimension;
    WGPUExtent3D size;
    WGPUTextureFormat format;
    // A full chain for 256x256 is 9 levels (256, 128, ..., 1), that is floor(log2 256) + 1; zero
    // is invalid.
    uint32_t mipLevelCount;
    // 1 for a plain texture; multisampled render targets use 4.
    uint32_t sampleCount;
    size_t viewFormatCount;
    const WGPUTextureFormat* viewFormats;
} WGPUTextureDescriptor;

// Zero counts are errors: use WGPU_MIP_LEVEL_COUNT_UNDEFINED and
// WGPU_ARRAY_LAYER_COUNT_UNDEFINED for "the rest", or pass no descriptor at all.
typedef struct WGPUTextureViewDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUTextureFormat format;
    WGPUTextureViewDimension dimension;
    uint32_t baseMipLevel;
    uint32_t mipLevelCount;
    uint32_t baseArrayLayer;
    // A cube view takes 6 layers from baseArrayLayer.
    uint32_t arrayLayerCount;
    WGPUTextureAspect aspect;
    WGPUTextureUsage usage;  // None: the texture's usage
} WGPUTextureViewDescriptor;

typedef struct WGPUSamplerDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUAddressMode addressModeU;
    WGPUAddressMode addressModeV;
    WGPUAddressMode addressModeW;
    WGPUFilterMode magFilter;
    WGPUFilterMode minFilter;
    WGPUMipmapFilterMode mipmapFilter;
    float lodMinClamp;
    // A zero-filled descriptor sets this to 0, which clamps sampling to the top mip level. Set it
    // to the level count or higher for mipmapped textures.
    float lodMaxClamp;
    WGPUCompareFunction compare;  // Undefined: not a comparison sampler
    // Values above 1 need all three filters set to Linear.
    uint16_t maxAnisotropy;       // 1 is the lowest valid value
} WGPUSamplerDescriptor;

// Bind-group layout entries: exactly one of the four kinds is used, the
// others stay zero (BindingNotUsed).
typedef struct WGPUBufferBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUBufferBindingType type;
    // When 1, each bind of the group passes an offset for this binding to
    // wgpuRenderPassEncoderSetBindGroup.
    WGPUBool hasDynamicOffset;
    // 0 leaves the size check to draw time; a non-zero value has it checked when the pipeline is
    // made.
    uint64_t minBindingSize;
} WGPUBufferBindingLayout;

typedef struct WGPUSamplerBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUSamplerBindingType type;
} WGPUSamplerBindingLayout;

typedef struct WGPUTextureBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUTextureSampleType sampleType;
    WGPUTextureViewDimension viewDimension;
    WGPUBool multisampled;
} WGPUTextureBindingLayout;

typedef struct WGPUStorageTextureBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUStorageTextureAccess access;
    WGPUTextureFormat format;
    WGPUTextureViewDimension viewDimension;
} WGPUStorageTextureBindingLayout;

typedef struct WGPUBindGroupLayoutEntry {
    WGPUChainedStruct* nextInChain;
    // Must match the shader's @binding number and be unique within the layout.
    uint32_t binding;
    WGPUShaderStage visibility;
    uint32_t bindingArraySize;  // read by this library: leave it 0
    WGPUBufferBindingLayout buffer;
    WGPUSamplerBindingLayout sampler;
    WGPUTextureBindingLayout texture;
    WGPUStorageTextureBindingLayout storageTexture;
} WGPUBindGroupLayoutEntry;

typedef struct WGPUBindGroupLayoutDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t entryCount;
    const WGPUBindGroupLayoutEntry* entries;
} WGPUBindGroupLayoutDescriptor;

// One of buffer (with offset and size; WGPU_WHOLE_SIZE for the rest),
// sampler or textureView.
typedef struct WGPUBindGroupEntry {
    WGPUChainedStruct* nextInChain;
    uint32_t binding;
    WGPUBuffer buffer;
    uint64_t offset;
    // For uniform and storage buffers, the offset must be a multiple of the matching alignment
    // limit. WGPU_WHOLE_SIZE takes the buffer from offset to its end.
    uint64_t size;
    WGPUSampler sampler;
    WGPUTextureView textureView;
} WGPUBindGroupEntry;

typedef struct WGPUBindGroupDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    // With a pipeline made without a layout, this comes from wgpuRenderPipelineGetBindGroupLayout
    // on that pipeline.
    WGPUBindGroupLayout layout;
    size_t entryCount;
    const WGPUBindGroupEntry* entries;
} WGPUBindGroupDescriptor;

typedef struct WGPUPipelineLayoutDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t bindGroupLayoutCount;
    // Entry i serves @group(i) in the shaders and groupIndex i in
    // wgpuRenderPassEncoderSetBindGroup.
    const WGPUBindGroupLayout* bindGroupLayouts;
    // 0 when unused; otherwise at most WGPULimits.maxImmediateSize.
    uint32_t immediateSize;
} WGPUPipelineLayoutDescriptor;

// Shader modules: a WGPUShaderModuleDescriptor with the source chained on.
typedef struct WGPUShaderSourceWGSL {
    WGPUChainedStruct chain;  // sType ShaderSourceWGSL
    // The WGSL text. Set chain.sType to ShaderSourceWGSL and point
    // WGPUShaderModuleDescriptor.nextInChain at &chain.
    WGPUStringView code;
} WGPUShaderSourceWGSL;

typedef struct WGPUShaderModuleDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUShaderModuleDescriptor;

// One compiler message. Lines and columns count from 1 (0: no position);
// offset and length are in UTF-8 bytes of the source.
typedef struct WGPUCompilationMessage {
    WGPUChainedStruct* nextInChain;
    WGPUStringView message;
    WGPUCompilationMessageType type;
    uint64_t lineNum;
    uint64_t linePos;
    uint64_t offset;
    uint64_t length;
} WGPUCompilationMessage;

typedef struct WGPUCompilationInfo {
    WGPUChainedStruct* nextInChain;
    size_t messageCount;
    const WGPUCompilationMessage* messages;
} WGPUCompilationInfo;

typedef struct WGPUConstantEntry {
    WGPUChainedStruct* nextInChain;
    // Names an override constant declared in the shader; value is converted to that constant's
    // type.
    WGPUStringView key;
    double value;
} WGPUConstantEntry;

typedef struct WGPUVertexAttribute {
    WGPUChainedStruct* nextInChain;
    WGPUVertexFormat format;
    uint64_t offset;
    // Matches the shader's @location. A layout of position Float32x3 at offset 0 and uv Float32x2
    // at offset 12 has an arrayStride of 20.
    uint32_t shaderLocation;
} WGPUVertexAttribute;

typedef struct WGPUVertexBufferLayout {
    WGPUChainedStruct* nextInChain;
    WGPUVertexStepMode stepMode;
    // Bytes from one element to the next: 20 in the position-plus-uv example. Element k starts at
    // k * arrayStride from the bound offset.
    uint64_t arrayStride;
    size_t attributeCount;
    const WGPUVertexAttribute* attributes;
} WGPUVertexBufferLayout;

typedef struct WGPUVertexState {
    WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    WGPUStringView entryPoint;  // no text: the module's only vertex entry
    size_t constantCount;
    const WGPUConstantEntry* constants;
    size_t bufferCount;
    // Entry i is read from the buffer set by wgpuRenderPassEncoderSetVertexBuffer with slot i.
    const WGPUVertexBufferLayout* buffers;
} WGPUVertexState;

typedef struct WGPUPrimitiveState {
    WGPUChainedStruct* nextInChain;
    WGPUPrimitiveTopology topology;  // Undefined: TriangleList
    // See WGPUIndexFormat: this is set only for strip topologies drawn with indices.
    WGPUIndexFormat stripIndexFormat;
    WGPUFrontFace frontFace;  // Undefined: CCW
    WGPUCullMode cullMode;    // Undefined: None
    WGPUBool unclippedDepth;  // needs the DepthClipControl feature
} WGPUPrimitiveState;

typedef struct WGPUStencilFaceState {
    WGPUCompareFunction compare;
    WGPUStencilOperation failOp;
    WGPUStencilOperation depthFailOp;
    WGPUStencilOperation passOp;
} WGPUStencilFaceState;

typedef struct WGPUDepthStencilState {
    WGPUChainedStruct* nextInChain;
    WGPUTextureFormat format;
    WGPUOptionalBool depthWriteEnabled;
    WGPUCompareFunction depthCompare;
    WGPUStencilFaceState stencilFront;
    WGPUStencilFaceState stencilBack;
    uint32_t stencilReadMask;
    // Each stencil test ANDs both the reference and the stored value with stencilReadMask. A mask
    // of 0 makes every test compare 0 with 0; 0xFF reads all 8 bits of an 8-bit stencil.
    uint32_t stencilWriteMask;
    // The bias is added to each fragment's depth; it applies to triangle topologies only.
    int32_t depthBias;
    float depthBiasSlopeScale;
    float depthBiasClamp;
} WGPUDepthStencilState;

typedef struct WGPUMultisampleState {
    WGPUChainedStruct* nextInChain;
    uint32_t count;  // 1 for no multisampling (0 is an error)
    uint32_t mask;   // 0xFFFFFFFF: all samples
    WGPUBool alphaToCoverageEnabled;
} WGPUMultisampleState;

typedef struct WGPUBlendComponent {
    WGPUBlendOperation operation;
    WGPUBlendFactor srcFactor;
    WGPUBlendFactor dstFactor;
} WGPUBlendComponent;

typedef struct WGPUBlendState {
    WGPUBlendComponent color;
    WGPUBlendComponent alpha;
} WGPUBlendState;

typedef struct WGPUColorTargetState {
    WGPUChainedStruct* nextInChain;
    WGPUTextureFormat format;
    const WGPUBlendState* blend;  // null: no blending
    // A zero mask writes no channel; WGPUColorWriteMask_All writes all four.
    WGPUColorWriteMask writeMask;
} WGPUColorTargetState;

typedef struct WGPUFragmentState {
    WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    WGPUStringView entryPoint;
    size_t constantCount;
    const WGPUConstantEntry* constants;
    size_t targetCount;
    // Entry i receives the fragment output @location(i); the count may not exceed
    // WGPULimits.maxColorAttachments.
    const WGPUColorTargetState* targets;
} WGPUFragmentState;

typedef struct WGPURenderPipelineDescriptor {
    WGPUChainedStruct* nextInChain;
    // Appears in the library's error messages, and PipelineBatch::wait adds it to the failure's
    // context.
    WGPUStringView label;
    WGPUPipelineLayout layout;  // null: derived from the shaders
    WGPUVertexState vertex;
    WGPUPrimitiveState primitive;
    const WGPUDepthStencilState* depthStencil;  // null: no depth or stencil
    WGPUMultisampleState multisample;
    const WGPUFragmentState* fragment;
} WGPURenderPipelineDescriptor;

typedef struct WGPUCommandEncoderDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUCommandEncoderDescriptor;

typedef struct WGPUCommandBufferDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUCommandBufferDescriptor;

typedef struct WGPUColor {
    double r;
    double g;
    double b;
    // Components are doubles. For a unorm target, (0, 0, 0, 1) clears to opaque black.
    double a;
} WGPUColor;

// `depthSlice` must be WGPU_DEPTH_SLICE_UNDEFINED unless the view is of a 3D
// texture: zero is not "unset".
typedef struct WGPURenderPassColorAttachment {
    WGPUChainedStruct* nextInChain;
    WGPUTextureView view;
    uint32_t depthSlice;
    // For a multisampled view, a one-sample view of the same format that receives the resolved
    // image; null when no resolve is wanted.
    WGPUTextureView resolveTarget;
    WGPULoadOp loadOp;
    WGPUStoreOp storeOp;
    WGPUColor clearValue;
} WGPURenderPassColorAttachment;

// For a depth-only format the stencil operations stay Undefined.
typedef struct WGPURenderPassDepthStencilAttachment {
    WGPUChainedStruct* nextInChain;
    WGPUTextureView view;
    WGPULoadOp depthLoadOp;
    WGPUStoreOp depthStoreOp;
    // With depthCompare Less, clearing to 1.0 lets any nearer fragment pass.
    float depthClearValue;
    // When 1, depthLoadOp and depthStoreOp stay Undefined; stencilReadOnly works the same for the
    // stencil ops.
    WGPUBool depthReadOnly;
    WGPULoadOp stencilLoadOp;
    WGPUStoreOp stencilStoreOp;
    uint32_t stencilClearValue;
    WGPUBool stencilReadOnly;
} WGPURenderPassDepthStencilAttachment;

struct WGPUPassTimestampWrites;  // not used by the engine: always null

typedef struct WGPURenderPassDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t colorAttachmentCount;
    const WGPURenderPassColorAttachment* colorAttachments;
    const WGPURenderPassDepthStencilAttachment* depthStencilAttachment;
    // Null when the pass runs no occlusion queries.
    WGPUQuerySet occlusionQuerySet;
    const struct WGPUPassTimestampWrites* timestampWrites;
} WGPURenderPassDescriptor;

// Buffer side of a copy. `bytesPerRow` must be a multiple of 256 for copies
// between a texture and a buffer (not for wgpuQueueWriteTexture).
typedef struct WGPUTexelCopyBufferLayout {
    uint64_t offset;
    // A 100-texel RGBA8Unorm row holds 400 bytes, so a buffer copy needs bytesPerRow of 512 and
    // each row starts 512 bytes after the last.
    uint32_t bytesPerRow;
    // Rows from one layer or slice to the next, usually the copy height. It may stay undefined for
    // a copy with a single layer.
    uint32_t rowsPerImage;
} WGPUTexelCopyBufferLayout;

typedef struct WGPUTexelCopyBufferInfo {
    WGPUTexelCopyBufferLayout layout;
    WGPUBuffer buffer;
} WGPUTexelCopyBufferInfo;

typedef struct WGPUTexelCopyTextureInfo {
    WGPUTexture texture;
    uint32_t mipLevel;
    WGPUOrigin3D origin;
    WGPUTextureAspect aspect;  // Undefined: All
} WGPUTexelCopyTextureInfo;

// ---------------------------------------------------------------------------
// 7. Functions. Create* calls return a new object carrying one reference;
// an invalid descriptor gives an "error object" plus a reported error, not
// null (buffers excepted when their size is too large).

// Instance
WGPUInstance wgpuCreateInstance(const WGPUInstanceDescriptor* descriptor);
// Give it a WGPUSurfaceDescriptor with a WGPUSurfaceSourceXlibWindow, or another window-system
// record, chained on.
WGPUSurface wgpuInstanceCreateSurface(WGPUInstance instance,
                                      const WGPUSurfaceDescriptor* descriptor);
// Runs callbacks registered with AllowProcessEvents. WaitAnyOnly callbacks still wait for
// wgpuInstanceWaitAny.
void wgpuInstanceProcessEvents(WGPUInstance instance);
WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance instance,
                                      const WGPURequestAdapterOptions* options,
                                      WGPURequestAdapterCallbackInfo callbackInfo);
// Blocks the calling thread. Callbacks of finished WaitAnyOnly futures run on this thread inside
// the call, before it returns.
WGPUWaitStatus wgpuInstanceWaitAny(WGPUInstance instance, size_t futureCount,
                                   WGPUFutureWaitInfo* futures, uint64_t timeoutNS);
void wgpuInstanceAddRef(WGPUInstance instance);
// Each AddRef is paired with one Release. The object is freed when its count reaches zero.
void wgpuInstanceRelease(WGPUInstance instance);

// Adapter
void wgpuAdapterGetFeatures(WGPUAdapter adapter, WGPUSupportedFeatures* features);
WGPUStatus wgpuAdapterGetInfo(WGPUAdapter adapter, WGPUAdapterInfo* info);
// limits->nextInChain may carry the compatibility limits record for the library to fill as well.
WGPUStatus wgpuAdapterGetLimits(WGPUAdapter adapter, WGPULimits* limits);
WGPUBool wgpuAdapterHasFeature(WGPUAdapter adapter, WGPUFeatureName feature);
// The device comes through the callback with one reference. The lost and uncaptured-error
// callbacks are fixed here through the descriptor.
WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter adapter, const WGPUDeviceDescriptor* descriptor,
                                    WGPURequestDeviceCallbackInfo callbackInfo);
// The instance the adapter came from (a new reference).
WGPUInstance wgpuAdapterGetInstance(WGPUAdapter adapter);
void wgpuAdapterAddRef(WGPUAdapter adapter);
void wgpuAdapterRelease(WGPUAdapter adapter);
void wgpuAdapterInfoFreeMembers(WGPUAdapterInfo adapterInfo);
void wgpuSupportedFeaturesFreeMembers(WGPUSupportedFeatures supportedFeatures);

// Device
WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice device,
                                        const WGPUBindGroupDescriptor* descriptor);
WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout(
    WGPUDevice device, const WGPUBindGroupLayoutDescriptor* descriptor);
// Per the note opening this section, a null check after this call is meaningful, unlike after the
// other Create* calls.
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, const WGPUBufferDescriptor* descriptor);
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device,
                                                  const WGPUCommandEncoderDescriptor* descriptor);
WGPUPipelineLayout wgpuDeviceCreatePipelineLayout(WGPUDevice device,
                                                  const WGPUPipelineLayoutDescriptor* descriptor);
// Its errors reach the innermost error scope with a matching filter; this is the report that
// PipelineBatch::wait reproduces for batched pipelines.
WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice device,
                                                  const WGPURenderPipelineDescriptor* descriptor);
// Validates on the calling thread; the back-end's compilation runs on the
// library's worker threads.
WGPUFuture wgpuDeviceCreateRenderPipelineAsync(
    WGPUDevice device, const WGPURenderPipelineDescriptor* descriptor,
    WGPUCreateRenderPipelineAsyncCallbackInfo callbackInfo);
WGPUSampler wgpuDeviceCreateSampler(WGPUDevice device, const WGPUSamplerDescriptor* descriptor);
// Compilation errors give an error module; wgpuShaderModuleGetCompilationInfo returns the messages
// with line positions.
WGPUShaderModule wgpuDeviceCreateShaderModule(WGPUDevice device,
                                              const WGPUShaderModuleDescriptor* descriptor);
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, const WGPUTextureDescriptor* descriptor);
// Frees the device's GPU resources at once and loses the device with reason Destroyed. The handle
// itself still needs wgpuDeviceRelease.
void wgpuDeviceDestroy(WGPUDevice device);
// The adapter the device came from (a new reference).
WGPUAdapter wgpuDeviceGetAdapter(WGPUDevice device);
WGPUStatus wgpuDeviceGetAdapterInfo(WGPUDevice device, WGPUAdapterInfo* adapterInfo);
void wgpuDeviceGetFeatures(WGPUDevice device, WGPUSupportedFeatures* features);
WGPUStatus wgpuDeviceGetLimits(WGPUDevice device, WGPULimits* limits);
WGPUQueue wgpuDeviceGetQueue(WGPUDevice device);
WGPUBool wgpuDeviceHasFeature(WGPUDevice device, WGPUFeatureName feature);
// Pops the scope pushed last. After pushing Validation and then OutOfMemory, the first pop reports
// the OutOfMemory scope.
WGPUFuture wgpuDevicePopErrorScope(WGPUDevice device, WGPUPopErrorScopeCallbackInfo callbackInfo);
void wgpuDevicePushErrorScope(WGPUDevice device, WGPUErrorFilter filter);
// The library's own: does pending device work without blocking.
void wgpuDeviceTick(WGPUDevice device);
void wgpuDeviceAddRef(WGPUDevice device);
void wgpuDeviceRelease(WGPUDevice device);

// Queue
WGPUFuture wgpuQueueOnSubmittedWorkDone(WGPUQueue queue,
                                        WGPUQueueWorkDoneCallbackInfo callbackInfo);
// Command buffers are run in array order; each one can be submitted only once.
void wgpuQueueSubmit(WGPUQueue queue, size_t commandCount, const WGPUCommandBuffer* commands);
// The data is copied during the call, so the caller's memory can be reused as soon as it returns.
// The offset and size must be multiples of 4.
void wgpuQueueWriteBuffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset,
                          const void* data, size_t size);
// The data is copied during the call, as with wgpuQueueWriteBuffer.
void wgpuQueueWriteTexture(WGPUQueue queue, const WGPUTexelCopyTextureInfo* destination,
                           const void* data, size_t dataSize,
                           const WGPUTexelCopyBufferLayout* dataLayout,
                           const WGPUExtent3D* writeSize);
void wgpuQueueAddRef(WGPUQueue queue);
void wgpuQueueRelease(WGPUQueue queue);

// Buffer
void wgpuBufferDestroy(WGPUBuffer buffer);
const void* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
// The pointer stays valid until wgpuBufferUnmap. The offset must be a multiple of 8 and the size a
// multiple of 4, inside the mapped range.
void* wgpuBufferGetMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
WGPUBufferMapState wgpuBufferGetMapState(WGPUBuffer buffer);
uint64_t wgpuBufferGetSize(WGPUBuffer buffer);
WGPUBufferUsage wgpuBufferGetUsage(WGPUBuffer buffer);
// Same alignment as the mapped-range calls. WGPU_WHOLE_MAP_SIZE maps from offset to the end of the
// buffer.
WGPUFuture wgpuBufferMapAsync(WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size,
                              WGPUBufferMapCallbackInfo callbackInfo);
// Ends every pointer obtained from the mapped-range calls, and gives the buffer back to GPU use.
void wgpuBufferUnmap(WGPUBuffer buffer);
void wgpuBufferAddRef(WGPUBuffer buffer);
void wgpuBufferRelease(WGPUBuffer buffer);

// Texture and texture view
WGPUTextureView wgpuTextureCreateView(WGPUTexture texture,
                                      const WGPUTextureViewDescriptor* descriptor);
// Frees the texture's memory at once. Views of it become unusable, and the handle still needs
// wgpuTextureRelease.
void wgpuTextureDestroy(WGPUTexture texture);
uint32_t wgpuTextureGetDepthOrArrayLayers(WGPUTexture texture);
WGPUTextureDimension wgpuTextureGetDimension(WGPUTexture texture);
WGPUTextureFormat wgpuTextureGetFormat(WGPUTexture texture);
uint32_t wgpuTextureGetHeight(WGPUTexture texture);
uint32_t wgpuTextureGetMipLevelCount(WGPUTexture texture);
uint32_t wgpuTextureGetSampleCount(WGPUTexture texture);
WGPUTextureUsage wgpuTextureGetUsage(WGPUTexture texture);
uint32_t wgpuTextureGetWidth(WGPUTexture texture);
void wgpuTextureAddRef(WGPUTexture texture);
void wgpuTextureRelease(WGPUTexture texture);
void wgpuTextureViewAddRef(WGPUTextureView textureView);
void wgpuTextureViewRelease(WGPUTextureView textureView);

// Sampler, bind groups and their layouts, pipeline layout
void wgpuSamplerAddRef(WGPUSampler sampler);
void wgpuSamplerRelease(WGPUSampler sampler);
void wgpuBindGroupAddRef(WGPUBindGroup bindGroup);
void wgpuBindGroupRelease(WGPUBindGroup bindGroup);
void wgpuBindGroupLayoutAddRef(WGPUBindGroupLayout bindGroupLayout);
void wgpuBindGroupLayoutRelease(WGPUBindGroupLayout bindGroupLayout);
void wgpuPipelineLayoutAddRef(WGPUPipelineLayout pipelineLayout);
void wgpuPipelineLayoutRelease(WGPUPipelineLayout pipelineLayout);

// Shader module
WGPUFuture wgpuShaderModuleGetCompilationInfo(WGPUShaderModule shaderModule,
                                              WGPUCompilationInfoCallbackInfo callbackInfo);
void wgpuShaderModuleAddRef(WGPUShaderModule shaderModule);
void wgpuShaderModuleRelease(WGPUShaderModule shaderModule);

// Render pipeline
WGPUBindGroupLayout wgpuRenderPipelineGetBindGroupLayout(WGPURenderPipeline renderPipeline,
                                                         uint32_t groupIndex);
void wgpuRenderPipelineAddRef(WGPURenderPipeline renderPipeline);
void wgpuRenderPipelineRelease(WGPURenderPipeline renderPipeline);

// Command encoder and command buffer
WGPURenderPassEncoder wgpuCommandEncoderBeginRenderPass(WGPUCommandEncoder commandEncoder,
                                                        const WGPURenderPassDescriptor* descriptor);
// The offset and size must be multiples of 4.
void wgpuCommandEncoderClearBuffer(WGPUCommandEncoder commandEncoder, WGPUBuffer buffer,
                                   uint64_t offset, uint64_t size);
// The offsets and size must be multiples of 4, and source and destination must differ.
void wgpuCommandEncoderCopyBufferToBuffer(WGPUCommandEncoder commandEncoder, WGPUBuffer source,
                                          uint64_t sourceOffset, WGPUBuffer destination,
                                          uint64_t destinationOffset, uint64_t size);
void wgpuCommandEncoderCopyBufferToTexture(WGPUCommandEncoder commandEncoder,
                                           const WGPUTexelCopyBufferInfo* source,
                                           const WGPUTexelCopyTextureInfo* destination,
                                           const WGPUExtent3D* copySize);
// destination's bytesPerRow must be a multiple of 256, as for
// wgpuCommandEncoderCopyBufferToTexture.
void wgpuCommandEncoderCopyTextureToBuffer(WGPUCommandEncoder commandEncoder,
                                           const WGPUTexelCopyTextureInfo* source,
                                           const WGPUTexelCopyBufferInfo* destination,
                                           const WGPUExtent3D* copySize);
void wgpuCommandEncoderCopyTextureToTexture(WGPUCommandEncoder commandEncoder,
                                            const WGPUTexelCopyTextureInfo* source,
                                            const WGPUTexelCopyTextureInfo* destination,
                                            const WGPUExtent3D* copySize);
// Every render pass must have ended and debug groups must be balanced first. The encoder cannot
// record after this call.
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder commandEncoder,
                                           const WGPUCommandBufferDescriptor* descriptor);
void wgpuCommandEncoderInsertDebugMarker(WGPUCommandEncoder commandEncoder,
                                         WGPUStringView markerLabel);
void wgpuCommandEncoderPopDebugGroup(WGPUCommandEncoder commandEncoder);
// Each push needs a matching pop before wgpuCommandEncoderFinish.
void wgpuCommandEncoderPushDebugGroup(WGPUCommandEncoder commandEncoder, WGPUStringView groupLabel);
void wgpuCommandEncoderAddRef(WGPUCommandEncoder commandEncoder);
void wgpuCommandEncoderRelease(WGPUCommandEncoder commandEncoder);
void wgpuCommandBufferAddRef(WGPUCommandBuffer commandBuffer);
void wgpuCommandBufferRelease(WGPUCommandBuffer commandBuffer);

// Render pass encoder
void wgpuRenderPassEncoderDraw(WGPURenderPassEncoder renderPassEncoder, uint32_t vertexCount,
                               uint32_t instanceCount, uint32_t firstVertex,
                               uint32_t firstInstance);
// baseVertex is added to each index read. Index 3 with baseVertex 100 fetches vertex 103.
void wgpuRenderPassEncoderDrawIndexed(WGPURenderPassEncoder renderPassEncoder, uint32_t indexCount,
                                      uint32_t instanceCount, uint32_t firstIndex,
                                      int32_t baseVertex, uint32_t firstInstance);
// Required before the command encoder records anything else or is finished.
void wgpuRenderPassEncoderEnd(WGPURenderPassEncoder renderPassEncoder);
void wgpuRenderPassEncoderInsertDebugMarker(WGPURenderPassEncoder renderPassEncoder,
                                            WGPUStringView markerLabel);
void wgpuRenderPassEncoderPopDebugGroup(WGPURenderPassEncoder renderPassEncoder);
void wgpuRenderPassEncoderPushDebugGroup(WGPURenderPassEncoder renderPassEncoder,
                                         WGPUStringView groupLabel);
// dynamicOffsetCount equals the group's number of hasDynamicOffset bindings, with offsets ordered
// by binding number. Each must meet its alignment limit.
void wgpuRenderPassEncoderSetBindGroup(WGPURenderPassEncoder renderPassEncoder, uint32_t groupIndex,
                                       WGPUBindGroup group, size_t dynamicOffsetCount,
                                       const uint32_t* dynamicOffsets);
void wgpuRenderPassEncoderSetBlendConstant(WGPURenderPassEncoder renderPassEncoder,
                                           const WGPUColor* color);
// The offset must be a multiple of the index size (2 for Uint16, 4 for Uint32). WGPU_WHOLE_SIZE
// binds up to the end of the buffer.
void wgpuRenderPassEncoderSetIndexBuffer(WGPURenderPassEncoder renderPassEncoder, WGPUBuffer buffer,
                                         WGPUIndexFormat format, uint64_t offset, uint64_t size);
void wgpuRenderPassEncoderSetPipeline(WGPURenderPassEncoder renderPassEncoder,
                                      WGPURenderPipeline pipeline);
// The rectangle must lie inside the attachments; until set, it covers the whole attachment.
void wgpuRenderPassEncoderSetScissorRect(WGPURenderPassEncoder renderPassEncoder, uint32_t x,
                                         uint32_t y, uint32_t width, uint32_t height);
void wgpuRenderPassEncoderSetStencilReference(WGPURenderPassEncoder renderPassEncoder,
                                              uint32_t reference);
// slot is the index of the matching entry in WGPUVertexState.buffers.
void wgpuRenderPassEncoderSetVertexBuffer(WGPURenderPassEncoder renderPassEncoder, uint32_t slot,
                                          WGPUBuffer buffer, uint64_t offset, uint64_t size);
// minDepth and maxDepth lie in 0 to 1, with minDepth no greater than maxDepth.
void wgpuRenderPassEncoderSetViewport(WGPURenderPassEncoder renderPassEncoder, float x, float y,
                                      float width, float height, float minDepth, float maxDepth);
void wgpuRenderPassEncoderAddRef(WGPURenderPassEncoder renderPassEncoder);
void wgpuRenderPassEncoderRelease(WGPURenderPassEncoder renderPassEncoder);

// Surface
void wgpuSurfaceConfigure(WGPUSurface surface, const WGPUSurfaceConfiguration* config);
// On Success, the lists must be given back with wgpuSurfaceCapabilitiesFreeMembers.
WGPUStatus wgpuSurfaceGetCapabilities(WGPUSurface surface, WGPUAdapter adapter,
                                      WGPUSurfaceCapabilities* capabilities);
// Check surfaceTexture->status before using the texture. Render to it, then call
// wgpuSurfacePresent and release the texture.
void wgpuSurfaceGetCurrentTexture(WGPUSurface surface, WGPUSurfaceTexture* surfaceTexture);
// Returns nothing in this library (the published text says WGPUStatus).
void wgpuSurfacePresent(WGPUSurface surface);
// Drops the configuration; wgpuSurfaceConfigure must run again before the next frame.
void wgpuSurfaceUnconfigure(WGPUSurface surface);
void wgpuSurfaceAddRef(WGPUSurface surface);
void wgpuSurfaceRelease(WGPUSurface surface);
void wgpuSurfaceCapabilitiesFreeMembers(WGPUSurfaceCapabilities surfaceCapabilities);

}  // extern "C"
