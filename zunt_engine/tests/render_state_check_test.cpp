// The render settings mended before the passes read them: which values are
// replaced, that each field is warned about once, and again only after the
// game has set a usable value of its own in between.
#include "graphics/render_state_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine_test_support.hpp"

namespace zunt {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each case spoils one field, then checks that mend writes back that field's default and returns
// the number of fields it replaced.
TEST(RenderStateCheckTest, UnusableValuesGetTheirDefaultsAndOneWarningEach) {
    struct Case {
        const char* field;
        void (*spoil)(RenderStateComponent&);
        bool (*mended)(const RenderStateComponent&);
    };
    // A NaN in a single component, fog_color.g, resets the whole colour to vec3(1). grade_gamma
    // and the light colour are checked only at the spoilt component. A negative ssao_power and a
    // zero dof_near_cut both count as unusable.
    const Case cases[] = {
        {"grade_mix", [](RenderStateComponent& s) { s.grade_mix = -kInf; },
         [](const RenderStateComponent& s) { return s.grade_mix == 1.0f; }},
        {"ssao_power", [](RenderStateComponent& s) { s.ssao_power = -2.0f; },
         [](const RenderStateComponent& s) { return s.ssao_power == 1.5f; }},
        {"dof_near_cut", [](RenderStateComponent& s) { s.dof_near_cut = 0.0f; },
         [](const RenderStateComponent& s) { return s.dof_near_cut == 0.9f; }},
        {"fog_color", [](RenderStateComponent& s) { s.fog_color.g = kNaN; },
         [](const RenderStateComponent& s) { return s.fog_color == glm::vec3(1.0f); }},
        {"grade_gamma", [](RenderStateComponent& s) { s.grade_gamma.z = kInf; },
         [](const RenderStateComponent& s) { return s.grade_gamma.z == 0.8f; }},
        {"lights[2].intensity", [](RenderStateComponent& s) { s.lights[2].intensity = kNaN; },
         [](const RenderStateComponent& s) { return s.lights[2].intensity == 3.0f; }},
        {"lights[0].color", [](RenderStateComponent& s) { s.lights[0].color.r = kNaN; },
         [](const RenderStateComponent& s) { return s.lights[0].color.r == 1.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        testing::LogCapture log;
        RenderStateCheck check;
        RenderStateComponent state;
        c.spoil(state);
        // One field was replaced, so mend returns 1.
        EXPECT_EQ(check.mend(state), 1u);
        EXPECT_TRUE(c.mended(state));
        // Spoilt again every frame: one warning.
        c.spoil(state);
        EXPECT_EQ(check.mend(state), 1u);
        // The repeated spoil is mended again but not logged again: a field warns once until a
        // usable value re-arms it.
        ASSERT_EQ(log.lines.size(), 1u);
        // The warning names the field path, such as "lights[2].intensity", followed by its bad
        // value.
        EXPECT_NE(log.lines[0].find(std::string("Render settings: ") + c.field + " = "),
                  std::string::npos)
            << log.lines[0];
        EXPECT_EQ(log.count("rendering"), 1u);
    }

    // Usable values, however unusual, stay as they are.
    testing::LogCapture log;
    RenderStateCheck check;
    RenderStateComponent state;
    // A negative fog density, a large bloom strength and a zero light intensity are all accepted:
    // mend returns 0 and logs nothing.
    state.fog_density = -3.0f;
    state.bloom_strength = 40.0f;
    state.ssao_strength = 7.0f;
    state.lights[1].intensity = 0.0f;
    RenderStateComponent before = state;
    EXPECT_EQ(check.mend(state), 0u);
    EXPECT_EQ(state.fog_density, before.fog_density);
    EXPECT_EQ(state.bloom_strength, before.bloom_strength);
    EXPECT_TRUE(log.lines.empty());
}

// NaN warns and writes 0.035. The second mend sees 0.035 and stays silent. The game's 0.1 re-arms
// the warning, so NaN warns a second time: two lines, with the default in place.
TEST(RenderStateCheckTest, AFieldIsWarnedAboutAgainAfterAUsableValueOfTheGames) {
    testing::LogCapture log;
    RenderStateCheck check;
    RenderStateComponent state;
    state.bloom_strength = kNaN;
    check.mend(state);
    check.mend(state);  // the default, written back
    state.bloom_strength = 0.1f;
    check.mend(state);
    state.bloom_strength = kNaN;
    check.mend(state);
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(state.bloom_strength, 0.035f);
}

}  // namespace
}  // namespace zunt
