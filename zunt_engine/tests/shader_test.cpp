// Shader sources: reading WGSL from buffers and files, the UTF-8 check and the
// order in which a shader's errors are found.
#include "resources/shader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/resources/renderer_shader.hpp"
#include "resource_test_support.hpp"

namespace zunt {
namespace {

using testing::TempDir;
using testing::text_of;

// Copies the characters of `text` as raw bytes, with no terminating zero, so expected buffers
// compare directly with what read_wgsl_bytes returns.
std::vector<uint8_t> bytes(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(Utf8, StrictDecodingRules) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool valid;
    };
    // The refused cases follow the strict UTF-8 rules: overlong forms, the surrogate U+D800 (ED A0
    // 80), anything above U+10FFFF (F4 8F BF BF is the last accepted), lead bytes F5 and FF, stray
    // or wrong continuation bytes, and a sequence that ends before its continuation bytes.
    const Case cases[] = {
        {"empty", {}, true},
        {"ascii", bytes("fn main() {}"), true},
        {"two bytes", {0xC3, 0xA9}, true},
        {"three bytes", {0xE2, 0x82, 0xAC}, true},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, true},
        {"highest code point", {0xF4, 0x8F, 0xBF, 0xBF}, true},
        {"overlong two", {0xC0, 0x80}, false},
        {"overlong three", {0xE0, 0x80, 0x80}, false},
        {"overlong four", {0xF0, 0x80, 0x80, 0x80}, false},
        {"surrogate", {0xED, 0xA0, 0x80}, false},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
        {"lone continuation", {'a', 0x80}, false},
        {"cut short", {'a', 0xE2, 0x82}, false},
        {"bad continuation", {0xE2, 0x28, 0xA1}, false},
        {"F5", {0xF5, 0x80, 0x80, 0x80}, false},
        {"FF", {0xFF}, false},
    };
    for (const Case& c : cases) {
        // The case name is printed on failure, so a wrong verdict points at its row.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
    }
}

// Each test gets a fresh dir_, passed as the base that paths from ResourceLoader::from_path are
// joined to; no_colour_ is held for the whole test.
class ShaderSourceTest : public ::testing::Test {
  protected:
    testing::NoColour no_colour_;
    TempDir dir_;
};

TEST_F(ShaderSourceTest, ReadsBuffersAndWgslFiles) {
    // A byte loader ignores the base directory ("/nowhere" is never opened) and yields its bytes
    // unchanged.
    EXPECT_EQ(*read_wgsl_bytes(ResourceLoader::from_bytes(bytes("abc")), "/nowhere", "vertex"),
              bytes("abc"));
    dir_.write("shaders/a.wgsl", std::string_view("@vertex fn vs_main() {}"));
    EXPECT_EQ(*read_wgsl_bytes(ResourceLoader::from_path("shaders/a.wgsl"), dir_.path(), "vertex"),
              bytes("@vertex fn vs_main() {}"));

    // Only the .wgsl extension is accepted; the error names the expected format and the one found.
    dir_.write("shaders/a.hlsl", std::string_view("float4 main() {}"));
    EXPECT_EQ(
        text_of(read_wgsl_bytes(ResourceLoader::from_path("shaders/a.hlsl"), dir_.path(), "vertex")
                    .error()),
        EngineError::InvalidAssetFormat({"wgsl"}, "hlsl").display());
    // A missing file is reported with the base and relative path joined.
    EXPECT_EQ(
        text_of(read_wgsl_bytes(ResourceLoader::from_path("shaders/b.wgsl"), dir_.path(), "vertex")
                    .error()),
        EngineError::InvalidAssetPath((dir_.path() / "shaders/b.wgsl").string()).display());
    // A file that exists but cannot be read: the path, not the reason.
    std::filesystem::create_directories(dir_.path() / "shaders/folder.wgsl");
    // A directory named folder.wgsl exists with the right extension but cannot be read as a file;
    // the message uses the stage name given as the third argument.
    EXPECT_EQ(text_of(read_wgsl_bytes(ResourceLoader::from_path("shaders/folder.wgsl"), dir_.path(),
                                      "fragment")
                          .error()),
              "Failed to read fragment shader file: \"" +
                  (dir_.path() / "shaders/folder.wgsl").string() + "\"");
}

TEST_F(ShaderSourceTest, ErrorsAreFoundInOrderAndNothingIsStored) {
    std::filesystem::create_directories(dir_.path() / "folder.wgsl");
    const ResourceLoader good = ResourceLoader::from_bytes(bytes("// fine"));
    const ResourceLoader not_utf8 = ResourceLoader::from_bytes({'/', '/', 0xFF});
    const ResourceLoader missing = ResourceLoader::from_path("missing.wgsl");
    const ResourceLoader unreadable = ResourceLoader::from_path("folder.wgsl");
    const std::string missing_error =
        EngineError::InvalidAssetPath((dir_.path() / "missing.wgsl").string()).display();
    // A set renderer_error makes the recording renderer refuse the shader with that text.
    struct Case {
        const char* name;
        ResourceLoader vertex;
        ResourceLoader fragment;
        std::optional<std::string> renderer_error;
        std::string error;  // after "Adding Resource Shader failed: "
    };
    // The rows fix the order: vertex read, fragment read, vertex UTF-8 check, fragment UTF-8
    // check, renderer. A bad vertex text with a missing fragment reports the missing file, because
    // reading comes before checking.
    const Case cases[] = {
        // Both files are read before either text is checked.
        {"vertex unreadable, fragment missing", unreadable, missing, std::nullopt,
         "Failed to read vertex shader file: \"" + (dir_.path() / "folder.wgsl").string() + "\""},
        {"vertex missing", missing, good, std::nullopt, missing_error},
        {"vertex not UTF-8, fragment missing", not_utf8, missing, std::nullopt, missing_error},
        {"both not UTF-8", not_utf8, not_utf8, std::nullopt,
         "Vertex shader for sky is not valid UTF-8 WGSL"},
        {"fragment not UTF-8", good, not_utf8, std::nullopt,
         "Fragment shader for sky is not valid UTF-8 WGSL"},
        {"renderer refuses", good, good, "bad WGSL",
         "Initializing Resource Shader failed: bad WGSL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine per case keeps a failed case from inheriting anything an earlier case
        // stored; clearing the journal after initialize leaves only calls made while adding the
        // shader.
        testing::EngineBuild build = testing::make_engine_at(dir_.path());
        ASSERT_TRUE(build.engine->initialize(std::nullopt));
        build.renderer->shader_error = c.renderer_error;
        build.journal->clear();
        Result<ShaderHandle> added = build.engine->add_resource_internal(
            Shader::create("sky", c.vertex, c.fragment, {}, {}, true, true));
        ASSERT_FALSE(added);
        EXPECT_EQ(text_of(added.error()), "Adding Resource Shader failed: " + c.error);
        // The renderer is asked only once both texts are good.
        EXPECT_EQ(build.journal->size(), c.renderer_error ? 1u : 0u);
        const ResourceManager& resources = build.engine->resource_manager();
        // On every failure, including a renderer refusal after both texts passed, neither the
        // Shader nor its RendererShader is kept under "sky".
        EXPECT_FALSE(resources.get_resource_handle<Shader>("sky"));
        EXPECT_FALSE(resources.get_resource_handle<RendererShader>("sky"));
    }
}

// The same file serves both stages; success costs exactly one renderer call, shown in the journal.
TEST_F(ShaderSourceTest, AGoodShaderAndItsGpuTwinAreStoredUnderOneName) {
    dir_.write("sky.wgsl", std::string_view("// sky"));
    testing::EngineBuild build = testing::make_engine_at(dir_.path());
    ASSERT_TRUE(build.engine->initialize(std::nullopt));
    build.journal->clear();
    Result<ShaderHandle> added = build.engine->add_resource_internal(
        Shader::create("sky", ResourceLoader::from_path("sky.wgsl"),
                       ResourceLoader::from_path("sky.wgsl"), {}, {}, false, true));
    ASSERT_TRUE(added) << text_of(added.error());
    EXPECT_EQ(*build.journal, std::vector<std::string>{"create_shader_struct sky"});
    const ResourceManager& resources = build.engine->resource_manager();
    // The stored Shader carries the handle it was returned under, and the renderer's shader is
    // found by the same name.
    EXPECT_EQ((*resources.get_resource<Shader>(*added))->handle, *added);
    EXPECT_TRUE(resources.get_resource_handle<RendererShader>("sky"));
}

}  // namespace
}  // namespace zunt
