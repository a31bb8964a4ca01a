// WGSL modules: the compiler's messages come back as a boxed error.
#include <gtest/gtest.h>

#include <string>

#include "gpu_test_support.hpp"
#include "webgpu/gpu.hpp"

namespace zunt::gpu {
namespace {

using testing_support::GpuTest;

// Lines and columns count from 1: in the first case b follows four spaces, "return ", "vec4<f32>("
// and "a, ", 24 characters, so it sits at column 25.
TEST_F(GpuTest, ShaderWithAnErrorGivesTheCompilersLineAndMessage) {
    struct Case {
        const char* name;
        const char* code;
        uint64_t line;
        uint64_t column;
        const char* text;  // part of the compiler's message
    };
    const Case cases[] = {
        {"unknown_name",
         "@fragment fn fs_main() -> @location(0) vec4<f32> {\n"
         "    let a = 1.0;\n"
         "    return vec4<f32>(a, b, 0.0, 1.0);\n"
         "}\n",
         3, 25, "unresolved value 'b'"},
        {"wrong_type",
         "@fragment fn fs_main() -> @location(0) vec4<f32> {\n"
         "    let a: u32 = 1.5;\n"
         "    return vec4<f32>(1.0);\n"
         "}\n",
         2, 18, "cannot convert value of type 'abstract-float' to type 'u32'"},
        {"missing_semicolon",
         "@fragment fn fs_main() -> @location(0) vec4<f32> {\n"
         "    return vec4<f32>(1.0)\n"
         "}\n",
         // Reported where the next token starts.
         3, 1, "expected ';' for return statement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<ShaderModule> module = create_wgsl_module(gpu.instance, gpu.device, c.name, c.code);
        // A failed compile comes back as an error value, not a module.
        ASSERT_FALSE(module.has_value());
        // Only a ShaderCompilationError carries the label and the per-message positions checked
        // below.
        auto* error = dynamic_cast<const ShaderCompilationError*>(module.error().get());
        ASSERT_NE(error, nullptr) << module.error()->display();
        EXPECT_EQ(error->label(), c.name);
        ASSERT_FALSE(error->messages().empty());
        const ShaderMessage& first = error->messages().front();
        EXPECT_EQ(first.type, WGPUCompilationMessageType_Error);
        EXPECT_EQ(first.line, c.line) << first.text;
        EXPECT_EQ(first.column, c.column) << first.text;
        EXPECT_NE(first.text.find(c.text), std::string::npos) << first.text;

        const std::string display = error->display();
        // rfind starting at 0 can only match at position 0, so this checks that display begins
        // with the heading.
        EXPECT_EQ(
            display.rfind("Shader module \"" + std::string(c.name) + "\" did not compile:", 0), 0u)
            << display;
        // Each message is shown as label:line:column: error: text, such as unknown_name:3:25:
        // error: then the compiler's text.
        const std::string located = std::string(c.name) + ":" + std::to_string(c.line) + ":" +
                                    std::to_string(c.column) + ": error: " + first.text;
        EXPECT_NE(display.find(located), std::string::npos) << display;
    }
}

TEST_F(GpuTest, ValidShaderCompilesWithoutMessages) {
    Result<ShaderModule> module = create_wgsl_module(gpu.instance, gpu.device, "valid", R"(
@fragment fn fs_main() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)");
    ASSERT_TRUE(module.has_value()) << module.error()->display();
    // A compiled module is a non-null handle.
    EXPECT_TRUE(*module);
}

}  // namespace
}  // namespace zunt::gpu
