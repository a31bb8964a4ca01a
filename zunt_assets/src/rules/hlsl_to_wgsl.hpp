// Rule 1: HLSL shaders directly in "shaders" become WGSL text through the
// outside Slang compiler `slangc`, found on PATH. The entry point and stage
// come from the file name: "*_vertex.hlsl" is `vs_main` of the vertex stage,
// "*_fragment.hlsl" is `fs_main` of the fragment stage.
#pragma once

#include "rule.hpp"

namespace zunt::assets {

class HlslToWgsl final : public Rule {
  public:
    std::string_view input_glob() const override { return "shaders/*.hlsl"; }
    std::filesystem::path output_for(const std::filesystem::path& input) const override;
    Status build(const std::filesystem::path& input,
                 const std::filesystem::path& output) const override;
    std::string_view name() const override { return "hlsl_to_wgsl"; }
};

// The compiler's page, named in the message when `slangc` is not on PATH.
inline constexpr std::string_view kSlangReleasePage =
    "https://github.com/shader-slang/slang/releases";

}  // namespace zunt::assets
