// Warnings found while start-up runs before the logger exists; they are
// logged once it is installed.
#pragma once

#include <string>
#include <vector>

namespace zunt::native {

struct StartupWarning {
    std::string target;  // log target, such as "default"
    std::string text;
};

using StartupWarnings = std::vector<StartupWarning>;

}  // namespace zunt::native
