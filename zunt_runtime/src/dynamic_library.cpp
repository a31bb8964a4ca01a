/*
 * Wraps dlopen, dlsym and dlclose, turning null returns into failures that carry dlerror's text.
 * open first runs the ELF file check, so a wrong or truncated file fails with that reason before
 * the loader maps it.
 */
#include "dynamic_library.hpp"

#include <dlfcn.h>

#include "library_file_check.hpp"

namespace zunt::runtime {
namespace {

std::string loader_error(const char* fallback) {
    const char* text = dlerror();
    return text == nullptr ? std::string(fallback) : std::string(text);
}

}  // namespace

Result<DynamicLibrary> DynamicLibrary::open(const std::string& path) {
    if (Status fit = check_library_file(path); !fit) {
        return std::unexpected(std::move(fit.error()));
    }
    dlerror();  // clear a stale message
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return fail(loader_error("the dynamic loader gave no reason"));
    }
    return DynamicLibrary(handle);
}

Result<void*> DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) {
        return fail("no library is open");
    }
    // Cleared again so that the text read after a null dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        return fail(loader_error("the symbol's address is null"));
    }
    return address;
}

void DynamicLibrary::close() noexcept {
    if (handle_ != nullptr) {
        dlclose(std::exchange(handle_, nullptr));
    }
}

}  // namespace zunt::runtime
