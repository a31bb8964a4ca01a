// Linked into zunt_native and every test of sanitizer builds, and preloaded
// into the program by the end-to-end tests: the software Vulkan driver keeps
// allocations for the life of the process (suppressed by name in
// scripts/lsan.supp). The Vulkan loader unloads it when the GPU instance goes,
// and the leak checker then cannot name it ("<unknown module>"); opened once
// more here with RTLD_NODELETE, it stays mapped to the end. Only the driver's
// own allocations are named after it, so the engine's leaks still show.
//
// Preloaded, it is meant for the program under test alone, so it takes itself
// off LD_PRELOAD: the programs that one starts (a clipboard tool, a build, the
// cooker) would otherwise each load the sanitizer runtime and the driver
// before their first line, which on a busy machine takes seconds.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

namespace {

bool same_file(const char* a, const char* b) {
    char real_a[PATH_MAX];
    char real_b[PATH_MAX];
    return realpath(a, real_a) != nullptr && realpath(b, real_b) != nullptr &&
           std::strcmp(real_a, real_b) == 0;
}

__attribute__((constructor)) void keep_vulkan_driver() {
    dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);

    const char* preload = getenv("LD_PRELOAD");
    Dl_info self{};
    if (preload != nullptr && dladdr(reinterpret_cast<void*>(&keep_vulkan_driver), &self) != 0 &&
        self.dli_fname != nullptr && same_file(preload, self.dli_fname)) {
        unsetenv("LD_PRELOAD");
    }
}

}  // namespace
