/*
 * Pins the exact display and debug texts of every EngineError, RendererError and CoreError
 * variant, the ownership of error data, the boxed error's typed views, and how context() wraps
 * engine errors. Display texts are built by the style helpers when display() runs, so tests fix
 * the colour mode first and restore Auto afterwards, because the mode is process-wide. Auto mode
 * reads the environment once per process, so each of its cases runs in a child process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.hpp"
#include "style.hpp"

namespace zunt {
namespace {

// Colouring is off so display texts compare as plain strings; TearDown puts back Auto so a later
// test starts from the default mode, not Never.
class ErrorTexts : public testing::Test {
  protected:
    void SetUp() override { set_colour_mode(ColourMode::Never); }
    void TearDown() override { set_colour_mode(ColourMode::Auto); }
};

// One expected display text per variant; its index in the list must equal the variant's tag.
struct TextCase {
    EngineError error;
    const char* display;
};

// Every variant in tag order, with colouring off.
TEST_F(ErrorTexts, EngineErrorDisplayTexts) {
    // Listed in tag order, because the loop below compares each index with kind(): a variant added
    // without a case, or out of order, fails there. Variants given no source text, such as
    // EntityLimitReached, end with nothing after "Source: ".
    const std::vector<TextCase> cases = {
        {EngineError::InvalidGameConfig(), "Invalid Game config file"},
        {EngineError::NoActiveScene(), "There is no active Scene set"},
        {EngineError::InvalidSceneHandle(), "Scene for that SceneHandle not found"},
        {EngineError::SceneAlreadyExists("main"), "Scene \"main\" already exists"},
        {EngineError::InvalidSceneName("main"), "Scene \"main\" does not exist"},
        {EngineError::InvalidEntityHandle(), "Entity for that EntityHandle not found"},
        {EngineError::EntityLimitReached(),
         "Cannot create Entity. Maximum number of entities in Scene reached. \n\nSource: "},
        {EngineError::NoActiveCamera(), "There is no active Camera set in active Scene"},
        {EngineError::ComponentAlreadyRegistered("TransformComponent", "main"),
         "Component TransformComponent is already registered for Scene \"main\""},
        {EngineError::ComponentNotRegistered("TransformComponent", "main"),
         "Component TransformComponent is not registered for Scene \"main\""},
        {EngineError::ComponentAlreadyExists("TransformComponent"),
         "Component TransformComponent is already added to Entity"},
        {EngineError::GlobalComponentAlreadyExists("TimeComponent"),
         "GlobalComponent TimeComponent is already added to Engine"},
        {EngineError::GlobalComponentNotFound("TimeComponent"),
         "GlobalComponent TimeComponent not found in Engine"},
        {EngineError::GlobalComponentCannotBeRemoved("TimeComponent"),
         "TimeComponent is GlobalComponent that cannot be removed"},
        {EngineError::SystemUpdateFailed("time_system", "PostGame"),
         "Failed to update System time_system in UpdatePhase \"PostGame\""},
        {EngineError::SystemAlreadyExists("time_system", "PostGame"),
         "System \"time_system\" is already registered for UpdatePhase \"PostGame\""},
        {EngineError::SystemNotFound("time_system", "Game"),
         "System \"time_system\" is not registered for UpdatePhase \"Game\""},
        {EngineError::SystemUpdatePhaseNotFound("Game"), "UpdatePhase \"Game\" not found"},
        {EngineError::InvalidAssetPath("res/a.png"), "Path to Asset is invalid: \"res/a.png\""},
        {EngineError::InvalidAssetFormat({"png", "cooked_tex"}, "jpg"),
         "Asset format is not supported. Expected one of: [\"png\", \"cooked_tex\"] but is "
         ".\"jpg\""},
        {EngineError::ResourceNotRegistered("Texture"), "Resource Texture is not registered"},
        {EngineError::ResourceAlreadyExists("Texture", "grass"),
         "Resource Texture \"grass\" already exists"},
        {EngineError::InvalidResourceHandle("Texture"),
         "Resource Texture for that Handle not found"},
        {EngineError::InvalidResourceName("grass", "Texture"),
         "Resource \"grass\" of type Texture not found"},
        {EngineError::InvalidModelFile("m.obj"), "Invalid .obj file \"m.obj\""},
        {EngineError::InvalidModelFileMultipleMeshes("m.obj"),
         "Invalid .obj file \"m.obj\"\nFiles with multiple meshes are not supported"},
        {EngineError::RemoveDefaultResource("zunt_engine_default_shader"),
         "Cannot remove default Resource \"zunt_engine_default_shader\""},
        {EngineError::WrongResourceName("zunt_engine_default_shader"),
         "Cannot add Resource with name \"zunt_engine_default_shader\". This name is reserved "
         "only for default engine resources"},
        {EngineError::ResourceLimitReached("Texture"),
         "Cannot add Resource Texture. Maximum number of resources reached. \n\nSource: "},
        {EngineError::WrongRenderingOrder("12", "0..10"),
         "Cannot set RenderingOrder to \"12\". Accepted range is \"0..10\""},
        {EngineError::WrongTextureType("Normal", "albedo", "Color"),
         "Cannot set Texture of type \"Normal\" to slot \"albedo\" of type \"Color\""},
        {EngineError::MaterialParameterSlotNotFound("roughness", "Scalar", "rock"),
         "MaterialParameter slot \"roughness\" of type Scalar does not exist in Material "
         "\"rock\""},
        {EngineError::MaterialTextureSlotNotFound("albedo"),
         "MaterialTexture slot \"albedo\" does not exist"},
        {EngineError::InvalidTextureHandleForSlot("albedo"),
         "Invalid Handle for Texture in slot \"albedo\""},
        {EngineError::InvalidTimerContext("render"), "Timer context \"render\" is invalid"},
        {EngineError::NonReturnedSystemTimer("time_system"),
         "System timer was used in the system \"time_system\" but it wasn't returned using "
         "update_system_timer function"},
        {EngineError::NoTimerContextToEnd(), "There is no active timer context to end"},
        {EngineError::InvalidNetworkAction(7), "Invalid NetworkAction byte: 7"},
        {EngineError::ConnectionNotStable(), "Connection not stable yet"},
        {EngineError::Other("x"), "Engine error: x"},
    };
    // Forty cases for tags 0 to 39; a new variant must add its case and raise this count.
    ASSERT_EQ(cases.size(), 40u);
    for (size_t tag = 0; tag < cases.size(); ++tag) {
        const EngineError& error = cases[tag].error;
        // Labels any failure with the variant's debug text, so a mismatch names the case that
        // broke.
        SCOPED_TRACE(error.debug());
        // Example: NoActiveScene is second in the list, so its kind must convert to 1.
        EXPECT_EQ(static_cast<size_t>(error.kind()), tag);
        EXPECT_EQ(error.display(), cases[tag].display);
    }
    // The entity limit's source: the setting and what was being added.
    EXPECT_EQ(
        EngineError::EntityLimitReached("MAX_ENTITIES = 2, adding an entity to scene \"main\"")
            .display(),
        "Cannot create Entity. Maximum number of entities in Scene reached. \n\nSource: "
        "MAX_ENTITIES = 2, adding an entity to scene \"main\"");
}

TEST_F(ErrorTexts, EngineErrorDebugTexts) {
    EXPECT_EQ(EngineError::NoActiveScene().debug(), "NoActiveScene");
    EXPECT_EQ(EngineError::SceneAlreadyExists("ma\"in").debug(),
              "SceneAlreadyExists(\"ma\\\"in\")");
    EXPECT_EQ(EngineError::ComponentNotRegistered("T", "main").debug(),
              "ComponentNotRegistered(\"T\", \"main\")");
    EXPECT_EQ(EngineError::InvalidAssetFormat({"png", "cooked_tex"}, "jpg").debug(),
              "InvalidAssetFormat([\"png\", \"cooked_tex\"], \"jpg\")");
    EXPECT_EQ(EngineError::InvalidNetworkAction(200).debug(), "InvalidNetworkAction(200)");
    EXPECT_EQ(engine_error_name(EngineError::Kind::ConnectionNotStable), "ConnectionNotStable");
}

// The error keeps its own copy of the list: it outlives the caller's texts.
TEST_F(ErrorTexts, InvalidAssetFormatOwnsItsList) {
    // Assigned inside the inner scope, so it outlives the vector it is built from.
    BoxedError error;
    {
        std::vector<std::string> allowed = {std::string(40, 'p'), "cooked_tex"};
        error = to_boxed_error(EngineError::InvalidAssetFormat(allowed, "jpg"));
        // Overwriting the caller's texts, and then destroying them at the scope's end, must not
        // reach the error's stored list.
        allowed.assign(2, "overwritten");
    }
    // Read back after the scope closed: the first entry is still the 40-character text, and
    // display() still shows the second entry.
    EXPECT_EQ(error->as_engine_error()->allowed_extensions()[0], std::string(40, 'p'));
    EXPECT_NE(error->display().find("\"cooked_tex\"]"), std::string::npos);
}

// Each renderer variant's display ends in "\n\nSource: " plus its source text, empty when none is
// given; debug is the bare variant name.
TEST_F(ErrorTexts, RendererErrorTexts) {
    const std::vector<std::pair<RendererError, const char*>> cases = {
        {RendererError::Other(), "Undefined Renderer error \n\nSource: "},
        {RendererError::RendererResourceNotFound(), "Renderer Resource not found \n\nSource: "},
        {RendererError::SurfaceLost(), "Renderer Surface lost \n\nSource: "},
        {RendererError::SurfaceOutOfMemory(), "Renderer Surface out of memory \n\nSource: "},
        {RendererError::SurfaceOther(), "Undefined Renderer Surface error \n\nSource: "},
    };
    // Debug names in tag order, matched by index like the cases.
    const char* names[] = {"Other", "RendererResourceNotFound", "SurfaceLost", "SurfaceOutOfMemory",
                           "SurfaceOther"};
    for (size_t tag = 0; tag < cases.size(); ++tag) {
        EXPECT_EQ(static_cast<size_t>(cases[tag].first.kind()), tag);
        EXPECT_EQ(cases[tag].first.display(), cases[tag].second);
        // What was being done follows "Source: " for every kind.
        const RendererError with_source = [&] {
            switch (cases[tag].first.kind()) {
                case RendererError::Kind::Other:
                    return RendererError::Other("drawing");
                case RendererError::Kind::RendererResourceNotFound:
                    return RendererError::RendererResourceNotFound("drawing");
                case RendererError::Kind::SurfaceLost:
                    return RendererError::SurfaceLost("drawing");
                case RendererError::Kind::SurfaceOutOfMemory:
                    return RendererError::SurfaceOutOfMemory("drawing");
                // Breaks out to the return after the switch, so the lambda returns on every path.
                case RendererError::Kind::SurfaceOther:
                    break;
            }
            return RendererError::SurfaceOther("drawing");
        }();
        EXPECT_EQ(with_source.display(), std::string(cases[tag].second) + "drawing");
        EXPECT_EQ(cases[tag].first.debug(), names[tag]);
    }
}

// A CoreError's display text is its variant name, the same as its debug text.
TEST_F(ErrorTexts, CoreErrorHasItsVariantNameOnly) {
    EXPECT_EQ(CoreError::NotMultipleOf2().debug(), "NotMultipleOf2");
    EXPECT_EQ(CoreError::Other().debug(), "Other");
    EXPECT_EQ(CoreError::NotMultipleOf2().display(), "NotMultipleOf2");
}

// A boxed error gives its own typed view and null for the other; is_renderer_error needs a
// renderer error of the matching kind and takes a text error or a null box as false.
TEST_F(ErrorTexts, BoxedErrorsAnswerTheirTypedView) {
    const BoxedError lost = to_boxed_error(RendererError::SurfaceLost());
    EXPECT_TRUE(is_renderer_error(lost, RendererError::Kind::SurfaceLost));
    EXPECT_FALSE(is_renderer_error(lost, RendererError::Kind::SurfaceOther));
    EXPECT_EQ(lost->as_engine_error(), nullptr);

    const BoxedError text = make_text_error("x");
    EXPECT_FALSE(is_renderer_error(text, RendererError::Kind::SurfaceLost));
    EXPECT_FALSE(is_renderer_error(nullptr, RendererError::Kind::SurfaceLost));

    const BoxedError engine = to_boxed_error(EngineError::NoActiveCamera());
    ASSERT_NE(engine->as_engine_error(), nullptr);
    EXPECT_EQ(engine->as_engine_error()->kind(), EngineError::Kind::NoActiveCamera);
    EXPECT_EQ(engine->as_renderer_error(), nullptr);
}

// context() puts its text before the inner display, joined by ": ". An EngineError can itself be
// the context: Other("inner") shows as "Engine error: inner", followed by the wrapped error.
TEST_F(ErrorTexts, ContextOverAnEngineError) {
    Status failed = fail(EngineError::ResourceNotRegistered("Texture"));
    Status wrapped = context(std::move(failed), "Failed to create default resources");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error()->display(),
              "Failed to create default resources: Resource Texture is not registered");
    Status inner = fail(EngineError::NoActiveScene());
    EXPECT_EQ(
        context(context(std::move(inner), EngineError::Other("inner")), "outer").error()->display(),
        "outer: Engine error: inner: There is no active Scene set");
}

// With colour on, each styled part is computed when the text is built.
TEST_F(ErrorTexts, StylesAreAppliedWhenDisplayRuns) {
    // Built once with colour off; each display() below reads the current mode, so the same object
    // gives styled text and then plain text.
    const EngineError error = EngineError::Other("x");
    set_colour_mode(ColourMode::TrueColour);
    // "Engine" gets the module-object style, the same codes module_object_style gives "Game" in
    // true colour.
    EXPECT_EQ(error.display(), "\x1b[1;38;2;180;25;100mEngine\x1b[0m error: x");
    set_colour_mode(ColourMode::Never);
    EXPECT_EQ(error.display(), "Engine error: x");
}

// fatal_stop writes the message and one line feed to standard error and exits with status 1; the
// anchored pattern allows no other output.
TEST_F(ErrorTexts, FatalStopWritesTheMessageAndExitsWithOne) {
    EXPECT_EXIT(fatal_stop("Critical: something broke"), testing::ExitedWithCode(1),
                "^Critical: something broke\n$");
}

// In true colour the general style keeps a basic code while the other three use 24-bit codes;
// name_style also wraps its text in double quotes, even an empty one.
TEST(Styles, FourStylesInTrueColour) {
    set_colour_mode(ColourMode::TrueColour);
    EXPECT_EQ(ZuntStyle::module_object_style("Game"), "\x1b[1;38;2;180;25;100mGame\x1b[0m");
    EXPECT_EQ(ZuntStyle::general_object_style("Scene"), "\x1b[96mScene\x1b[0m");
    EXPECT_EQ(ZuntStyle::specific_object_style("SceneHandle"),
              "\x1b[38;2;95;210;90mSceneHandle\x1b[0m");
    EXPECT_EQ(ZuntStyle::name_style("main"), "\x1b[38;2;190;220;160m\"main\"\x1b[0m");
    EXPECT_EQ(ZuntStyle::name_style(""), "\x1b[38;2;190;220;160m\"\"\x1b[0m");
    set_colour_mode(ColourMode::Auto);
}

// Basic mode turns each 24-bit colour into a basic code; the general style is unchanged.
TEST(Styles, BasicColoursWithoutTrueColour) {
    set_colour_mode(ColourMode::Basic);
    EXPECT_EQ(ZuntStyle::module_object_style("Game"), "\x1b[1;35mGame\x1b[0m");
    EXPECT_EQ(ZuntStyle::general_object_style("Scene"), "\x1b[96mScene\x1b[0m");
    EXPECT_EQ(ZuntStyle::specific_object_style("S"), "\x1b[92mS\x1b[0m");
    EXPECT_EQ(ZuntStyle::name_style("n"), "\x1b[37m\"n\"\x1b[0m");
    set_colour_mode(ColourMode::Auto);
}

// With colour off the styles return the text as given, except that names are still quoted.
TEST(Styles, PlainWhenColourIsOff) {
    set_colour_mode(ColourMode::Never);
    EXPECT_EQ(ZuntStyle::module_object_style("Game"), "Game");
    EXPECT_EQ(ZuntStyle::general_object_style("Scene"), "Scene");
    EXPECT_EQ(ZuntStyle::specific_object_style("S"), "S");
    EXPECT_EQ(ZuntStyle::name_style(""), "\"\"");
    set_colour_mode(ColourMode::Auto);
}

// Black, near-white and a dark red land on Black, BrightWhite and Red.
TEST(Styles, NearestBasicColour) {
    EXPECT_EQ(nearest_basic_colour(Rgb{0, 0, 0}), BasicColour::Black);
    EXPECT_EQ(nearest_basic_colour(Rgb{250, 250, 250}), BasicColour::BrightWhite);
    EXPECT_EQ(nearest_basic_colour(Rgb{160, 10, 5}), BasicColour::Red);
}

// The environment conventions, each in a fresh process (the decision is made
// once per process).
TEST(Styles, AutoModeFollowsTheEnvironment) {
    // The thread-safe death-test style starts each child by running the test binary again, so the
    // child makes its own colour decision rather than inheriting the parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One environment per row, null meaning unset; expected holds the general then the specific
    // style of "S", joined by "|".
    struct Case {
        const char* force;
        const char* no_color;
        const char* clicolor;
        const char* colorterm;
        const char* expected;
    };
    // Forced with truecolor gives 24-bit codes, forced without COLORTERM gives basic codes,
    // forcing wins over NO_COLOR and "24bit" counts as true colour; NO_COLOR alone, or force and
    // CLICOLOR both "0", give plain text.
    const Case cases[] = {
        {"1", nullptr, nullptr, "truecolor", "\x1b[96mS\x1b[0m|\x1b[38;2;95;210;90mS\x1b[0m"},
        {"1", nullptr, nullptr, nullptr, "\x1b[96mS\x1b[0m|\x1b[92mS\x1b[0m"},
        {"1", "1", nullptr, "24bit", "\x1b[96mS\x1b[0m|\x1b[38;2;95;210;90mS\x1b[0m"},
        {nullptr, "1", nullptr, "truecolor", "S|S"},
        {"0", nullptr, "0", nullptr, "S|S"},
        // Not forced: the test's standard error is not a terminal.
        {nullptr, nullptr, nullptr, "truecolor", "S|S"},
    };
    for (const Case& c : cases) {
        // The child always exits with 1 through fatal_stop: "match" fits the pattern, while any
        // other text is the actual output, which then shows in the failure.
        EXPECT_EXIT(
            {
                auto set = [](const char* name, const char* value) {
                    // Unsetting the null ones keeps the test's own environment from changing the
                    // result.
                    if (value != nullptr) {
                        setenv(name, value, 1);
                    } else {
                        unsetenv(name);
                    }
                };
                set("CLICOLOR_FORCE", c.force);
                set("NO_COLOR", c.no_color);
                set("CLICOLOR", c.clicolor);
                set("COLORTERM", c.colorterm);
                set_colour_mode(ColourMode::Auto);
                const std::string out = ZuntStyle::general_object_style("S") + "|" +
                                        ZuntStyle::specific_object_style("S");
                fatal_stop(out == c.expected ? "match" : out);
            },
            testing::ExitedWithCode(1), "^match\n$");
    }
}

}  // namespace
}  // namespace zunt
