// The GUI's GPU renderer on the software adapter, without a window: GUI
// frames built with the GUI library's draw lists, drawn over a cleared
// target and read back.
#include "graphics/gui_renderer.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "gpu_test_support.hpp"
#include "gui/gui_context.hpp"
#include "webgpu/gpu.hpp"

namespace zunt {
namespace {

// The target's size in pixels; Pixels::at also takes kWidth as the row length of the read-back
// bytes, so every target read through it must be kWidth wide.
constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 64;
// The id the font atlas is uploaded under in use_format and handed to the GUI context, so commands
// that draw text or solid shapes find that texture.
constexpr GuiTextureId kFont = 1;
// One step of an 8-bit channel, allowed between a GPU result and the CPU's.
constexpr int kTolerance = 1;

// Signed ints, so the channel differences in near() can go below zero without unsigned
// wrap-around.
struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

// Each channel may differ by at most kTolerance: an expected 128 accepts 127 to 129 and rejects
// 126.
bool near(Rgba actual, Rgba expected) {
    return std::abs(actual.r - expected.r) <= kTolerance &&
           std::abs(actual.g - expected.g) <= kTolerance &&
           std::abs(actual.b - expected.b) <= kTolerance &&
           std::abs(actual.a - expected.a) <= kTolerance;
}

// Lets gtest failure messages print a pixel as "(r, g, b, a)".
std::ostream& operator<<(std::ostream& out, Rgba c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Tightly packed RGBA bytes, row by row, four bytes per pixel.
struct Pixels {
    std::vector<uint8_t> bytes;
    Rgba at(uint32_t x, uint32_t y) const {
        // size_t{y} widens before multiplying; pixel (3, 2) starts at byte (2 * 96 + 3) * 4 = 780.
        const uint8_t* p = bytes.data() + (size_t{y} * kWidth + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// The background draw list lies under every window, so shapes drawn on it need no window of their
// own.
ImDrawList& background() {
    return *ImGui::GetBackgroundDrawList();
}

class GuiRendererTest : public gpu::testing_support::GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        // With no device from the base fixture, no renderer is made and the test stops.
        if (HasFatalFailure()) {
            return;
        }
        // Tests may call use_format again to rebuild the renderer for another target format.
        use_format(WGPUTextureFormat_RGBA8Unorm);
        // The ImGui:: calls below and those inside the tests' ui lambdas act on the current
        // context, so this fixture's context must be made current first.
        ImGui::SetCurrentContext(context_.get());
        // Tells the GUI library that the renderer honours each command's vertex offset, which lets
        // one draw list pass 65536 vertices while keeping 16-bit indices;
        // ListsBeyond65536VerticesAndBuffersThatGrow depends on it.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }

    // emplace destroys any earlier renderer, along with the textures it held, so the font atlas is
    // uploaded again to every new one.
    void use_format(WGPUTextureFormat format) {
        format_ = format;
        GuiRendererDesc desc;
        desc.color_format = format;
        Result<GuiRenderer> made = GuiRenderer::create(gpu.device, desc);
        ASSERT_TRUE(made.has_value()) << made.error()->display();
        renderer_.emplace(std::move(*made));
        // The span covers width * height * 4 bytes, one RGBA texel per atlas pixel.
        const GuiFontAtlas atlas = context_.font_atlas();
        renderer_->set_texture(
            gpu.queue, kFont,
            std::span<const uint8_t>(atlas.pixels, size_t{atlas.width} * atlas.height * 4),
            atlas.width, atlas.height);
        context_.set_font_texture_id(to_im_texture_id(kFont));
    }

    // One GUI frame of `ui` drawn over a target cleared to `clear`, inside
    // error scopes (any GPU error fails the test).
    Pixels draw(const std::function<void()>& ui, WGPUColor clear) {
        // Captures ui by reference; this is valid because run_frame calls the callback before this
        // function returns.
        const GuiUiCallback callback = [&](ImGuiContext*) { ui(); };
        // Same fields as the headless GUI's frames: screen size, scale 1, pointer at (-1, -1), a
        // 16 ms frame.
        ImDrawData* data =
            context_.run_frame({kWidth, kHeight, 1.0f, {-1.0f, -1.0f}, 0.016f}, {}, &callback);
        // Same size and scale as the frame, so GUI coordinates map one to one onto target pixels.
        const GuiScreen screen{kWidth, kHeight, 1.0f};

        // Pushed before the target and the commands are made, so a validation error in any of them
        // lands in these scopes.
        gpu::push_error_scopes(gpu.device);
        // RenderAttachment lets the pass draw into the target; CopySrc lets read_texture copy it
        // out.
        const gpu::Texture target = gpu::testing_support::make_texture(
            gpu, kWidth, kHeight, format_,
            WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, "gui_test_target");
        const gpu::TextureView view = gpu::create_texture_view(target);
        // Must come before render, which draws from the vertex and index buffers filled (and
        // possibly grown) here.
        renderer_->update_buffers(gpu.queue, *data, screen);
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(gpu.device, "gui_test");
        // The pass starts by clearing to `clear`, so every pixel no command covers reads back as
        // that colour.
        const WGPURenderPassColorAttachment attachment =
            gpu::testing_support::clear_attachment(view, clear);
        WGPURenderPassDescriptor descriptor{};
        descriptor.colorAttachmentCount = 1;
        descriptor.colorAttachments = &attachment;
        {
            // The pass is ended and its wrapper released at the closing brace, before the encoder
            // is finished.
            const gpu::RenderPassEncoder pass = gpu::begin_render_pass(encoder, descriptor);
            renderer_->render(pass.get(), *data, screen);
            wgpuRenderPassEncoderEnd(pass.get());
        }
        gpu::submit(gpu.queue, gpu::finish_command_encoder(encoder, "gui_test"));
        // Popped after submit, so errors raised by the submission are caught too.
        Status clean = gpu::pop_error_scopes(gpu.instance, gpu.device);
        EXPECT_TRUE(clean.has_value()) << clean.error()->display();
        return {gpu::testing_support::read_texture(gpu, target, kWidth, kHeight, 4)};
    }

    // The GUI state the frames run on; it also supplies the font atlas.
    GuiContext context_;
    std::optional<GuiRenderer> renderer_;
    // Remembered so that draw() makes its target in the format the renderer was built for.
    WGPUTextureFormat format_ = WGPUTextureFormat_Undefined;
};

// Opaque blue, the clear colour most tests compare against.
constexpr WGPUColor kBlue{0.0, 0.0, 1.0, 1.0};

TEST_F(GuiRendererTest, FillsShapesAndBlendsStraightAlphaOverTheTarget) {
    const Pixels pixels = draw(
        [] {
            background().AddRectFilled({8, 8}, {24, 20}, IM_COL32(255, 0, 0, 255));
            background().AddRectFilled({40, 8}, {56, 20}, IM_COL32(0, 255, 0, 128));
        },
        kBlue);
    // Straight alpha: result = src * a + dst * (1 - a) with a = 128/255. Green becomes 255 * a =
    // 128 and blue becomes 255 * (1 - a) = 127. Alpha stays 255 over the opaque target.
    const float a = 128.0f / 255.0f;
    const Rgba blended{0, int(255 * a + 0.5f), int(255 * (1 - a) + 0.5f), 255};
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            // Rectangles cover half-open pixel ranges: {8, 8}-{24, 20} fills x 8..23 and y 8..19.
            Rgba expected{0, 0, 255, 255};
            if (x >= 8 && x < 24 && y >= 8 && y < 20) {
                expected = {255, 0, 0, 255};
            } else if (x >= 40 && x < 56 && y >= 8 && y < 20) {
                expected = blended;
            }
            // ASSERT stops at the first wrong pixel instead of reporting thousands.
            ASSERT_TRUE(near(pixels.at(x, y), expected))
                << x << "," << y << ": " << pixels.at(x, y) << " expected " << expected;
        }
    }
}

TEST_F(GuiRendererTest, OnAnSrgbTargetTheGuisColoursShowAsChosen) {
    // Replaces the renderer made in SetUp with one for an sRGB target.
    use_format(WGPUTextureFormat_RGBA8UnormSrgb);
    const Pixels pixels = draw(
        [] {
            background().AddRectFilled({0, 0}, {16, 16}, IM_COL32(128, 64, 200, 255));
        },
        WGPUColor{0, 0, 0, 1});
    // The bytes read back must equal the chosen 8-bit values. The renderer's output must therefore
    // undo the format's sRGB encoding.
    EXPECT_TRUE(near(pixels.at(8, 8), Rgba{128, 64, 200, 255})) << pixels.at(8, 8);
    EXPECT_TRUE(near(pixels.at(20, 8), Rgba{0, 0, 0, 255})) << pixels.at(20, 8);
}

TEST_F(GuiRendererTest, ClipRectanglesBeyondTheTargetAreClampedOrSkipped) {
    const Pixels pixels = draw(
        [] {
            // Reaches past every edge: drawn where it overlaps the target.
            background().PushClipRect({-50, -50}, {kWidth + 50.0f, kHeight + 50.0f}, false);
            // Clipped to the target, so red covers pixels 0..29 on both axes; (29, 29) is its last
            // pixel.
            background().AddRectFilled({-20, -20}, {30, 30}, IM_COL32(255, 0, 0, 255));
            // Visible over x 70..95 and y 40..63; both corners are checked below.
            background().AddRectFilled({70, 40}, {kWidth + 20.0f, kHeight + 20.0f},
                                       IM_COL32(0, 255, 0, 255));
            background().PopClipRect();
            // Entirely outside, and empty: nothing.
            background().PushClipRect({kWidth + 10.0f, 0}, {kWidth + 40.0f, 10}, false);
            // The clip rectangle starts at x = 106, past the 96-pixel target. If it were not
            // skipped, (45, 5) would turn yellow.
            background().AddRectFilled({0, 0}, {kWidth + 40.0f, 10}, IM_COL32(255, 255, 0, 255));
            background().PopClipRect();
            // A clip of zero width. If it were not skipped, the full-screen yellow rectangle would
            // cover (45, 20).
            background().PushClipRect({40, 10}, {40, 30}, false);
            background().AddRectFilled({0, 0}, {kWidth, kHeight}, IM_COL32(255, 255, 0, 255));
            background().PopClipRect();
            // A window hanging over the top-left corner.
            ImGui::SetNextWindowPos({-30, -30});
            ImGui::SetNextWindowSize({60, 50});
            ImGui::Begin("over the corner");
            ImGui::End();
        },
        kBlue);
    EXPECT_TRUE(near(pixels.at(kWidth - 1, kHeight - 1), Rgba{0, 255, 0, 255}));
    EXPECT_TRUE(near(pixels.at(70, 40), Rgba{0, 255, 0, 255}));
    EXPECT_TRUE(near(pixels.at(29, 29), Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(near(pixels.at(45, 5), Rgba{0, 0, 255, 255})) << pixels.at(45, 5);
    EXPECT_TRUE(near(pixels.at(45, 20), Rgba{0, 0, 255, 255})) << pixels.at(45, 20);
    // The window's background covers (0, 0) over the red.
    EXPECT_FALSE(near(pixels.at(0, 0), Rgba{255, 0, 0, 255})) << pixels.at(0, 0);
}

TEST_F(GuiRendererTest, ListsBeyond65536VerticesAndBuffersThatGrow) {
    // 17000 quads of four vertices: the last ones lie past what 16-bit
    // indices reach, so their command starts at a vertex offset.
    const auto many = [] {
        // Each 1 x 1 quad adds four vertices, so 17000 of them plus the green one need 68004
        // vertices.
        for (int i = 0; i < 17000; ++i) {
            background().AddRectFilled({0, 0}, {1, 1}, IM_COL32(255, 0, 0, 255));
        }
        background().AddRectFilled({50, 30}, {60, 40}, IM_COL32(0, 255, 0, 255));
    };
    // A small frame first, to record the buffer size before growth.
    const Pixels small = draw(
        [] {
            background().AddRectFilled({0, 0}, {4, 4}, IM_COL32(255, 0, 0, 255));
        },
        kBlue);
    EXPECT_TRUE(near(small.at(2, 2), Rgba{255, 0, 0, 255}));
    const uint64_t small_capacity = renderer_->vertex_capacity();

    const Pixels large = draw(many, kBlue);
    EXPECT_TRUE(near(large.at(55, 35), Rgba{0, 255, 0, 255})) << large.at(55, 35);
    // The 17000 red quads at the origin.
    EXPECT_TRUE(near(large.at(0, 0), Rgba{255, 0, 0, 255}));
    // Capacity is in bytes, compared against 17001 quads of four vertices.
    EXPECT_GE(renderer_->vertex_capacity(), 17001u * 4 * sizeof(ImDrawVert));
    EXPECT_GT(renderer_->vertex_capacity(), small_capacity);

    // A small frame again: the buffers keep their size.
    const uint64_t large_capacity = renderer_->vertex_capacity();
    const Pixels again = draw(
        [] {
            background().AddRectFilled({50, 30}, {60, 40}, IM_COL32(255, 0, 0, 255));
        },
        kBlue);
    EXPECT_TRUE(near(again.at(55, 35), Rgba{255, 0, 0, 255}));
    // (0, 0) shows the clear colour again, so nothing left over from the large frame was drawn.
    EXPECT_TRUE(near(again.at(0, 0), Rgba{0, 0, 255, 255}));
    // The buffers do not shrink after a small frame.
    EXPECT_EQ(renderer_->vertex_capacity(), large_capacity);
}

TEST_F(GuiRendererTest, EachCommandDrawsWithItsOwnTexture) {
    // An id distinct from kFont.
    constexpr GuiTextureId kImage = 7;
    // A 2 x 2 image of one colour, so any sampling of it yields (10, 200, 30, 255).
    const std::vector<uint8_t> image = {10, 200, 30, 255, 10, 200, 30, 255,
                                        10, 200, 30, 255, 10, 200, 30, 255};
    renderer_->set_texture(gpu.queue, kImage, image, 2, 2);
    const auto ui = [] {
        // Solid fills alternate with images, so the texture must change between consecutive
        // commands.
        background().AddRectFilled({0, 0}, {8, 8}, IM_COL32(255, 255, 255, 255));
        background().AddImage(to_im_texture_id(kImage), {16, 0}, {32, 16});
        background().AddRectFilled({40, 0}, {48, 8}, IM_COL32(255, 0, 0, 255));
        background().AddImage(to_im_texture_id(99), {56, 0}, {72, 16});  // never uploaded
    };
    Pixels pixels = draw(ui, kBlue);
    EXPECT_TRUE(near(pixels.at(4, 4), Rgba{255, 255, 255, 255})) << pixels.at(4, 4);
    EXPECT_TRUE(near(pixels.at(24, 8), Rgba{10, 200, 30, 255})) << pixels.at(24, 8);
    EXPECT_TRUE(near(pixels.at(44, 4), Rgba{255, 0, 0, 255})) << pixels.at(44, 4);
    // The command with an unknown texture leaves the clear colour where it would have drawn.
    EXPECT_TRUE(near(pixels.at(64, 8), Rgba{0, 0, 255, 255})) << pixels.at(64, 8);

    // After free_texture, id 7 is as unknown as 99: its image shows the clear colour, while the
    // red rectangle after it still draws.
    renderer_->free_texture(kImage);
    EXPECT_FALSE(renderer_->has_texture(kImage));
    pixels = draw(ui, kBlue);
    EXPECT_TRUE(near(pixels.at(24, 8), Rgba{0, 0, 255, 255})) << pixels.at(24, 8);
    EXPECT_TRUE(near(pixels.at(44, 4), Rgba{255, 0, 0, 255})) << pixels.at(44, 4);
}

}  // namespace
}  // namespace zunt
