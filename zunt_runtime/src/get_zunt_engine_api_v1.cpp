// The runtime library's one exported function. Kept apart from the table so
// that a test runtime library can export a table of its own.
#include "api.hpp"
#include "runtime.hpp"

const zunt::runtime::API* get_zunt_engine_api_v1() {
    return &zunt::runtime::api_table();
}
