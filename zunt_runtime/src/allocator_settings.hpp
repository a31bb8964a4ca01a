// The C library allocator's settings for a process that runs the engine.
#pragma once

namespace zunt::runtime {

// Every game reload replaces the engine, its GPU device and the threads that
// allocate for them. glibc gives each thread an arena of its own (up to
// eight per core) and an arena keeps the pages it once held, so with many
// arenas a session grew by megabytes a reload even with the free pages
// trimmed; one arena shared by all threads stays flat at the same reload
// time. Takes effect only before the process has more than eight arenas:
// called when a runtime is created, before the renderer starts its threads.
// (A sanitizer's allocator ignores it.)
void use_one_malloc_arena();

}  // namespace zunt::runtime
