/*
 * Limits glibc's malloc to a single arena shared by every thread.
 */
#include "allocator_settings.hpp"

#include <malloc.h>

namespace zunt::runtime {

void use_one_malloc_arena() {
    ::mallopt(M_ARENA_MAX, 1);
}

}  // namespace zunt::runtime
