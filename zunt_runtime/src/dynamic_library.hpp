// A library opened with the dynamic loader: move-only, closed when dropped.
//
// Libraries are opened with every symbol resolved at load (RTLD_NOW), so a
// missing symbol is a load error and not a crash in the middle of a frame,
// and with their symbols kept local (RTLD_LOCAL).
#pragma once

#include <string>
#include <utility>

#include "error.hpp"

namespace zunt::runtime {

class DynamicLibrary {
  public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { close(); }
    DynamicLibrary(DynamicLibrary&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)) {}
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Fails with the loader's error text, or before the loader sees the file
    // when it is no ELF shared object for this machine or is cut short
    // (check_library_file).
    static Result<DynamicLibrary> open(const std::string& path);

    // The address of an exported symbol; fails with the loader's error text.
    Result<void*> symbol(const char* name) const;

    // Closes the library (once); nothing when none is open.
    void close() noexcept;

    bool is_open() const { return handle_ != nullptr; }
    void* handle() const { return handle_; }

  private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}

    void* handle_ = nullptr;
};

}  // namespace zunt::runtime
