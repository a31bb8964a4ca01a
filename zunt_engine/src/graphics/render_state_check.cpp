/*
 * Checks a RenderStateComponent's settings on each call to mend and replaces every unusable value
 * with the value of a default-constructed component. Fields are numbered in a fixed order: the
 * scalars, then the colours, then each light's three fields, then the four textures. That number
 * indexes the warned_ bitset, so each field warns once until a usable value other than the default
 * clears its flag. Textures are checked only when a renderer is passed; the last accepted handle
 * for each slot is remembered so that an unchanged handle needs no lookup. mend returns how many
 * fields it replaced.
 */
#include "graphics/render_state_check.hpp"

#include <cmath>
#include <iterator>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "graphics/zunt_renderer.hpp"
#include "log.hpp"

namespace zunt {
namespace {

using State = RenderStateComponent;

// Positive also rejects 0 and negative values, not just NaN and infinities.
enum class Usable {
    Finite,    // any finite value
    Positive,  // finite and above 0: the passes cannot use 0 or less
};

struct ScalarField {
    const char* name;
    float State::*member;
    Usable usable;
};

// The order of the tables fixes the field numbers, so inserting an entry shifts the number of
// every later field, including kTextureFieldsFrom.
constexpr ScalarField kScalars[] = {
    {"ibl_intensity", &State::ibl_intensity, Usable::Finite},
    {"fog_density", &State::fog_density, Usable::Finite},
    {"dof_focus_scale", &State::dof_focus_scale, Usable::Finite},
    {"dof_focus_point", &State::dof_focus_point, Usable::Finite},
    {"dof_near_blur_scale", &State::dof_near_blur_scale, Usable::Finite},
    {"dof_near_cut", &State::dof_near_cut, Usable::Positive},
    {"bloom_strength", &State::bloom_strength, Usable::Finite},
    {"bloom_filter_radius", &State::bloom_filter_radius, Usable::Finite},
    {"motion_blur_velocity_scale", &State::motion_blur_velocity_scale, Usable::Finite},
    {"ssao_strength", &State::ssao_strength, Usable::Finite},
    {"ssao_radius", &State::ssao_radius, Usable::Positive},
    {"ssao_intensity", &State::ssao_intensity, Usable::Positive},
    {"ssao_power", &State::ssao_power, Usable::Positive},
    {"lens_ca_scale", &State::lens_ca_scale, Usable::Finite},
    {"grade_low", &State::grade_low, Usable::Finite},
    {"grade_high", &State::grade_high, Usable::Finite},
    {"grade_mix", &State::grade_mix, Usable::Finite},
};

struct ColourField {
    const char* name;
    glm::vec3 State::*member;
};

constexpr ColourField kColours[] = {
    {"fog_color", &State::fog_color},
    {"grade_gamma", &State::grade_gamma},
};

// By light: its direction, colour and intensity.
constexpr const char* kLightFields[][3] = {
    {"lights[0].direction", "lights[0].color", "lights[0].intensity"},
    {"lights[1].direction", "lights[1].color", "lights[1].intensity"},
    {"lights[2].direction", "lights[2].color", "lights[2].intensity"},
};
// Requires one row of names per light, so a change in the light count fails to compile instead of
// reading past the table.
static_assert(std::size(kLightFields) == std::tuple_size_v<decltype(State::lights)>);
struct TextureField {
    const char* name;
    RendererTextureHandle State::*member;
};

constexpr TextureField kTextures[] = {
    {"environment_texture", &State::environment_texture},
    {"irradiance_texture", &State::irradiance_texture},
    {"specular_texture", &State::specular_texture},
    {"brdf_lut_texture", &State::brdf_lut_texture},
};

// The number of the first texture field: 17 scalars + 2 colours + 3 × 3 light fields = 28, so the
// textures take 28 to 31, which must fit in kFields.
constexpr size_t kTextureFieldsFrom =
    std::size(kScalars) + std::size(kColours) + 3 * std::size(kLightFields);
static_assert(kTextureFieldsFrom + std::size(kTextures) <= RenderStateCheck::kFields);

bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::string text_of(float value) {
    return fmt::format("{}", value);
}

std::string text_of(const glm::vec3& value) {
    return fmt::format("({}, {}, {})", value.x, value.y, value.z);
}

std::string text_of(RendererTextureHandle handle) {
    return fmt::format("(version {}, index {})", handle.version, handle.index);
}

}  // namespace

// Accepts the default handle or any handle the renderer resolves to a view; otherwise it warns
// once, writes the default back into the state and counts the replacement.
size_t RenderStateCheck::mend_textures(RenderStateComponent& state, const ZuntRenderer& renderer) {
    size_t mended = 0;
    for (size_t i = 0; i < std::size(kTextures); ++i) {
        RendererTextureHandle& handle = state.*kTextures[i].member;
        if (handle == usable_textures_[i]) {
            continue;
        }
        const size_t at = kTextureFieldsFrom + i;
        // The placeholder is taken as it is: without it there is nothing
        // better to draw with.
        if (handle == default_textures_[i] || renderer.get_texture_view(handle)) {
            usable_textures_[i] = handle;
            warned_.reset(at);
            continue;
        }
        if (!warned_.test(at)) {
            warned_.set(at);
            ZUNT_LOG_WARN("rendering",
                          "Render settings: {} = {} names no texture of the renderer; the "
                          "default {} is used instead",
                          kTextures[i].name, text_of(handle), text_of(default_textures_[i]));
        }
        handle = default_textures_[i];
        usable_textures_[i] = handle;
        ++mended;
    }
    return mended;
}

// The field number advances on every check, usable or not, so the numbers stay aligned with the
// table order on each call.
size_t RenderStateCheck::mend(RenderStateComponent& state, const ZuntRenderer* renderer) {
    static const RenderStateComponent kInitial{};
    size_t mended = 0;
    size_t field = 0;
    // Field number `field` holds `value`: replaced by `initial` when not
    // usable, warned about once.
    auto check = [&](auto& value, const auto& initial, bool usable, const char* name) {
        const size_t at = field++;
        if (usable) {
            // After a replacement the field equals its default, so its flag stays set and the same
            // bad value does not warn again; a usable value other than the default re-arms it.
            // Example: ssao_radius = 0 warns and is reset, a second 0 stays silent, then 2 clears
            // the flag and a later 0 warns again.
            if (value != initial) {
                warned_.reset(at);
            }
            return;
        }
        if (!warned_.test(at)) {
            warned_.set(at);
            ZUNT_LOG_WARN("rendering",
                          "Render settings: {} = {} cannot be used; the default {} is used instead",
                          name, text_of(value), text_of(initial));
        }
        value = initial;
        ++mended;
    };
    for (const ScalarField& scalar : kScalars) {
        float& value = state.*scalar.member;
        // Example: ssao_radius = 0 is finite but fails value > 0, while fog_density = -1 passes as
        // Finite.
        const bool usable =
            std::isfinite(value) && (scalar.usable == Usable::Finite || value > 0.0f);
        check(value, kInitial.*scalar.member, usable, scalar.name);
    }
    for (const ColourField& colour : kColours) {
        glm::vec3& value = state.*colour.member;
        check(value, kInitial.*colour.member, finite(value), colour.name);
    }
    for (size_t i = 0; i < state.lights.size(); ++i) {
        DirectionalLight& light = state.lights[i];
        const DirectionalLight& initial = kInitial.lights[i];
        const auto& names = kLightFields[i];
        // A zero direction is rejected as well as a non-finite one.
        check(light.direction, initial.direction,
              finite(light.direction) && light.direction != glm::vec3(0.0f), names[0]);
        check(light.color, initial.color, finite(light.color), names[1]);
        check(light.intensity, initial.intensity, std::isfinite(light.intensity), names[2]);
    }
    // Without a renderer the textures are left unchecked and their flags stay as they were.
    if (renderer != nullptr) {
        mended += mend_textures(state, *renderer);
    }
    return mended;
}

}  // namespace zunt
