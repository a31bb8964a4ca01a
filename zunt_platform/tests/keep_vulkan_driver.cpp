// Linked into every test of sanitizer builds, and preloaded into the program by
// the end-to-end tests: the
// software Vulkan driver keeps allocations for the life of the process
// (suppressed by name in scripts/lsan.supp). The Vulkan loader unloads it when
// the GPU instance goes, and the leak checker then cannot name it; opened once
// more here with RTLD_NODELETE, it stays mapped to the end.
#include <dlfcn.h>

namespace {

__attribute__((constructor)) void keep_vulkan_driver() {
    dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
}

}  // namespace
