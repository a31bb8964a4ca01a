// The depth, ambient-occlusion and depth-of-field passes as the render graph
// builds them, on the graph's own targets: they initialise, draw in chain
// order without GPU errors, and leave finite values in the targets that the
// later passes read.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "graphics/render_graph.hpp"
#include "post_pass_fixture.hpp"

namespace zunt {
namespace {

using testing::Image;
using testing::PostPassTest;

TEST_F(PostPassTest, TheChainsDepthAndFocusPassesDrawOnTheGraphsTargets) {
    const std::set<std::string> ours = {
        "linearize_depth", "ssao",
        "ssao_blur_h",     "ssao_blur_v",
        "ssao_apply",      "dof_downsample",
        "dof_bokeh",       "dof_near_prefilter",
        "dof_near_blur_h", "dof_near_composite",
    };
    Result<RenderGraphTargets> targets = create_render_graph_targets(*renderer_);
    ASSERT_TRUE(targets.has_value()) << targets.error()->display();
    std::vector<std::unique_ptr<Pass>> chain =
        build_render_graph_passes(*targets, renderer_->get_surface_format());
    std::vector<std::string> drawn;
    for (const std::unique_ptr<Pass>& pass : chain) {
        if (ours.contains(pass->get_label())) {
            drawn.push_back(pass->get_label());
            run(*pass);
        }
    }
    EXPECT_EQ(drawn, (std::vector<std::string>{"linearize_depth", "ssao", "ssao_blur_h",
                                               "ssao_blur_v", "ssao_apply", "dof_downsample",
                                               "dof_bokeh", "dof_near_prefilter", "dof_near_blur_h",
                                               "dof_near_composite"}));

    // Nothing drew into the new depth target: raw 0, the near plane, one
    // flat wall in front of the camera.
    const Image linear = read(targets->linear_depth);
    EXPECT_EQ(linear.width, kSize);
    for (float value : linear.values) {
        ASSERT_NEAR(value, 0.1f, 1e-4f);
    }
    for (RendererTextureHandle handle :
         {targets->ssao_blur, targets->ssao_output, targets->dof_composite}) {
        const Image image = read(handle);
        for (float value : image.values) {
            ASSERT_TRUE(std::isfinite(value));
        }
    }
    const Image ao = read(targets->ssao_blur);
    EXPECT_EQ(ao.width, kSize / 2);
    for (size_t i = 0; i < ao.values.size(); i += 2) {
        ASSERT_EQ(ao.values[i], 1.0f);
    }
    const Image composite = read(targets->dof_composite);
    EXPECT_EQ(composite.width, kSize / 4);
}

}  // namespace
}  // namespace zunt
