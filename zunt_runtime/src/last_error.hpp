// The runtime's last error: one C string per thread, "" until the first
// failure on that thread. Each failing table call replaces it.
#pragma once

#include <string_view>

namespace zunt::runtime {

// Stores `message`; a message holding a NUL byte cannot be a C string and is
// stored as "error".
void set_last_error(std::string_view message);

// The calling thread's last error, valid until its next failure.
const char* last_error();

}  // namespace zunt::runtime
