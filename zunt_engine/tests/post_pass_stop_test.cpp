// The fatal stops of the depth, ambient-occlusion and depth-of-field passes:
// drawing before init and every missing input or output view, each naming
// the pass type; a camera entity without a camera component; and the
// camera storage's lookup error, which draw returns.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "graphics/pass_dof_bokeh.hpp"
#include "graphics/pass_dof_downsample.hpp"
#include "graphics/pass_dof_near_blur_h.hpp"
#include "graphics/pass_dof_near_composite.hpp"
#include "graphics/pass_dof_near_prefilter.hpp"
#include "graphics/pass_linearize_depth.hpp"
#include "graphics/pass_ssao.hpp"
#include "graphics/pass_ssao_apply.hpp"
#include "graphics/pass_ssao_blur.hpp"
#include "post_pass_fixture.hpp"

namespace zunt {
namespace {

using testing::PostPassTest;

constexpr RendererTextureHandle kMissing = kNullRendererTexture;
constexpr WGPUTextureFormat kRgba = WGPUTextureFormat_RGBA16Float;
constexpr WGPUTextureFormat kRg = WGPUTextureFormat_RG32Float;

// Handles of textures that exist; a case swaps one for kMissing.
struct Targets {
    RendererTextureHandle depth;
    RendererTextureHandle color;
    RendererTextureHandle rg;
    RendererTextureHandle r16;
};

using MakePass = std::function<std::unique_ptr<Pass>(const Targets&)>;

struct StopCase {
    const char* message;
    bool initialise;
    MakePass make;
};

void PrintTo(const StopCase& stop, std::ostream* out) {
    *out << '"' << stop.message << '"';
}

// Builds the depth linearization pass with an R16Float output, which matches the r16 target that
// the cases pass to it.
std::unique_ptr<Pass> linearize(RendererTextureHandle depth, RendererTextureHandle output) {
    return std::make_unique<PassLinearizeDepth>("linearize_depth", depth, output,
                                                WGPUTextureFormat_R16Float);
}
// The SSAO output format is kRg, the same format as the rg target that the cases pass as its
// output.
std::unique_ptr<Pass> ssao(RendererTextureHandle depth, RendererTextureHandle output) {
    return std::make_unique<PassSsao>("ssao", depth, output, kRg);
}
// Reads and writes kRg, the SSAO output format. The "not initialized" case passes the rg texture
// as both the input and the output, so no handle is missing there.
std::unique_ptr<Pass> blur(RendererTextureHandle input, RendererTextureHandle output) {
    return std::make_unique<PassSsaoBlur>("ssao_blur_h", input, output, kRg, 1.0f, 0.0f);
}
// `missing`: which of input_color, input_ambient, input_ssao, input_depth,
// output is absent (5: none).
std::unique_ptr<Pass> apply(const Targets& t, int missing) {
    // Fields are set one by one rather than through a constructor. For example, apply(t, 2) leaves
    // every handle valid except input_ssao, and apply(t, 5) replaces none of them.
    auto pass = std::make_unique<PassSsaoApply>();
    pass->input_color = missing == 0 ? kMissing : t.color;
    // The ambient input and the output reuse the color texture. These cases only need each handle
    // to exist.
    pass->input_ambient = missing == 1 ? kMissing : t.color;
    pass->input_ssao = missing == 2 ? kMissing : t.rg;
    pass->input_depth = missing == 3 ? kMissing : t.depth;
    pass->output = missing == 4 ? kMissing : t.color;
    return pass;
}
std::unique_ptr<Pass> downsample(RendererTextureHandle input, RendererTextureHandle output) {
    return std::make_unique<PassDofDownsample>("dof_downsample", input, output, kRgba);
}
std::unique_ptr<Pass> bokeh(RendererTextureHandle color, RendererTextureHandle depth,
                            RendererTextureHandle output) {
    return std::make_unique<PassDofBokeh>("dof_bokeh", color, depth, output, kRgba);
}
std::unique_ptr<Pass> prefilter(RendererTextureHandle color, RendererTextureHandle depth,
                                RendererTextureHandle output) {
    return std::make_unique<PassDofNearPrefilter>("dof_near_prefilter", color, depth, output,
                                                  kRgba);
}
std::unique_ptr<Pass> near_blur(RendererTextureHandle input, RendererTextureHandle output) {
    return std::make_unique<PassDofNearBlurH>("dof_near_blur_h", input, output, kRgba);
}
std::unique_ptr<Pass> composite(RendererTextureHandle near, RendererTextureHandle far,
                                RendererTextureHandle output) {
    return std::make_unique<PassDofNearComposite>("dof_near_composite", near, far, output, kRgba);
}

// Each pass type has one case that skips init, where every handle is valid so only the missing
// init can stop it, and one initialised case for each view it uses. Each message is used as a
// regular expression by EXPECT_DEATH. The messages hold only letters, colons, spaces and
// underscores, so they match literally.
const StopCase kStops[] = {
    {"PassLinearizeDepth: not initialized", false,
     [](const Targets& t) { return linearize(t.depth, t.r16); }},
    {"PassLinearizeDepth: depth texture missing", true,
     [](const Targets& t) { return linearize(kMissing, t.r16); }},
    {"PassLinearizeDepth: depth_copy_target missing", true,
     [](const Targets& t) { return linearize(t.depth, kMissing); }},
    {"PassSsao: not initialized", false, [](const Targets& t) { return ssao(t.depth, t.rg); }},
    {"PassSsao: input_depth missing", true, [](const Targets& t) { return ssao(kMissing, t.rg); }},
    {"PassSsao: output missing", true, [](const Targets& t) { return ssao(t.depth, kMissing); }},
    {"PassSsaoBlur: not initialized", false, [](const Targets& t) { return blur(t.rg, t.rg); }},
    {"PassSsaoBlur: input missing", true, [](const Targets& t) { return blur(kMissing, t.rg); }},
    {"PassSsaoBlur: output missing", true, [](const Targets& t) { return blur(t.rg, kMissing); }},
    {"PassSsaoApply: not initialized", false, [](const Targets& t) { return apply(t, 5); }},
    {"PassSsaoApply: input_color missing", true, [](const Targets& t) { return apply(t, 0); }},
    {"PassSsaoApply: input_ambient missing", true, [](const Targets& t) { return apply(t, 1); }},
    {"PassSsaoApply: input_ssao missing", true, [](const Targets& t) { return apply(t, 2); }},
    {"PassSsaoApply: input_depth missing", true, [](const Targets& t) { return apply(t, 3); }},
    {"PassSsaoApply: output missing", true, [](const Targets& t) { return apply(t, 4); }},
    {"PassDofDownsample: not initialized", false,
     [](const Targets& t) { return downsample(t.color, t.color); }},
    {"PassDofDownsample: input_color missing", true,
     [](const Targets& t) { return downsample(kMissing, t.color); }},
    {"PassDofDownsample: output missing", true,
     [](const Targets& t) { return downsample(t.color, kMissing); }},
    {"PassDofBokeh: not initialized", false,
     [](const Targets& t) { return bokeh(t.color, t.r16, t.color); }},
    {"PassDofBokeh: input_color missing", true,
     [](const Targets& t) { return bokeh(kMissing, t.r16, t.color); }},
    {"PassDofBokeh: input_depth missing", true,
     [](const Targets& t) { return bokeh(t.color, kMissing, t.color); }},
    {"PassDofBokeh: output missing", true,
     [](const Targets& t) { return bokeh(t.color, t.r16, kMissing); }},
    {"PassDofNearPrefilter: not initialized", false,
     [](const Targets& t) { return prefilter(t.color, t.r16, t.color); }},
    {"PassDofNearPrefilter: input_color missing", true,
     [](const Targets& t) { return prefilter(kMissing, t.r16, t.color); }},
    {"PassDofNearPrefilter: input_depth missing", true,
     [](const Targets& t) { return prefilter(t.color, kMissing, t.color); }},
    {"PassDofNearPrefilter: output missing", true,
     [](const Targets& t) { return prefilter(t.color, t.r16, kMissing); }},
    {"PassDofNearBlurH: not initialized", false,
     [](const Targets& t) { return near_blur(t.color, t.color); }},
    {"PassDofNearBlurH: input_near missing", true,
     [](const Targets& t) { return near_blur(kMissing, t.color); }},
    {"PassDofNearBlurH: output missing", true,
     [](const Targets& t) { return near_blur(t.color, kMissing); }},
    {"PassDofNearComposite: not initialized", false,
     [](const Targets& t) { return composite(t.color, t.color, t.color); }},
    {"PassDofNearComposite: input_near missing", true,
     [](const Targets& t) { return composite(kMissing, t.color, t.color); }},
    {"PassDofNearComposite: input_far missing", true,
     [](const Targets& t) { return composite(t.color, kMissing, t.color); }},
    {"PassDofNearComposite: output missing", true,
     [](const Targets& t) { return composite(t.color, t.color, kMissing); }},
};

// Runs each kStops case as its own test, on top of the renderer and scene that PostPassTest sets
// up.
class PassStopTest : public PostPassTest, public ::testing::WithParamInterface<StopCase> {
  protected:
    // Creates fresh textures each time it is called. If depth creation fails, the failure is
    // recorded and kMissing takes its place, so the case can still build its pass.
    Targets targets() {
        Result<RendererTextureHandle> depth = renderer_->create_depth_texture("scene_depth");
        EXPECT_TRUE(depth.has_value());
        return {depth ? *depth : kMissing, target(kSize, kSize, kRgba), target(kSize, kSize, kRg),
                target(kSize, kSize, WGPUTextureFormat_R16Float)};
    }

    // This runs inside the death-test child. If init fails, the ASSERT returns before draw, the
    // child exits without dying, and the death test fails. The result of draw is discarded because
    // only the process stop is checked. An empty surface texture and an empty view are passed.
    void init_and_draw(Pass& pass, bool initialise) {
        if (initialise) {
            Status initialised = pass.init(*renderer_);
            ASSERT_TRUE(initialised.has_value()) << initialised.error()->display();
        }
        const gpu::CommandEncoder encoder =
            gpu::create_command_encoder(renderer_->get_device(), "test_encoder");
        (void)pass.draw(encoder, *renderer_, gpu::Texture{}, gpu::TextureView{}, frame());
    }
};

TEST_P(PassStopTest, StopsNamingThePassType) {
    // The threadsafe style re-executes the test binary to run the child instead of forking a
    // process that already holds a renderer. The child runs SetUp and the case's make again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const StopCase& stop = GetParam();
    std::unique_ptr<Pass> pass = stop.make(targets());
    // The expected message is matched against what the child writes to stderr before it dies.
    EXPECT_DEATH(init_and_draw(*pass, stop.initialise), stop.message);
}

// Turns the message into a test name made of letters, digits and underscores, because gtest
// parameter names allow no other characters. Each non-alphanumeric run collapses to one
// underscore, and none is added at the start. For example, "PassSsao: input_depth missing" gives
// "PassSsao_input_depth_missing": the colon adds an underscore, the following space adds nothing
// because the name already ends in one, and the '_' and the second space each add one.
std::string stop_name(const ::testing::TestParamInfo<StopCase>& info) {
    std::string name;
    for (const char* c = info.param.message; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += *c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Messages, PassStopTest, ::testing::ValuesIn(kStops), stop_name);

// The camera entity stays in the scene, but its camera component is removed. The SSAO output is a
// half-size RG target, and the pass is initialised normally, so the stop can only come from the
// camera lookup in draw.
TEST_F(PostPassTest, ACameraEntityWithoutACameraComponentStopsThePass) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(scene_.remove_component<CameraComponent>(camera_).has_value());
    Result<RendererTextureHandle> depth = renderer_->create_depth_texture("scene_depth");
    ASSERT_TRUE(depth.has_value());
    PassSsao pass("ssao", *depth, target(kSize / 2, kSize / 2, kRg), kRg);
    ASSERT_TRUE(pass.init(*renderer_).has_value());
    EXPECT_DEATH(draw(pass), "PassSsao: the camera entity has no CameraComponent");
}

// Without a camera storage in the scene the lookup error comes back from
// draw, before any view is needed.
TEST_F(PostPassTest, ASceneWithoutCamerasIsAnErrorOfTheCameraPasses) {
    // This scene holds no cameras, while the frame still names the fixture's camera_ entity, so
    // the camera lookup happens in a scene that lacks the storage.
    Scene empty("no_cameras", 4);
    const PassFrame no_cameras{camera_, resources_, empty, globals_, 16.0f};
    std::vector<std::unique_ptr<Pass>> passes;
    // Every view handle here is kMissing, so if a view check ran first, these passes would stop
    // the process instead of returning an error.
    passes.push_back(linearize(kMissing, kMissing));
    passes.push_back(ssao(kMissing, kMissing));
    // A Targets of four kMissing handles with missing 5 gives the apply pass kMissing in all five
    // slots.
    passes.push_back(apply(Targets{kMissing, kMissing, kMissing, kMissing}, 5));
    for (const std::unique_ptr<Pass>& pass : passes) {
        // Init must succeed without any view present, so the view checks take place only in draw.
        ASSERT_TRUE(pass->init(*renderer_).has_value());
        const gpu::CommandEncoder encoder =
            gpu::create_command_encoder(renderer_->get_device(), "test_encoder");
        Status drawn =
            pass->draw(encoder, *renderer_, gpu::Texture{}, gpu::TextureView{}, no_cameras);
        // The label shows which of the three passes failed to return an error.
        ASSERT_FALSE(drawn.has_value()) << pass->get_label();
        EXPECT_NE(drawn.error()->display().find("CameraComponent"), std::string::npos)
            << drawn.error()->display();
    }
}

}  // namespace
}  // namespace zunt
