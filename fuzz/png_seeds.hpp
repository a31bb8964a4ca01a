// Small PNG images of every colour type and bit depth, for the corpora of the
// PNG readers (engine, cooker and the icon's PNG entries).
#pragma once

#include "fuzz_support.hpp"

namespace zunt::fuzz {

std::vector<FuzzSeed> png_seeds();

}  // namespace zunt::fuzz
