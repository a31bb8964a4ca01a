#include "app_config.hpp"

#include <gtest/gtest.h>

namespace zunt {
namespace {

TEST(EngineConfig, Placeholder) { EXPECT_EQ(EngineConfig::from_ini("A=1").size(), 1u); }

}  // namespace
}  // namespace zunt
