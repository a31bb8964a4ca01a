#include "cook_process.hpp"

#include <cstdlib>  // defines __GLIBC__ with the C library's other macros
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zunt::assets {

void keep_freed_memory_for_cooking() {
#if defined(__GLIBC__)
    // Blocks up to 32 MiB come from the heaps, and a heap gives memory back
    // only when 256 MiB lie free at its top. Both settings together: fixing
    // one turns off the library's own adjustment of the other.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace zunt::assets
