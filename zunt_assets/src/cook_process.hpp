// Settings for a process whose work is cooking (the cooker's command-line
// tool, the cook benchmark).
#pragma once

namespace zunt::assets {

// Keeps freed memory in the allocator instead of giving it back to the
// system at once. The cook's worker threads each take and free buffers the
// size of an image for every input; by default the C library unmaps or
// trims such memory at every free, and taking it again costs page faults
// and, with several threads, a stop of every core the process runs on.
// Process-wide: call it first thing in main, not from a library.
void keep_freed_memory_for_cooking();

}  // namespace zunt::assets
